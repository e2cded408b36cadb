/*
 * Checks ComputeScale, which sets a channel's ValueFormat, RangeMin and RangeMax from four
 * fixed-width reading lines, the selected channel and a type number, and FormatValue, which prints
 * a value in such a format. Each test sets the global decimal separator first and resets it last,
 * since both functions depend on it: with ',' set, a field written with '.' counts as having no
 * separator. The cases are tables of inputs and expected results checked in a loop, with the case
 * name reported on every failure.
 */
#include "model/ChannelScale.h"
#include "base/LocaleFormat.h"
#include "QtPrint.h"
#include "base/ValueRules.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// A reading line: code (2), value field (7, as given), unit (4).
QString L(const char *code, const char *field, const char *unit = "")
{
    // Each part is padded or cut to its width, so every line is 13 characters long with the value
    // field at offset 2, where the tests read it back with mid(2, 7). For example, L("DC", "
    // 1.2345", "V") gives "DC", then " 1.2345", then "V" and three spaces.
    return QString::fromLatin1(code).leftJustified(2).left(2) + QString::fromLatin1(field).rightJustified(7).left(7) +
           QString::fromLatin1(unit).leftJustified(4).left(4);
}

// A table row: type goes to ComputeScale's last argument, and channel picks which line is scaled,
// main (0) or sub1 to sub3 (1 to 3). The main line is passed for every channel, as the TE, WT and
// FR rows rely on.
struct Case
{
    const char *name;
    int type;
    int channel;
    QString main, sub1, sub2, sub3;
    const char *format;
    double min, max;
};

