/*
 * Turns a reading line's value into base units. SplitUnit peels one SI prefix letter off a unit
 * only when the rest is one of the listed base units, and BaseValueOf multiplies the line's number
 * by that factor. Example: "kOhm" splits into 1000 and "Ohm", while "mm" stays 1 and "mm" because
 * "m" is not listed.
 */
#include "meters/SiValue.h"

#include "base/ReadingLine.h"
#include "base/ValueRules.h"

#include <QStringList>

namespace Zentrix {

namespace {

// The units a meter shows that take a prefix. Case matters: "S" is siemens, "s" seconds.
bool isBaseUnit(const QString &u)
{
    static const QStringList units = {
        QStringLiteral("V"),       QStringLiteral("A"),       QStringLiteral("Ohm"),
        QStringLiteral("OHM"),     QStringLiteral("ohm"),     QStringLiteral("\u03A9"),
        QStringLiteral("\u2126"),  QStringLiteral("Hz"),      QStringLiteral("HZ"),
        QStringLiteral("F"),       QStringLiteral("W"),       QStringLiteral("S"),
        QStringLiteral("s"),       QStringLiteral("H"),       QStringLiteral("C"),
        QStringLiteral("\u00B0C"), QStringLiteral("\u00B0F"), QStringLiteral("K"),
        QStringLiteral("%"),       QStringLiteral("VA"),      QStringLiteral("var"),
        QStringLiteral("VAR"),     QStringLiteral("J"),       QStringLiteral("Wh"),
        QStringLiteral("Ah"),
    };
    // An exact, case-sensitive match: "Hz" and "HZ" are both listed, "hz" is not.
    return units.contains(u);
}

// 0 marks a character that is no prefix.
double prefixFactor(QChar c)
{
    switch (c.unicode()) {
    case 'p':
        return 1e-12;
    case 'n':
        return 1e-9;
    case 'u':
    case 0x00B5: // micro sign, as Latin-1 meters send it
    case 0x03BC: // Greek small mu
        return 1e-6;
    case 'm':
        return 1e-3;
    case 'k':
        return 1e3;
    case 'M':
        return 1e6;
    case 'G':
        return 1e9;
    default:
        return 0;
    }
}

} // namespace

TBaseValue SplitUnit(const QString &unit)
{
    const QString u = unit.trimmed();
    // A single character is never split, so "m" or "K" stays whole.
    if (u.size() >= 2) {
        const double f = prefixFactor(u[0]);
        const QString rest = u.mid(1);
        if (f != 0 && isBaseUnit(rest))
            return {f, rest};
    }
    return {1.0, u};
}

std::optional<TBaseValue> BaseValueOf(const QString &line)
{
    // Nothing when the value field gives no number; the unit is then not looked at.
    const std::optional<double> number = SampleNumber(JudgeValue(FieldOf(line)));
    if (!number)
        return std::nullopt;
    const TBaseValue u = SplitUnit(UnitOf(line).toString());
    return TBaseValue{*number * u.value, u.unit};
}

} // namespace Zentrix
