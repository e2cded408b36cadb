#include "base/ValueRules.h"

#include <QVarLengthArray>

#include "base/LocaleFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace Zentrix {

namespace {

bool isBlank(QChar c) { return c == QChar(' '); }
bool isDigit(QChar c) { return c >= QChar('0') && c <= QChar('9'); }

bool isBlankText(QStringView s)
{
    for (QChar c : s)
        if (!isBlank(c))
            return false;
    return true;
}

QStringView trimControls(QStringView s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && s[from].unicode() <= 32)
        ++from;
    while (to > from && s[to - 1].unicode() <= 32)
        --to;
    return s.mid(from, to - from);
}

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The conversion grammar over s, leaving out the character at index skip (or none).
std::optional<double> convert(QStringView s, qsizetype skip)
{
    const QChar sep = DecimalSeparator();
    qsizetype i = 0;
    qsizetype n = s.size();
    auto at = [&](qsizetype k) { return s[k]; };
    auto next = [&] {
        ++i;
        if (i == skip)
            ++i;
    };
    if (skip == 0)
        i = 1;
    while (i < n && isBlank(at(i)))
        next();
    while (n > i && (isBlank(at(n - 1)) || n - 1 == skip))
        --n;

    bool negative = false;
    if (i < n && (at(i) == QChar('+') || at(i) == QChar('-'))) {
        negative = at(i) == QChar('-');
        next();
    }
    // Mantissa digits collected exactly while they fit; the rest goes to strtod.
    unsigned long long mantissa = 0;
    int digits = 0, significant = 0, fraction = 0;
    bool seenSep = false, exact = true;
    std::string text;
    text.reserve(32);
    if (negative)
        text.push_back('-');
    for (; i < n; next()) {
        const QChar ch = at(i);
        if (isDigit(ch)) {
            ++digits;
            text.push_back(static_cast<char>(ch.unicode()));
            if (significant > 0 || ch != QChar('0'))
                ++significant;
            if (significant <= 15)
                mantissa = mantissa * 10 + static_cast<unsigned>(ch.unicode() - '0');
            else
                exact = false;
            if (seenSep)
                ++fraction;
        } else if (ch == sep && !seenSep) {
            seenSep = true;
            text.push_back('.');
        } else {
            break;
        }
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (at(i) == QChar('e') || at(i) == QChar('E'))) {
        exact = false;
        text.push_back('e');
        next();
        if (i < n && (at(i) == QChar('+') || at(i) == QChar('-'))) {
            text.push_back(static_cast<char>(at(i).unicode()));
            next();
        }
        int expDigits = 0;
        for (; i < n && isDigit(at(i)); next(), ++expDigits)
            text.push_back(static_cast<char>(at(i).unicode()));
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i < n)
        return std::nullopt;
    if (exact && fraction <= 22) {
        // Both parts are exact doubles, so the quotient is correctly rounded, as strtod's is.
        const double v = static_cast<double>(mantissa) / kPow10[fraction];
        return negative ? -v : v;
    }
    const double v = std::strtod(text.c_str(), nullptr);
    // An exponent out of range is a conversion failure, not infinity.
    if (!std::isfinite(v))
        return std::nullopt;
    return v;
}

int classify(QStringView t)
{
    const qsizetype sep = t.indexOf(DecimalSeparator());
    // "OL" in the text with its first separator removed.
    const bool ol = t.contains(QLatin1String("OL")) ||
                    (sep > 0 && sep + 1 < t.size() && t[sep - 1] == QChar('O') && t[sep + 1] == QChar('L'));
    if (ol)
        return t.contains(QChar('-')) ? vcNegOverload : vcOverload;
    return convert(t, sep).has_value() ? vcNumber : vcNotNumber;
}

} // namespace

QString TrimControls(const QString &s) { return trimControls(s).toString(); }

QStringView TrimControls(QStringView s) { return trimControls(s); }

std::optional<double> ConvertNumber(const QString &s) { return convert(s, -1); }

bool IsNumeric(const QString &s) { return convert(trimControls(s), -1).has_value(); }

double NumValue(const QString &s) { return convert(trimControls(s), -1).value_or(0.0); }

int ClassifyValue(const QString &s) { return classify(trimControls(s)); }

