/*
 * Tests BaseValueOf, which reads a meter line of a two-character code, a 7-character value field
 * and a 4-character unit field. When the unit is a prefix before a unit it knows, it returns the
 * value scaled to that base unit. Anything else is kept as written, and a field that is not one
 * plain number gives no value.
 */
#include "meters/SiValue.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// "DC" plus the value field padded on the left to 7 and the unit padded on the right to 4.
QString L(const QString &field, const QString &unit, const QString &code = QStringLiteral("DC"))
{
    return code + field.rightJustified(7) + unit.leftJustified(4);
}

} // namespace

// Case decides the prefix: "mS" and "ms" both scale by 1e-3, while "MOHM" scales by 1e6. "mm",
// "Kx", and a bare "m" or "M" have no known unit after the letter, so value and unit stay as
// written. An exponent in the field is read: 1e3 mV is 1 V.
TEST(SiValue, APrefixBeforeAKnownUnitScalesToTheBaseUnit)
{
    const struct
    {
        QString field, unit;
        double value;
        QString base;
    } cases[] = {
        {"1.244", "mV", 0.001244, "V"},
        {"999.9", "mV", 0.9999, "V"},
        {"1.000", "V", 1.0, "V"},
        {"12.5", "kOhm", 12500, "Ohm"},
        {"1.5", "MOHM", 1.5e6, "OHM"},
        {"-3.3", "mA", -0.0033, "A"},
        {"4.7", "uF", 4.7e-6, "F"},
        {"4.7", "\u00B5F", 4.7e-6, "F"}, // the micro sign of a Latin-1 meter
        {"2.2", "nF", 2.2e-9, "F"},
        {"15", "pF", 15e-12, "F"},
        {"50.00", "kHz", 50000, "Hz"},
        {"1.2", "GOhm", 1.2e9, "Ohm"},
        {"2", "mS", 0.002, "S"}, // siemens and seconds differ by case
        {"2", "ms", 0.002, "s"},
        {"25.0", "\u00B0C", 25, "\u00B0C"},
        {"12.0", "mm", 12, "mm"}, // metres are not a meter's unit: no prefix
        {"-3.0", "dBm", -3, "dBm"},
        {"5", "m", 5, "m"},
        {"5", "M", 5, "M"},
        {"7", "kV", 7000, "V"},
        {"7", "Kx", 7, "Kx"},
        {"0.5", "", 0.5, ""},
        {"1e3", "mV", 1, "V"},
    };
    for (const auto &c : cases) {
        const std::optional<TBaseValue> v = BaseValueOf(L(c.field, c.unit));
        ASSERT_TRUE(v) << c.field.toStdString() << c.unit.toStdString();
        EXPECT_DOUBLE_EQ(v->value, c.value) << c.field.toStdString() << c.unit.toStdString();
        EXPECT_EQ(v->unit, c.base);
    }
}

// Besides overloads and dashes, a comma as the decimal mark, a unit inside the value field, a null
// string and a code alone all give no value.
TEST(SiValue, OverloadsBlanksAndTextsHaveNoValue)
{
    const QString lines[] = {L("OL", "mV"),  L("-OL", "V"),       L(" O.L", "kOhm"), L("", "V"),
                             L("----", "V"), L("1.2.3", "V"),     L("1,5", "V"),     L("12V", ""),
                             QString(),      QStringLiteral("DC")};
    for (const QString &line : lines)
        EXPECT_FALSE(BaseValueOf(line)) << line.toStdString();
}

// "DC  1.244mV" is 11 characters, and its unit sits in the first columns of the unit field.
// Without those columns the unit is empty, while a CR past column 13 is not read.
TEST(SiValue, TheUnitIsTakenFromItsColumnsAlone)
{
    // A trailing CR or a longer line does not change the unit; a short line has what it has.
    EXPECT_DOUBLE_EQ(BaseValueOf(L("1.5", "mV") + QStringLiteral("\r"))->value, 0.0015);
    EXPECT_EQ(BaseValueOf(QStringLiteral("DC  1.244mV"))->unit, QStringLiteral("V"));
    EXPECT_EQ(BaseValueOf(QStringLiteral("DC  1.244"))->unit, QString());
}
