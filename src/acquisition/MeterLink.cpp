/*
 * Frames and reads the meter's responses and tests samples against the settings. A run calls
 * Start, then PollTick on each tick (sending "D" on Poll), and feeds received characters until
 * ResponseComplete. The response is then normalised and split into LineMain and the three sub
 * lines, and EndResponse closes it. TriggerCheck and CaptureCheck test the value of the chosen
 * line. MeterLink's counters and trigger flags carry the state between these calls, and LimitValue
 * keeps a small per-thread store of converted limit texts.
 */
#include "acquisition/MeterLink.h"
#include "base/ReadingLine.h"

#include "settings/Global.h"
#include "base/LocaleFormat.h"
#include "base/ValueRules.h"

namespace Zentrix {

void MeterLink::Start(int delay)
{
    CrCount = 0;
    NoReplyCount = 0;
    DelayCountdown = delay;
    TriggerPending = true;
    TriggerArmed = false;
}

MeterLink::Tick MeterLink::PollTick(bool portOpen)
{
    if (!portOpen)
        return Tick::PortClosed;
    // Only EndResponse and Start zero NoReplyCount, so the count starts again after each response:
    // ticks one to three without an answer return Poll, and the fourth returns GiveUp.
    NoReplyCount += 1;
    if (NoReplyCount > 3)
        return Tick::GiveUp;
    RxBuffer.resize(0);
    CrCount = 0;
    return Tick::Poll;
}

bool MeterLink::FeedChar(QChar c)
{
    // A response is 56 characters; one that runs on past the bound is noise from a faulty
    // meter or cable, and is dropped before it can fill the memory.
    if (RxBuffer.size() >= kMaxResponse) {
        // The buffer is cleared before the append, so with kMaxResponse at 512 the 513th character
        // is the first of a fresh buffer.
        RxBuffer.resize(0);
        CrCount = 0;
    }
    RxBuffer.append(c);
    if (c == QChar('\r'))
        CrCount += 1;
    return ResponseComplete();
}

void MeterLink::EndResponse()
{
    // Emptied, not freed: the next response is framed into the same storage, a character at a time.
    RxBuffer.resize(0);
    CrCount = 0;
    NoReplyCount = 0;
}

QString MeterLink::Normalized(const QString &text)
{
    // "CO" is replaced first, then the separator: with a "," locale, "1.234" becomes "1,234".
    QString out = ReplaceAll(text, QStringLiteral("CO"), QStringLiteral("PF"));
    const QChar sep = DecimalSeparator();
    if (sep != QChar('.'))
        out = ReplaceAll(out, QStringLiteral("."), QString(sep));
    return out;
}

void MeterLink::OnePacket_Parser(const std::function<void(const QString &)> &trace)
{
    std::array<QString, 4> lines;
    for (QString &line : lines) {
        // Lines are taken off the front of the buffer one at a time. A line whose carriage return
        // is missing stays empty, and whatever follows the fourth carriage return stays in
        // RxBuffer.
        const qsizetype p = RxBuffer.indexOf(QChar('\r'));
        if (p < 0)
            break;
        line = RxBuffer.left(p);
        RxBuffer.remove(0, p + 1);
    }
    putLines(lines, trace);
}

void MeterLink::TakeLines(const std::array<QString, 4> &lines, const std::function<void(const QString &)> &trace)
{
    std::array<QString, 4> normalized;
    for (size_t i = 0; i < lines.size(); ++i)
        normalized[i] = Normalized(lines[i]);
    putLines(normalized, trace);
}

void MeterLink::putLines(const std::array<QString, 4> &lines, const std::function<void(const QString &)> &trace)
{
    QString *dest[] = {&LineMain, &LineSub1, &LineSub2, &LineSub3};
    // All four lines are cleared first, then each is set and traced, empty ones included.
    for (QString *l : dest)
        l->clear();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (trace)
            trace(lines[i]);
        *dest[i] = lines[i];
    }
}

const QString &MeterLink::ChosenLine(int mainChannel) const
{
    switch (mainChannel) {
    case 1:
        return LineSub1;
    case 2:
        return LineSub2;
    case 3:
        return LineSub3;
    default:
        return LineMain;
    }
}