namespace {

// The common readings, judged without the general grammar: blanks alone, or blanks around an
// optional sign and at most seven digits with at most one separator. False for anything else.
template <class At> bool judgeSimple(const At &at, qsizetype n, ValueJudge &j)
{
    const char16_t sep = DecimalSeparator().unicode();
    qsizetype i = 0;
    while (i < n && at(i) == u' ')
        ++i;
    if (i == n) {
        j = ValueJudge{};
        return true;
    }
    bool negative = false;
    if (at(i) == u'-' || at(i) == u'+') {
        negative = at(i) == u'-';
        ++i;
    }
    unsigned mantissa = 0;
    int digits = 0, fraction = 0;
    bool seenSep = false;
    for (; i < n; ++i) {
        const char16_t c = at(i);
        if (isDigit(QChar(c))) {
            if (++digits > 7)
                return false;
            mantissa = mantissa * 10 + (c - u'0');
            fraction += seenSep ? 1 : 0;
        } else if (c == sep && !seenSep) {
            seenSep = true;
        } else {
            break;
        }
    }
    while (i < n && at(i) == u' ')
        ++i;
    if (digits == 0 || i != n)
        return false;
    // As the general conversion does: both parts exact, so the quotient is correctly rounded.
    const double v = static_cast<double>(mantissa) / kPow10[fraction];
    j.cls = vcNumber;
    j.numeric = true;
    j.num = negative ? -v : v;
    j.blank = false;
    return true;
}

bool judgeSimple(QStringView s, ValueJudge &j)
{
    return judgeSimple([&](qsizetype i) { return s[i].unicode(); }, s.size(), j);
}

ValueJudge judgeGeneral(QStringView s);

} // namespace

void JudgeValue(QStringView s, ValueJudge &out)
{
    if (!judgeSimple(s, out))
        out = judgeGeneral(s);
}

void JudgeLatin1Value(const char *p, qsizetype n, ValueJudge &out)
{
    if (judgeSimple([&](qsizetype i) { return char16_t(static_cast<unsigned char>(p[i])); }, n, out))
        return;
    QVarLengthArray<char16_t, 16> text(n);
    for (qsizetype i = 0; i < n; ++i)
        text[i] = static_cast<unsigned char>(p[i]);
    out = judgeGeneral(QStringView(text.data(), n));
}

ValueJudge JudgeValue(QStringView s)
{
    ValueJudge j;
    JudgeValue(s, j);
    return j;
}

namespace {

// Any reading, by the general grammar.
ValueJudge judgeGeneral(QStringView s)
{
    const QStringView t = trimControls(s);
    ValueJudge j;
    j.blank = isBlankText(s);
    const qsizetype sep = t.indexOf(DecimalSeparator());
    const bool ol = t.contains(QLatin1String("OL")) ||
                    (sep > 0 && sep + 1 < t.size() && t[sep - 1] == QChar('O') && t[sep + 1] == QChar('L'));
    if (ol) {
        j.cls = t.contains(QChar('-')) ? vcNegOverload : vcOverload;
        return j;
    }
    // A text that converts whole also converts without its separator: one pass decides both.
    if (const std::optional<double> v = convert(t, -1)) {
        j.cls = vcNumber;
        j.numeric = true;
        j.num = *v;
        return j;
    }
    j.cls = convert(t, sep).has_value() ? vcNumber : vcNotNumber;
    return j;
}

} // namespace

bool ValueLess(const QString &a, const QString &b) { return ValueLess(JudgeValue(a), JudgeValue(b)); }

bool ValueGreater(const QString &a, const QString &b) { return ValueGreater(JudgeValue(a), JudgeValue(b)); }

QString ReplaceAll(const QString &s, const QString &oldText, const QString &newText)
{
    // Most texts hold nothing to replace: they are handed back as they are, with no copy.
    if (oldText.isEmpty() || !s.contains(oldText))
        return s;
    // A new text holding the old one would never end when searched again: one pass.
    if (newText.contains(oldText)) {
        QString r = s;
        return r.replace(oldText, newText);
    }
    // Searching again from the start after each replacement finds, as the next occurrence, the
    // one that ends first in what is left; all have the same length. So the text is read once
    // into `out`, and a replacement puts its new text back in front of the unread rest, where an
    // occurrence it forms with its neighbours is found like any other. This keeps the result of
    // searching from the start at the cost of one pass.
    const qsizetype m = oldText.size();
    const QChar last = oldText.back();
    QString out;
    out.reserve(s.size());
    std::vector<QChar> again; // new texts still to read, the next character at the back
    qsizetype next = 0;
    // Rewriting that feeds itself without end is cut short: the rest is replaced in one pass.
    qsizetype budget = 64 * (s.size() + 16) * std::max<qsizetype>(1, newText.size());
    while (!again.empty() || next < s.size()) {
        if (budget <= 0) {
            QString rest;
            rest.reserve(static_cast<qsizetype>(again.size()) + s.size() - next);
            for (auto it = again.rbegin(); it != again.rend(); ++it)
                rest += *it;
            rest += QStringView(s).mid(next);
            out += rest.replace(oldText, newText);
            break;
        }
        const QChar c = again.empty() ? s[next++] : again.back();
        if (!again.empty())
            again.pop_back();
        out += c;
        if (c == last && out.size() >= m && QStringView(out).right(m) == oldText) {
            out.chop(m);
            for (qsizetype k = newText.size() - 1; k >= 0; --k)
                again.push_back(newText[k]);
            budget -= newText.size() + 1;
        }
    }
    return out;
}

} // namespace Zentrix
