#pragma once

#include <QString>
#include <cmath>
#include <optional>

namespace Zentrix {

// What a reading value is.
enum ValueClass : int {
    vcNumber = 0,
    vcOverload = 1,
    vcNegOverload = -1,
    vcNotNumber = 9,
};

// Blanks and control characters (code 32 or below) removed at both ends.
QString TrimControls(const QString &s);
QStringView TrimControls(QStringView s);

// The locale-aware conversion: blanks, an optional sign, digits with at most one
// locale separator, an optional exponent. Anything else does not convert.
std::optional<double> ConvertNumber(const QString &s);

int ClassifyValue(const QString &s);
bool IsNumeric(const QString &s);
// The number a text stands for when it is numeric, otherwise 0.
double NumValue(const QString &s);
bool ValueLess(const QString &a, const QString &b);
bool ValueGreater(const QString &a, const QString &b);
// A text judged once for repeated comparisons: its class, whether it converts in full, the
// number it stands for (0 when it does not convert) and whether it is blank.
struct ValueJudge
{
    int cls = vcNotNumber;
    bool numeric = false;
    double num = 0;
    bool blank = true;
};
ValueJudge JudgeValue(QStringView s);
// The number of a judged value that converts in full (and is finite); nothing for an overload, a
// blank or a field that is not wholly a number.
inline std::optional<double> SampleNumber(const ValueJudge &v)
{
    if (v.cls == vcNumber && v.numeric && std::isfinite(v.num))
        return v.num;
    return std::nullopt;
}
// The same into out, for a caller judging many values in a row; and for n Latin-1 characters.
void JudgeValue(QStringView s, ValueJudge &out);
void JudgeLatin1Value(const char *p, qsizetype n, ValueJudge &out);
// Inline: a replay compares every row's values with the extremes.
inline bool ValueLess(const ValueJudge &a, const ValueJudge &b)
{
    switch (a.cls) {
    case vcNegOverload:
        return true;
    case vcOverload:
        return b.blank;
    case vcNumber:
        switch (b.cls) {
        case vcNumber:
            return a.num < b.num;
        case vcOverload:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

inline bool ValueGreater(const ValueJudge &a, const ValueJudge &b)
{
    switch (a.cls) {
    case vcOverload:
        return true;
    case vcNegOverload:
        return b.blank;
    case vcNumber:
        switch (b.cls) {
        case vcNumber:
            return a.num > b.num;
        case vcNegOverload:
            return true;
        default:
            return false;
        }
    default:
        return false;
    }
}

QString ReplaceAll(const QString &s, const QString &oldText, const QString &newText);

} // namespace Zentrix