double CheckValue(const ValueJudge &v)
{
    switch (v.cls) {
    case vcNegOverload:
        return -99999;
    case vcOverload:
        return 99999;
    case vcNumber:
        // A number class whose text does not convert counts as 0, the same as any class not
        // listed.
        return v.numeric ? v.num : 0;
    default:
        return 0;
    }
}

double SampleValue(const QString &line) { return CheckValue(JudgeValue(FieldOf(line))); }

namespace {
std::optional<double> readLimit(const QString &text)
{
    if (auto v = ConvertNumber(TrimControls(text)))
        return v;
    const QChar sep = DecimalSeparator();
    QString other = text;
    // The text is read as given first. If that fails, a "." locale turns "," into ".", and any
    // other locale turns "." into its own separator, so both "2.5" and "2,5" are read.
    if (sep == QChar('.'))
        other.replace(QChar(','), QChar('.'));
    else
        other.replace(QChar('.'), sep);
    return ConvertNumber(TrimControls(other));
}
} // namespace

std::optional<double> LimitValue(const QString &text)
{
    // A run checks the same few limits (the level, the low and the high) at every sample: those
    // read last are remembered, with the locale's separator they were read under.
    struct Read
    {
        QString text;
        QChar sep;
        std::optional<double> value;
    };
    thread_local std::array<Read, 3> known;
    thread_local size_t next = 0;
    const QChar sep = DecimalSeparator();
    // Slots start with a null separator, so an unfilled slot never matches. A hit needs the same
    // text under the same separator, so a change of locale reads the text again.
    for (const Read &r : known)
        if (r.sep == sep && r.text == text && !r.sep.isNull())
            return r.value;
    // The three slots are reused in turn, and each unseen text overwrites the oldest.
    Read &r = known[next];
    next = (next + 1) % known.size();
    r = Read{text, sep, readLimit(text)};
    return r.value;
}

bool TriggerCheck(MeterLink &link, const TSettings &s, const QString &line)
{
    return TriggerCheck(link, s, JudgeValue(FieldOf(line)));
}

bool TriggerCheck(MeterLink &link, const TSettings &s, const ValueJudge &value)
{
    const double v = CheckValue(value);
    // The countdown is tested before the armed flag. With delay 2, the sample that meets the level
    // arms the trigger. The next two samples count 2 to 1 and 1 to 0. The sample after that
    // returns true, once, and clears TriggerPending.
    if (!link.TriggerPending || s.TRIGGER <= 0)
        return false;
    if (link.DelayCountdown < 1) {
        link.TriggerPending = false;
        return true;
    }
    if (link.TriggerArmed) {
        link.DelayCountdown -= 1;
        return false;
    }
    // A level that is no number never arms the trigger.
    const std::optional<double> level = LimitValue(s.VALUE);
    // TRIGGER 1 arms at or above the level, and TRIGGER 2 at or below it. Any other positive value
    // never arms.
    if (level && ((s.TRIGGER == 1 && v >= *level) || (s.TRIGGER == 2 && v <= *level)))
        link.TriggerArmed = true;
    return false;
}

bool CaptureCheck(const TSettings &s, const QString &line) { return CaptureCheck(s, JudgeValue(FieldOf(line))); }

bool CaptureCheck(const TSettings &s, const ValueJudge &value)
{
    const double v = CheckValue(value);
    // A limit that is no number accepts nothing.
    switch (s.CAPTURE) {
    case 1: {
        const auto high = LimitValue(s.HIGH);
        return high && v >= *high;
    }
    case 2: {
        const auto low = LimitValue(s.LOW);
        return low && v <= *low;
    }
    case 3: {
        const auto low = LimitValue(s.LOW);
        // Both bounds are inclusive: with LOW 1 and HIGH 5, the values 1 and 5 are captured but
        // 5.1 is not.
        if (!low || !(*low <= v))
            return false;
        const auto high = LimitValue(s.HIGH);
        return high && v <= *high;
    }
    default:
        return false;
    }
}

} // namespace Zentrix
