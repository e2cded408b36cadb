// Alarm rules as the settings file, the command line and the Alarms dialog hand them over: one rule a
// line, parsed against the run's channels. A rule refused says where, within the line; a rule taken
// is within its own bounds and written back as a line that parses to the very same rule.
// The first byte chooses the channels: a bench (vin, iin and a computed P) or one meter, and whether
// the first word of each line is a channel too, so that the rest of a line is reached with any name.
#include "model/AlarmRule.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Zentrix;

namespace {

void fail(const char *what, const QString &line)
{
    std::fprintf(stderr, "alarm: %s\n  line: %s\n", what, line.toUtf8().constData());
    std::abort();
}

QString firstWord(const QString &line)
{
    const QString t = line.trimmed();
    const qsizetype end = std::find_if(t.begin(), t.end(), [](QChar c) { return c.isSpace(); }) - t.begin();
    return t.left(end);
}

void checkTaken(const TAlarmRule &r, const QString &line, const QStringList &channels)
{
    const bool band = r.condition == TAlarmCondition::Outside || r.condition == TAlarmCondition::Inside;
    const bool silent = r.condition == TAlarmCondition::Silent;
    if (r.channel.isEmpty() ? !silent : !channels.contains(r.channel))
        fail("a rule without a channel, or on one the run has not", line);
    if (!std::isfinite(r.low) || !std::isfinite(r.high) || !std::isfinite(r.hyst))
        fail("a limit that is no finite number", line);
    if (band && r.low > r.high)
        fail("a band upside down", line);
    if (r.holdSamples < 0 || r.holdMs < 0 || r.hyst < 0 || (r.holdSamples > 0 && r.holdMs > 0))
        fail("a hold or hyst below 0, or a hold both in samples and in time", line);
    if (silent != (r.silentMs > 0) || (silent && (r.holdSamples || r.holdMs || r.hyst)))
        fail("silent without its time, a time without silent, or silent with hold or hyst", line);
    if (r.condition == TAlarmCondition::Overload && r.hyst)
        fail("overload with a hyst", line);
    if (r.actions & ~unsigned(aaDefault))
        fail("an action that is none of the four", line);
    for (const QString &a : r.command)
        if (a.isEmpty())
            fail("an empty argument of the command", line);

    // The dialog and the settings file keep the line ToText writes: it must mean the same rule.
    const QString text = r.ToText();
    TAlarmRuleError error;
    const std::optional<TAlarmRule> again = ParseAlarmRule(text, channels, &error);
    if (!again) {
        std::fprintf(stderr, "  written: %s\n  error at %d: %s\n", text.toUtf8().constData(), error.position,
                     error.text.toUtf8().constData());
        fail("the rule's own text does not parse", line);
    }
    if (!(*again == r)) {
        std::fprintf(stderr, "  written: %s\n  again: %s\n", text.toUtf8().constData(),
                     again->ToText().toUtf8().constData());
        fail("the rule's own text parses to another rule", line);
    }
    if (again->ToText() != text)
        fail("the rule's text changes when written a second time", line);

    // Blanks around the line mean nothing; after a command they are the command's (in an open quote).
    const QString after = r.command.isEmpty() ? QStringLiteral(" ") : QString();
    const std::optional<TAlarmRule> padded = ParseAlarmRule(QStringLiteral(" \t") + line + after, channels);
    if (!padded || !(*padded == r))
        fail("blanks around the line change the rule", line);
}

void checkLine(const QString &line, QStringList channels, bool withFirstWord)
{
    if (withFirstWord)
        channels << firstWord(line);
    TAlarmRuleError error;
    const std::optional<TAlarmRule> rule = ParseAlarmRule(line, channels, &error);
    if (rule) {
        if (!rule->name.isEmpty())
            fail("a name the caller did not give", line);
        checkTaken(*rule, line, channels);
        return;
    }
    if (error.position < 1 || error.position > line.size() + 1)
        fail("an error outside the line", line);
    if (error.text.isEmpty())
        fail("an error without words", line);
    if (!DescribeAlarmRuleError(QStringLiteral("A1"), error).contains(error.text))
        fail("the described error leaves out its words", line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const QStringList bench =
        AlarmChannelsOfBench({QStringLiteral("vin"), QStringLiteral("iin")}, {QStringLiteral("P")});
    static const QStringList meter = AlarmChannelsOfMeter();
    const QStringList &channels = (data[0] & 1) ? meter : bench;
    const bool withFirstWord = data[0] & 2;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    for (const QString &line : text.split(u'\n'))
        checkLine(line, channels, withFirstWord);
    return 0;
}
