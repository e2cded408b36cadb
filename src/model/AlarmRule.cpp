/*
 * Parses one alarm rule line into a TAlarmRule and writes a rule back as text. The line is split
 * into blank-separated words that keep their positions, and Parser walks them once. It reads an
 * optional channel, a condition with its numbers or time, then hold, hyst, do and run in any
 * order, each at most once. run comes last because it takes the rest of the line. Errors carry the
 * character position counted from 1. ToText writes the same fields in the words and order Parse
 * reads, and both index kConditions by the condition and kActions by the action bit.
 */
#include "model/AlarmRule.h"

#include <QProcess>
#include <charconv>
#include <cmath>

namespace Zentrix {

namespace {

// text views into the parsed line, which must outlive the word.
struct Word
{
    QStringView text;
    int at = 0; // in the line, from 0
};

// Example: "  m1.main above 5" gives m1.main at 2, above at 10 and 5 at 16.
QList<Word> wordsOf(const QString &line)
{
    QList<Word> words;
    int i = 0;
    const int n = static_cast<int>(line.size());
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        const int start = i;
        while (i < n && !line[i].isSpace())
            ++i;
        if (i > start)
            words.append({QStringView(line).mid(start, i - start), start});
    }
    return words;
}

bool is(QStringView w, const char *keyword)
{
    return w.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

// Order matches TAlarmCondition: conditionOf's index is cast to it, and ToText indexes this array
// by it.
const char *const kConditions[] = {"above", "below", "outside", "inside", "overload", "silent"};

int conditionOf(QStringView w)
{
    for (int c = 0; c < 6; ++c)
        if (is(w, kConditions[c]))
            return c;
    return -1;
}

// A plain number in the C locale; std::from_chars as QString's own conversion follows no locale
// but accepts a hex form and spaces we do not want in a rule.
std::optional<double> plainNumber(QStringView w)
{
    if (w.isEmpty() || w.size() > 64)
        return std::nullopt;
    // Zero-filled and one longer than the longest accepted word, so n never reaches the end.
    char buf[65] = {};
    qsizetype n = 0;
    for (const QChar c : w) {
        if (c.unicode() > 127)
            return std::nullopt;
        buf[n++] = static_cast<char>(c.unicode());
    }
    const char *p = buf;
    const char *digits = buf;
    // '+' is skipped, while '-' is left for from_chars, which takes it.
    if (*p == '+')
        digits = ++p; // from_chars takes no plus
    else if (*p == '-')
        digits = p + 1;
    if (digits == buf + n || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '.'))
        return std::nullopt; // no inf, nan, or a second sign
    double v = 0;
    const auto [end, ec] = std::from_chars(p, buf + n, v);
    // The whole word must be used; an exponent too large for a double, as in 1e999, makes
    // from_chars report out of range.
    if (ec != std::errc() || end != buf + n || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A number with one SI prefix letter stuck on: 150m is 0.15, read as 150e-3 so that it is the
// very number 0.15 would be.
std::optional<double> limitNumber(QStringView w)
{
    if (const auto v = plainNumber(w))
        return v;
    if (w.size() < 2)
        return std::nullopt;
    static const struct
    {
        char16_t letter;
        const char *exponent;
    } kPrefixes[] = {{u'p', "e-12"}, {u'n', "e-9"}, {u'u', "e-6"}, {u'\u00b5', "e-6"},
                     {u'm', "e-3"},  {u'k', "e3"},  {u'M', "e6"},  {u'G', "e9"}};
    const QStringView mantissa = w.chopped(1);
    // So 1e3k is refused outright rather than read as 1e3e3.
    if (mantissa.contains(u'e', Qt::CaseInsensitive))
        return std::nullopt;
    for (const auto &p : kPrefixes)
        if (w.back() == QChar(p.letter))
            return plainNumber(mantissa.toString() + QLatin1String(p.exponent));
    return std::nullopt;
}

// 500ms, 3s, 1.5s, 2min as ms; nothing without one of these units.
std::optional<qint64> timeMs(QStringView w)
{
    static const struct
    {
        const char *unit;
        double ms;
    } kUnits[] = {{"ms", 1}, {"min", 60000}, {"s", 1000}};
    for (const auto &u : kUnits) {
        const QLatin1String unit(u.unit);
        // The length test keeps a bare unit such as "s" from reading an empty number; case is
        // ignored, so 3S is 3000.
        if (w.size() > unit.size() && w.endsWith(unit, Qt::CaseInsensitive))
            if (const auto v = plainNumber(w.chopped(unit.size())))
                return static_cast<qint64>(std::llround(*v * u.ms));
    }
    return std::nullopt;
}

// Whole samples.
std::optional<int> sampleCount(QStringView w)
{
    const auto v = plainNumber(w);
    // Whole and at most 1e9 in size, so the cast to int cannot overflow; 3.0 counts as 3, and a
    // negative count is left for the caller.
    if (!v || *v != std::floor(*v) || std::abs(*v) > 1e9)
        return std::nullopt;
    return static_cast<int>(*v);
}

// The largest unit that divides ms exactly, in forms timeMs reads: 120000 is 2min, 90000 is 90s,
// 1500 is 1500ms, and 0 is 0min.
QString timeText(qint64 ms)
{
    if (ms % 60000 == 0)
        return QString::number(ms / 60000) + QStringLiteral("min");
    if (ms % 1000 == 0)
        return QString::number(ms / 1000) + QStringLiteral("s");
    return QString::number(ms) + QStringLiteral("ms");
}

// An argument splitCommand gives back as it is: quoted when it holds a blank or a quote, a quote
// inside as three.
QString commandWord(const QString &arg)
{
    // An empty argument is quoted too, so it comes back as "".
    bool plain = !arg.isEmpty();
    for (const QChar c : arg)
        if (c.isSpace() || c == u'"')
            plain = false;
    if (plain)
        return arg;
    QString q = arg;
    q.replace(u'"', QStringLiteral("\"\"\""));
    return u'"' + q + u'"';
}

// Bit k of TAlarmRule::actions is kActions[k], both in parsing and in ToText.
const char *const kActions[] = {"notify", "mark", "event", "mqtt"};

class Parser
{
public:
    // Keeps references to line and channels, so both must outlive the parser; its words view into
    // line.
    Parser(const QString &line, const QStringList &channels)
        : m_line(line), m_channels(channels), m_words(wordsOf(line))
    {
    }

    std::optional<TAlarmRule> Parse(TAlarmRuleError *error)
    {
        TAlarmRule r;
        if (rule(r))
            return r;
        if (error)
            *error = m_error;
        return std::nullopt;
    }

private:
    bool fail(int at, const QString &text)
    {
        // Takes a 0-based index and stores it counted from 1, as DescribeAlarmRuleError prints it.
        m_error = {at + 1, text};
        return false;
    }
    bool failAtNext(const QString &text)
    {
        // Past the last word, the error points one past the line's last character.
        return fail(m_i < m_words.size() ? m_words[m_i].at : static_cast<int>(m_line.size()), text);
    }
    bool atEnd() const { return m_i >= m_words.size(); }
    // No bounds check; every caller tests atEnd first.
    const Word &next() { return m_words[m_i++]; }

    bool limit(double &out, const char *what)
    {
        if (atEnd())
            return failAtNext(QStringLiteral("%1 needs a number").arg(QLatin1String(what)));
        const Word &w = next();
        const auto v = limitNumber(w.text);
        if (!v)
            return fail(w.at, QStringLiteral("\"%1\" is not a number").arg(w.text));
        out = *v;
        return true;
    }

    bool rule(TAlarmRule &r)
    {
        if (m_words.isEmpty())
            return fail(0, QStringLiteral("the rule is empty"));
        // A first word that is a condition keyword is taken as the condition, so the rule then has
        // no channel.
        if (conditionOf(m_words[0].text) < 0) {
            const Word &w = next();
            r.channel = w.text.toString();
            if (!m_channels.contains(r.channel))
                return fail(w.at, QStringLiteral("there is no channel \"%1\"").arg(r.channel));
        }
        if (atEnd())
            return failAtNext(
                QStringLiteral("a condition is missing: above, below, outside, inside, overload or silent"));
        const Word &cw = next();
        const int c = conditionOf(cw.text);
        if (c < 0)
            return fail(
                cw.at,
                QStringLiteral("\"%1\" is no condition: above, below, outside, inside, overload or silent")
                    .arg(cw.text));
        r.condition = static_cast<TAlarmCondition>(c);
        const QLatin1String cname(kConditions[c]);
        // Only silent may go without a channel: "above 5" fails here.
        if (r.channel.isEmpty() && r.condition != TAlarmCondition::Silent)
            return fail(cw.at, QStringLiteral("%1 needs a channel before it").arg(cname));
        switch (r.condition) {
        case TAlarmCondition::Above:
            if (!limit(r.high, "above"))
                return false;
            break;
        case TAlarmCondition::Below:
            if (!limit(r.low, "below"))
                return false;
            break;
        case TAlarmCondition::Outside:
        case TAlarmCondition::Inside: {
            // Position of the low number, for the upside-down message; equal low and high pass.
            const int loAt = atEnd() ? 0 : m_words[m_i].at;
            if (!limit(r.low, kConditions[c]) || !limit(r.high, kConditions[c]))
                return false;
            if (r.low > r.high)
                return fail(loAt, QStringLiteral("the band is upside down: %1 is above %2")
                                      .arg(AlarmNumberText(r.low), AlarmNumberText(r.high)));
            break;
        }
        case TAlarmCondition::Overload:
            break;
        case TAlarmCondition::Silent: {
            if (atEnd())
                return failAtNext(QStringLiteral("silent needs a time such as 10s"));
            const Word &w = next();
            const auto ms = timeMs(w.text);
            if (!ms)
                return fail(w.at, QStringLiteral("\"%1\" is no time such as 10s, 500ms or 2min").arg(w.text));
            // 0s and a negative time such as -2s are refused.
            if (*ms <= 0)
                return fail(w.at, QStringLiteral("silent needs a time above 0"));
            r.silentMs = *ms;
            break;
        }
        }
        return options(r, cname);
    }

    bool options(TAlarmRule &r, QLatin1String cname)
    {
        bool hold = false, hyst = false, actions = false;
        while (!atEnd()) {
            const Word &w = next();
            if (is(w.text, "hold")) {
                if (hold)
                    return fail(w.at, QStringLiteral("hold is given twice"));
                if (r.condition == TAlarmCondition::Silent)
                    return fail(w.at, QStringLiteral("silent takes no hold"));
                hold = true;
                if (atEnd())
                    return failAtNext(QStringLiteral("hold needs a number of samples or a time such as 3s"));
                const Word &v = next();
                // A time is tried first, so 3s sets holdMs and a bare 3 sets holdSamples; only one
                // of them is set.
                if (const auto ms = timeMs(v.text)) {
                    if (*ms < 0)
                        return fail(v.at, QStringLiteral("hold cannot be negative"));
                    r.holdMs = *ms;
                } else if (const auto n = sampleCount(v.text)) {
                    if (*n < 0)
                        return fail(v.at, QStringLiteral("hold cannot be negative"));
                    r.holdSamples = *n;
                } else {
                    return fail(
                        v.at,
                        QStringLiteral("\"%1\" is no number of samples nor a time such as 3s").arg(v.text));
                }
            } else if (is(w.text, "hyst")) {
                if (hyst)
                    return fail(w.at, QStringLiteral("hyst is given twice"));
                if (r.condition == TAlarmCondition::Silent || r.condition == TAlarmCondition::Overload)
                    return fail(w.at, QStringLiteral("%1 takes no hyst").arg(cname));
                hyst = true;
                const int at = atEnd() ? 0 : m_words[m_i].at;
                if (!limit(r.hyst, "hyst"))
                    return false;
                if (r.hyst < 0)
                    return fail(at, QStringLiteral("hyst cannot be negative"));
                // Outside a band the alarm clears inside it, by hyst from both ends.
                if (r.condition == TAlarmCondition::Outside && 2 * r.hyst > r.high - r.low)
                    return fail(at, QStringLiteral("hyst %1 leaves no room to clear between %2 and %3")
                                        .arg(AlarmNumberText(r.hyst), AlarmNumberText(r.low),
                                             AlarmNumberText(r.high)));
            } else if (is(w.text, "do")) {
                if (actions)
                    return fail(w.at, QStringLiteral("do is given twice"));
                actions = true;
                if (!actionList(r))
                    return false;
            } else if (is(w.text, "run")) {
                if (atEnd())
                    return failAtNext(QStringLiteral("run needs a program"));
                // The command is split from the raw rest of the line rather than from the words,
                // so quotes and blanks inside it survive; every later word belongs to it.
                r.command = QProcess::splitCommand(QStringView(m_line).mid(m_words[m_i].at));
                if (r.command.isEmpty())
                    return failAtNext(QStringLiteral("run needs a program"));
                m_i = m_words.size();
            } else {
                return fail(
                    w.at, QStringLiteral("\"%1\" is not understood here: hold, hyst, do or run").arg(w.text));
            }
        }
        return true;
    }

    // notify,mark (a blank after a comma is forgiven) or none.
    bool actionList(TAlarmRule &r)
    {
        // Example: "do notify, mark hold 3" reads notify, then mark because the first word ends
        // with a comma, and leaves hold for options.
        if (atEnd())
            return failAtNext(QStringLiteral("do needs actions: notify, mark, event, mqtt or none"));
        r.actions = 0;
        bool more = true;
        while (more && !atEnd()) {
            const Word &w = next();
            more = w.text.endsWith(u',');
            int at = w.at;
            // at tracks each piece's place in the line: the piece's length plus its comma.
            for (QStringView a : w.text.split(u',')) {
                const int here = at;
                at += static_cast<int>(a.size()) + 1;
                // Empty pieces, from a trailing or doubled comma, are skipped.
                if (a.isEmpty())
                    continue;
                if (is(a, "none")) {
                    // none must be the whole word and come first; it ends the list with no
                    // actions, and the words after it go back to options.
                    if (w.text.size() != a.size() || r.actions)
                        return fail(here, QStringLiteral("none stands alone"));
                    r.actions = 0;
                    return true;
                }
                int bit = -1;
                for (int k = 0; k < 4; ++k)
                    if (is(a, kActions[k]))
                        bit = k;
                if (bit < 0)
                    return fail(
                        here,
                        QStringLiteral("\"%1\" is no action: notify, mark, event, mqtt or none").arg(a));
                // A repeated action only sets its bit again.
                r.actions |= 1u << bit;
            }
        }
        // Also reached when every piece was empty, as in "do ,".
        if (!r.actions)
            return failAtNext(QStringLiteral("do needs actions: notify, mark, event, mqtt or none"));
        return true;
    }

    const QString &m_line;
    const QStringList &m_channels;
    QList<Word> m_words;
    qsizetype m_i = 0;
    TAlarmRuleError m_error;
};

} // namespace

std::optional<TAlarmRule> ParseAlarmRule(const QString &text, const QStringList &channels,
                                         TAlarmRuleError *error)
{
    // channels lists the names a rule may watch, such as AlarmChannelsOfBench gives.
    return Parser(text, channels).Parse(error);
}

QString DescribeAlarmRuleError(const QString &name, const TAlarmRuleError &e)
{
    // position is already counted from 1.
    return QStringLiteral("Alarm %1, character %2: %3").arg(name).arg(e.position).arg(e.text);
}

QString AlarmNumberText(double v)
{
    char buf[32];
    // Without a format, to_chars writes the shortest text that reads back as the same double, so
    // 0.15 is "0.15"; on failure the text is empty.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, ec == std::errc() ? end - buf : 0);
}

QString TAlarmRule::ToText() const
{
    QStringList parts;
    if (!channel.isEmpty())
        parts << channel;
    parts << QLatin1String(kConditions[static_cast<int>(condition)]);
    switch (condition) {
    case TAlarmCondition::Above:
        parts << AlarmNumberText(high);
        break;
    case TAlarmCondition::Below:
        parts << AlarmNumberText(low);
        break;
    case TAlarmCondition::Outside:
    case TAlarmCondition::Inside:
        parts << AlarmNumberText(low) << AlarmNumberText(high);
        break;
    case TAlarmCondition::Overload:
        break;
    case TAlarmCondition::Silent:
        parts << timeText(silentMs);
        break;
    }
    // holdMs wins over holdSamples, and a hold or hyst of 0 is not written.
    if (holdMs > 0)
        parts << QStringLiteral("hold") << timeText(holdMs);
    else if (holdSamples > 0)
        parts << QStringLiteral("hold") << QString::number(holdSamples);
    if (hyst > 0)
        parts << QStringLiteral("hyst") << AlarmNumberText(hyst);
    // do is written only when the actions differ from aaDefault; no actions at all is written as
    // none.
    if (actions != aaDefault) {
        QStringList names;
        for (int k = 0; k < 4; ++k)
            if (actions & (1u << k))
                names << QLatin1String(kActions[k]);
        parts << QStringLiteral("do") << (names.isEmpty() ? QStringLiteral("none") : names.join(u','));
    }
    // run goes last, since the parser gives it the rest of the line.
    if (!command.isEmpty()) {
        parts << QStringLiteral("run");
        for (const QString &a : command)
            parts << commandWord(a);
    }
    return parts.join(u' ');
}

QStringList AlarmChannelsOfMeter()
{
    // The same four suffixes, in the same order, as a meter's channels in computed expressions.
    return {QStringLiteral("main"), QStringLiteral("sub1"), QStringLiteral("sub2"), QStringLiteral("sub3")};
}

QStringList AlarmChannelsOfBench(const QStringList &meters, const QStringList &computed)
{
    // Example: meters m1 and vin with computed P give m1.main to m1.sub3, vin.main to vin.sub3,
    // then P.
    QStringList out;
    for (const QString &m : meters)
        for (const QString &c : AlarmChannelsOfMeter())
            out << m + u'.' + c;
    return out + computed;
}

} // namespace Zentrix
