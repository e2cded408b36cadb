/*
 * Derives a channel's display range and number format from the text of a meter's four display
 * lines, and writes values in such a format. When counted is false and the selected field holds
 * digits, ComputeScale takes the range from the value's own power of ten and the format from its
 * shown decimals. Otherwise it takes the full scale from the separator's position, then applies
 * exceptions by channel, caps by function code and the range bounds. FormatValue reads a format's
 * decimals back and prints with the locale's separator. ResetScale restores the defaults.
 */
#include "model/ChannelScale.h"
#include "base/ReadingLine.h"

#include "base/LocaleFormat.h"

#include <cmath>
#include <optional>

namespace Zentrix {

void ResetScale(ChannelScale &scale) { scale = ChannelScale{}; }

namespace {

QStringView code(const QString &line) { return CodeOf(line); }
QStringView trimmed(QStringView s) { return s.trimmed(); }

// The power of ten just above a field's value: its integer digits without leading zeros, or
// less the zeros that open its fraction, plus its exponent. Nothing for a field that holds no
// digit (blank, overload).
std::optional<int> magnitudeDigits(QStringView field)
{
    // Examples: "12.5" gives 2 (range 100), "0.034" gives -1 (0.1), "1.2E3" gives 1+3 = 4, and
    // "0.00" gives 0 (range 1).
    int whole = 0;
    int openingZeros = 0;
    bool any = false;
    bool nonZero = false;
    bool fraction = false;
    int exponent = 0;
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        // Both the locale's separator and '.' open the fraction.
        if (c == DecimalSeparator() || c == QLatin1Char('.')) {
            fraction = true;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            any = true;
            if (c != QLatin1Char('0'))
                nonZero = true;
            if (!fraction && nonZero)
                ++whole;
            else if (fraction && !nonZero)
                ++openingZeros;
        } else if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && any) {
            bool ok = false;
            const int e = field.mid(i + 1).trimmed().toInt(&ok);
            if (ok && std::abs(e) < 300)
                exponent = e;
            break;
        }
    }
    if (!any)
        return std::nullopt;
    if (!nonZero)
        return 0;
    return (whole > 0 ? whole : -openingZeros) + exponent;
}

bool negative(QStringView field) { return field.trimmed().startsWith(QLatin1Char('-')); }

// Decimals shown, counted up to an exponent.
int shownDecimals(QStringView field, qsizetype sepAt)
{
    // Example: "1.250E3" with the separator at 1 gives 3, as counting stops at the E.
    if (sepAt < 0)
        return 0;
    int b = 0;
    for (qsizetype i = sepAt + 1; i < field.size() && field[i] >= QLatin1Char('0') && field[i] <= QLatin1Char('9'); ++i)
        ++b;
    return b;
}

const QString kWhole = QStringLiteral("#0");

// "#0." followed by b zeros, never more than five.
const QString &decimalsFormat(int b)
{
    static const QString formats[] = {QStringLiteral("#0."),     QStringLiteral("#0.0"),    QStringLiteral("#0.00"),
                                      QStringLiteral("#0.000"),  QStringLiteral("#0.0000"), QStringLiteral("#0.00000")};
    // More than five decimals are shown as five, e.g. b = 7 gives "#0.00000".
    return formats[std::min(b, 5)];
}

} // namespace