TEST(ComputeScale, RulesAndExceptions)
{
    SetDecimalSeparator('.');
    // Thirteen spaces, made of an empty code, value field and unit, used for each sub line a case
    // does not select.
    const QString blank = L("", "", "");
    const Case cases[] = {
        {"type 1, four decimals, DC", 1, 0, L("DC", " 1.2345", "V"), blank, blank, blank, "#0.0000", -0.4, 0.4},
        {"type 1, four decimals, OH", 1, 0, L("OH", " 1.2345", "kOhm"), blank, blank, blank, "#0.0000", 0, 0.4},
        {"type 2, four decimals", 2, 0, L("OH", " 1.2345", "kOhm"), blank, blank, blank, "#0.0000", 0, 2},
        {"type 2, no separator", 2, 0, L("OH", "  12345", "Ohm"), blank, blank, blank, "#0.00000", 0, 0.002},
        {"type 1, no separator", 1, 0, L("OH", "  12345", "Ohm"), blank, blank, blank, "#0", 0, 4000},
        {"type 1, separator last", 1, 0, L("OH", "123456.", "Ohm"), blank, blank, blank, "#0.", 0, 4000},
        {"type 2, separator last", 2, 0, L("OH", "123456.", "Ohm"), blank, blank, blank, "#0.", 0, 20000},
        {"type 2, DC one decimal capped", 2, 0, L("DC", " 1234.5", "mV"), blank, blank, blank, "#0.0", -1000, 1000},
        {"type 2, AC one decimal capped", 2, 0, L("AC", " 1234.5", "mV"), blank, blank, blank, "#0.0", 0, 750},
        {"type 1, DC one decimal", 1, 0, L("DC", "  400.0", "V"), blank, blank, blank, "#0.0", -400, 400},
        {"type 1, AC amperes 40 to 20", 1, 0, L("AC", "  12.34", "A"), blank, blank, blank, "#0.00", 0, 20},
        {"type 1, AC milliamperes stay 40", 1, 0, L("AC", "  12.34", "mA"), blank, blank, blank, "#0.00", 0, 40},
        {"type 1, diode", 1, 0, L("DI", "  0.512", "V"), blank, blank, blank, "#0.000", 0, 2000},
        {"type 1, logic", 1, 0, L("LO", "  0.512", "V"), blank, blank, blank, "#0.000", 0, 4000},
        {"type 2, diode", 2, 0, L("DI", "  0.512", "V"), blank, blank, blank, "#0.000", 0, 2000},
        {"type 2, logic", 2, 0, L("LO", "  0.512", "V"), blank, blank, blank, "#0.000", 0, 2000},
        {"TE main", 1, 0, L("TE", "   23.4", "C"), blank, blank, blank, "#0.0", -40, 120},
        {"TE sub1 counts", 1, 1, L("TE", "   23.4", "C"), L("DC", "  0.123", "mV"), blank, blank, "#0.000", -4, 4},
        {"TE sub2", 1, 2, L("TE", "   23.4", "C"), blank, L("TE", "   74.1", "F"), blank, "#0.0", -40, 250},
        {"TE sub3 counts", 1, 3, L("TE", "   23.4", "C"), blank, blank, L("OH", "   1.23", "k"), "#0.00", -40, 40},
        {"WT sub1 amperes", 1, 1, L("WT", "  123.4", "W"), L("AC", "  1.234", "A"), blank, blank, "#0.000", 0, 20},
        {"WT sub1 dollar", 1, 1, L("WT", "  123.4", "W"), L("$ ", "  1.234", ""), blank, blank, "#0.000", 0, 100},
        {"WT sub1 dollar right", 1, 1, L("WT", "  123.4", "W"), L(" $", "  1.234", ""), blank, blank, "#0.000", 0, 100},
        {"WT sub2 volts", 1, 2, L("WT", "  123.4", "W"), blank, L("AC", "  230.1", "V"), blank, "#0.0", 0, 256},
        {"WT sub2 kWh", 1, 2, L("WT", "  123.4", "W"), blank, L("  ", "  1.234", "kWh"), blank, "#0.000", 0, 100},
        {"WT sub3 dollar", 1, 3, L("WT", "  123.4", "W"), blank, blank, L(" $", "  0.123", ""), "#0.000", 0, 1000},
        {"FR sub2 not AC", 1, 2, L("FR", "  50.00", "Hz"), blank, L("  ", "  1.234", "V"), blank, "#0.000", -4, 4},
        {"FR sub2 AC", 1, 2, L("FR", "  50.00", "Hz"), blank, L("AC", "  1.234", "V"), blank, "#0.000", 0, 4},
        {"LO sub3", 1, 3, L("LO", "  0.000", ""), blank, blank, L("  ", "  1.234", "V"), "#0.000", -4, 4},
        {"dB sub3", 1, 3, L("AC", "  0.000", ""), blank, blank, L("dB", "  12.34", "dB"), "#0.00", -40, 40},
        {"PF sub3 type 1", 1, 3, L("AC", "  0.000", ""), blank, blank, L("PF", "  0.987", ""), "#0.000", 0, 1},
        {"PF sub3 type 2", 2, 3, L("AC", "  0.000", ""), blank, blank, L("PF", "  0.987", ""), "#0.000", 0, 20},
    };
    // Each case gets a fresh ChannelScale with VisibleSpan set to 37 beforehand, so the check
    // below shows ComputeScale leaves that field alone while it sets the format and range.
    for (const Case &c : cases) {
        ChannelScale s;
        s.VisibleSpan = 37;
        ComputeScale(c.channel, c.main, c.sub1, c.sub2, c.sub3, s, c.type);
        EXPECT_EQ(s.ValueFormat, c.format) << c.name;
        EXPECT_DOUBLE_EQ(s.RangeMin, c.min) << c.name;
        EXPECT_DOUBLE_EQ(s.RangeMax, c.max) << c.name;
        EXPECT_EQ(s.VisibleSpan, 37) << c.name;
        // No case may produce an inverted range.
        EXPECT_GE(s.RangeMax, s.RangeMin) << c.name;
    }
    // Undoes the SetDecimalSeparator call, so tests that run later start from the default
    // separator.
    ResetDecimalSeparator();
}