void ComputeScale(int channel, const QString &main, const QString &sub1, const QString &sub2,
                  const QString &sub3, ChannelScale &scale, int meterType, bool counted)
{
    const QString *lines[] = {&main, &sub1, &sub2, &sub3};
    // Channel 1 to 3 picks that sub line; any other value falls back to main.
    const QString &selected = (channel >= 1 && channel <= 3) ? *lines[channel] : main;
    const QStringView mainCode = code(main);
    const QStringView selCode = code(selected);
    const QStringView field = FieldOf(selected);
    const qsizetype sepAt = field.indexOf(DecimalSeparator());
    // p is the separator's position from 1, or 0 without one; step 1 below reads the decimals from
    // it.
    const int p = sepAt >= 0 ? static_cast<int>(sepAt) + 1 : 0;
    const QStringView unit = trimmed(UnitOf(selected));

    if (!counted) {
        // Example: "-3.27" gives range -10..10 and "#0.00"; a DC or TE main is made symmetric even
        // for a positive value.
        if (const std::optional<int> digits = magnitudeDigits(field)) {
            const int decimals = shownDecimals(field, sepAt);
            scale.ValueFormat = decimals == 0 ? kWhole : decimalsFormat(decimals);
            scale.RangeMax = std::pow(10.0, *digits);
            const bool signedMain = mainCode == QLatin1String("DC") || mainCode == QLatin1String("TE");
            scale.RangeMin = signedMain || negative(field) ? -scale.RangeMax : 0;
            return;
        }
        // No digits to go by (an overload, a blank field): the display rule of the first type.
        meterType = 1;
    }

    // 1. Decimals shown give the full scale and the format.
    double maximum;
    if (meterType == 1 && p == 0) {
        maximum = 4000;
        scale.ValueFormat = kWhole;
    } else {
        // Example: separator at index 4 gives p = 5 and b = 2, so "#0.00" and a full scale of 40
        // for the first type or 200 otherwise.
        const int b = 7 - p;
        static constexpr double pow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
        maximum = (meterType == 1 ? 4000.0 : 20000.0) / pow10[b];
        scale.ValueFormat = decimalsFormat(b);
    }

    // 2. Exceptions by channel.
    switch (channel) {
    case 0:
        if (meterType == 1 && selCode == QLatin1String("DI"))
            maximum = 2000;
        else if (meterType == 1 && selCode == QLatin1String("LO"))
            maximum = 4000;
        else if (meterType != 1 && (selCode == QLatin1String("DI") || selCode == QLatin1String("LO")))
            maximum = 2000;
        // This runs after the DI/LO choices above, so only a full scale of exactly 40 becomes 20.
        if (selCode == QLatin1String("AC") && unit == QLatin1String("A") && maximum == 40)
            maximum = 20;
        break;
    case 1:
        if (mainCode == QLatin1String("WT") && unit == QLatin1String("A"))
            maximum = 20;
        else if (mainCode == QLatin1String("WT") && trimmed(selCode) == QLatin1String("$"))
            maximum = 100;
        break;
    case 2:
        if (mainCode == QLatin1String("WT") && unit == QLatin1String("V"))
            maximum = 256;
        else if (mainCode == QLatin1String("WT") && unit == QLatin1String("kWh"))
            maximum = 100;
        break;
    case 3:
        if (mainCode == QLatin1String("WT") && trimmed(selCode) == QLatin1String("$"))
            maximum = 1000;
        break;
    default:
        break;
    }

    // 3. Caps by the function.
    if (selCode == QLatin1String("DC") && maximum > 1000)
        maximum = 1000;
    else if (selCode == QLatin1String("AC") && maximum > 750)
        maximum = 750;

    // 4. The range.
    scale.RangeMax = maximum;
    scale.RangeMin = 0;
    // Before the channel rules, a DC or TE main makes the range symmetric; the cases below may
    // then overwrite either bound.
    if (mainCode == QLatin1String("DC") || mainCode == QLatin1String("TE"))
        scale.RangeMin = -maximum;
    switch (channel) {
    case 0:
        if (mainCode == QLatin1String("TE")) {
            // Temperature gets fixed bounds regardless of the digits: -40..120 on main, -40..250
            // on sub2.
            scale.RangeMin = -40;
            scale.RangeMax = 120;
        }
        break;
    case 2:
        if (mainCode == QLatin1String("FR") && trimmed(selCode) != QLatin1String("AC"))
            scale.RangeMin = -maximum;
        if (mainCode == QLatin1String("TE")) {
            scale.RangeMin = -40;
            scale.RangeMax = 250;
        }
        break;
    case 3:
        if (mainCode == QLatin1String("LO"))
            scale.RangeMin = -maximum;
        if (selCode == QLatin1String("dB"))
            scale.RangeMin = -maximum;
        // A power factor on the first type is always 0..1, overriding the dB and LO cases just
        // above.
        if (meterType == 1 && selCode == QLatin1String("PF")) {
            scale.RangeMin = 0;
            scale.RangeMax = 1;
        }
        break;
    default:
        break;
    }
}

QString FormatValue(double v, const QString &format)
{
    const qsizetype point = format.indexOf(QChar('.'));
    // "#0.00" gives 2 decimals and "#0" none.
    const int decimals = point < 0 ? 0 : static_cast<int>(format.size() - point - 1);
    QString text = QString::number(v, 'f', decimals);
    // The sign is dropped only when all other characters are zeros or the point, e.g. -0.001 at 2
    // decimals prints "0.00".
    if (text.startsWith(QChar('-')) && text.count(QChar('0')) + text.count(QChar('.')) == text.size() - 1)
        text.remove(0, 1); // no "-0.00"
    const QChar sep = DecimalSeparator();
    // The separator is swapped last, as the "-0" check above counts '.'.
    if (sep != QChar('.'))
        text.replace(QChar('.'), sep);
    return text;
}

} // namespace Zentrix