// A device that shows more digits than the model's display: the range comes from the value, so
// that it always lies inside; the model's own readings keep the count rule (above).
TEST(ComputeScale, ReadingsOfOtherDigitsLieInsideTheirRange)
{
    SetDecimalSeparator('.');
    // A table row for ranges taken from the value: selected is only used for channel 2, and the
    // same expectations must hold for type 1 and type 2 alike.
    struct Uncounted
    {
        const char *name;
        int channel;
        QString main, selected;
        const char *format;
        double min, max;
    };
    const QString blank = L("", "", "");
    const Uncounted cases[] = {
        {"demo volts", 0, L("DC", "10.0000", "V"), {}, "#0.0000", -100, 100},
        {"below one", 0, L("OH", " 0.4000", "Ohm"), {}, "#0.0000", 0, 1},
        {"just below ten", 0, L("AC", " 9.9999", "V"), {}, "#0.0000", 0, 10},
        {"negative, not DC", 0, L("AC", "-12.345", "V"), {}, "#0.000", -100, 100},
        {"opening zeros", 0, L("OH", "0.00051", "Ohm"), {}, "#0.00000", 0, 0.001},
        {"zero", 0, L("DC", " 0.0000", "V"), {}, "#0.0000", -1, 1},
        {"whole number", 0, L("FR", "   1234", "Hz"), {}, "#0", 0, 10000},
        {"exponent", 0, L("FR", "1.2E+05", "Hz"), {}, "#0.0", 0, 1e6},
        {"negative exponent", 0, L("AC", "-1.5E-3", "A"), {}, "#0.0", -0.01, 0.01},
        {"hot, no fixed TE range", 0, L("TE", "  523.4", "C"), {}, "#0.0", -1000, 1000},
        {"past the DC cap", 0, L("DC", " 1200.0", "V"), {}, "#0.0", -10000, 10000},
        {"sub display", 2, L("AC", " 1.0000", "V"), L("  ", " 50.000", "Hz"), "#0.000", 0, 100},
        {"overload: the first type's rule", 0, L("OH", "     OL", "Ohm"), {}, "#0", 0, 4000},
        {"blank field, DC cap", 0, L("DC", "       ", "V"), {}, "#0", -1000, 1000},
    };
    for (const Uncounted &c : cases) {
        // Puts the selected line in slot 2 only for a channel 2 case and blanks the other sub
        // lines, so lines[c.channel] is always the line being scaled, including main for channel
        // 0.
        const QString lines[4] = {c.main, blank, c.channel == 2 ? c.selected : blank, blank};
        for (int type : {1, 2}) {
            ChannelScale s;
            // With false as the extra argument, the table expects ranges built around the value.
            // For example, 10.0000 V DC gives -100..100, and 9.9999 V AC gives 0..10.
            ComputeScale(c.channel, lines[0], lines[1], lines[2], lines[3], s, type, false);
            EXPECT_EQ(s.ValueFormat, c.format) << c.name;
            EXPECT_DOUBLE_EQ(s.RangeMin, c.min) << c.name;
            EXPECT_DOUBLE_EQ(s.RangeMax, c.max) << c.name;
            // Reads the value field back at offset 2, width 7. Only a field judged a number with a
            // numeric value is checked against the range; any other field only has its format and
            // range checked.
            const ValueJudge v = JudgeValue(QStringView(lines[c.channel]).mid(2, 7));
            if (v.cls == vcNumber && v.numeric) {
                EXPECT_GE(v.num, s.RangeMin) << c.name;
                EXPECT_LE(v.num, s.RangeMax) << c.name;
            }
        }
    }
    ResetDecimalSeparator();
}

TEST(ComputeScale, UsesTheLocaleSeparator)
{
    SetDecimalSeparator(',');
    ChannelScale s;
    // The type 1 DC field from the first table, written with a comma: it reads as four decimals
    // with a top of 0.4, and FormatValue below writes the comma as well.
    ComputeScale(0, L("DC", " 1,2345", "V"), "", "", "", s, 1);
    EXPECT_EQ(s.ValueFormat, "#0.0000");
    EXPECT_DOUBLE_EQ(s.RangeMax, 0.4);
    // A point is no separator there: the field counts as one without.
    ComputeScale(0, L("DC", " 1.2345", "V"), "", "", "", s, 1);
    // With no separator recognised, the field is scaled as a whole number: format #0 and a top of
    // 1000.
    EXPECT_EQ(s.ValueFormat, "#0");
    EXPECT_DOUBLE_EQ(s.RangeMax, 1000);
    EXPECT_EQ(FormatValue(0.4, "#0.0000"), "0,4000");
    ResetDecimalSeparator();
}

TEST(FormatValue, Notation)
{
    SetDecimalSeparator('.');
    // Each row is a value, a format and the expected text. The digits after the point in the
    // format set the decimals, and a trailing separator ('#0.') prints none. 12.345 at one decimal
    // gives 12.3, and -0.0001 at two decimals prints 0.00 without a minus sign.
    const std::tuple<double, const char *, const char *> cases[] = {
        {0.4, "#0.0000", "0.4000"}, {4, "###0.00", "4.00"}, {-4.1, "###0.00", "-4.10"},
        {4000, "#0", "4000"},       {4000, "#0.", "4000"},   {-0.0001, "#0.00", "0.00"},
        {12.345, "#0.0", "12.3"},
    };
    for (const auto &[v, f, text] : cases)
        EXPECT_EQ(FormatValue(v, f), text) << v << " " << f;
    ResetDecimalSeparator();
}

} // namespace
