/*
 * Judges a run's alarm rules sample by sample. The constructor copies each rule's numbers into a
 * compact State record and resolves its channel name to an index. Feed takes each rule's reading
 * by that index. Silent rules go through the watchdog path. Every other rule counts samples toward
 * its hold, raises, and waits for clearedBy to clear it. Tick runs only the watchdogs. Feed and
 * Tick both empty and refill m_out, so the span they return holds only that call's transitions.
 * Start resets all state, and without it the first Feed or Tick starts each watchdog's count.
 */
#include "model/Alarms.h"

namespace Zentrix {

TAlarmInput TAlarmInput::Of(const ValueJudge &v, double factor)
{
    // The overload is checked before the number so its sign survives and the factor never scales
    // it; a field SampleNumber cannot read becomes blank.
    if (v.cls == vcOverload || v.cls == vcNegOverload)
        return OverloadOf(v.cls == vcNegOverload);
    if (const auto n = SampleNumber(v))
        return Of(*n * factor);
    return {};
}

QString AlarmValueText(const TAlarmInput &in)
{
    switch (in.kind) {
    case TAlarmInput::Number:
        return AlarmNumberText(in.value);
    case TAlarmInput::Overload:
        return in.value < 0 ? QStringLiteral("-OL") : QStringLiteral("OL");
    default:
        return QString();
    }
}

namespace {

template <class S> bool conditionMet(const S &s, const TAlarmInput &in)
{
    // Compared turns +OL into +inf and -OL into -inf, so +OL meets Above for any finite high and
    // never meets Below.
    const double x = in.Compared();
    switch (s.condition) {
    case TAlarmCondition::Above:
        return x > s.high;
    case TAlarmCondition::Below:
        return x < s.low;
    case TAlarmCondition::Outside:
        return x < s.low || x > s.high;
    case TAlarmCondition::Inside:
        return x >= s.low && x <= s.high;
    case TAlarmCondition::Overload:
        return in.kind == TAlarmInput::Overload;
    default:
        return false;
    }
}

// Back on the good side by the hysteresis; with none, simply no longer met.
template <class S> bool clearedBy(const S &s, const TAlarmInput &in)
{
    // Example: above 150 with hyst 5, raised at 151, stays raised at 148 and clears only at 145 or
    // below; for Inside the band is widened by hyst on both sides; an overload alarm clears at the
    // first plain number.
    const double x = in.Compared();
    switch (s.condition) {
    case TAlarmCondition::Above:
        return x <= s.high - s.hyst;
    case TAlarmCondition::Below:
        return x >= s.low + s.hyst;
    case TAlarmCondition::Outside:
        return x >= s.low + s.hyst && x <= s.high - s.hyst;
    case TAlarmCondition::Inside:
        return x < s.low - s.hyst || x > s.high + s.hyst;
    case TAlarmCondition::Overload:
        return in.kind == TAlarmInput::Number;
    default:
        return false;
    }
}

} // namespace

TAlarms::TAlarms(const QList<TAlarmRule> &rules, const QStringList &channels)
    : m_rules(rules), m_channels(channels)
{
    m_state.reserve(static_cast<size_t>(rules.size()));
    for (const TAlarmRule &r : rules) {
        State s;
        s.condition = r.condition;
        s.low = r.low;
        s.high = r.high;
        s.hyst = r.hyst;
        s.holdSamples = r.holdSamples;
        s.holdMs = r.holdMs;
        s.silentMs = r.silentMs;
        // indexOf gives -1 for an unknown name, which would read as a run-wide watchdog, so it is
        // moved to -2, which Feed and Tick skip.
        s.channel = r.channel.isEmpty() ? -1 : static_cast<int>(channels.indexOf(r.channel));
        if (s.channel < 0 && !r.channel.isEmpty())
            s.channel = -2;
        m_state.push_back(s);
    }
    // At most one transition per rule and call: the buffer never grows after this.
    m_out.reserve(m_state.size());
}

void TAlarms::Start(qint64 nowMs)
{
    for (State &s : m_state) {
        s.raised = false;
        s.count = 0;
        s.since = -1;
        // Clears raised without pushing a transition; lastSeen set to nowMs makes each watchdog
        // count from the start rather than from its first call.
        s.lastSeen = nowMs;
    }
}

void TAlarms::push(size_t r, bool raised, int channel, TAlarmInput value, qint64 timeMs)
{
    m_state[r].raised = raised;
    // Each call pushes at most once per rule, so m_out stays within the size reserved in the
    // constructor.
    m_out.push_back({static_cast<int>(r), raised, channel, value, timeMs});
}

void TAlarms::watch(size_t r, qint64 nowMs)
{
    State &s = m_state[r];
    // The first call only stamps the time. After that a watchdog raises once, e.g. with silentMs
    // 10000 and lastSeen 1000 a call at 11000 raises; while raised it stays quiet.
    if (s.lastSeen < 0)
        s.lastSeen = nowMs;
    else if (!s.raised && nowMs - s.lastSeen >= s.silentMs)
        push(r, true, s.channel, {}, nowMs);
}

std::span<const TAlarmTransition> TAlarms::Feed(qint64 timeMs, std::span<const TAlarmInput> inputs)
{
    m_out.clear();
    for (size_t r = 0; r < m_state.size(); ++r) {
        State &s = m_state[r];
        if (s.channel == -2)
            continue;
        // A channel past the end of inputs reads as blank, as does a run-wide rule.
        const TAlarmInput in = s.channel >= 0 && static_cast<size_t>(s.channel) < inputs.size()
                                   ? inputs[static_cast<size_t>(s.channel)]
                                   : TAlarmInput{};
        if (s.condition == TAlarmCondition::Silent) {
            // A run-wide watchdog hears every sample; a channel's only a reading on it.
            if (s.channel == -1 || in.kind != TAlarmInput::Blank) {
                if (s.raised)
                    push(r, false, s.channel, in, timeMs);
                s.lastSeen = timeMs;
            } else {
                watch(r, timeMs);
            }
            continue;
        }
        // A gap restarts the hold, but a raised alarm is left raised.
        if (in.kind == TAlarmInput::Blank) {
            s.count = 0;
            s.since = -1;
            continue;
        }
        if (s.raised) {
            if (clearedBy(s, in))
                push(r, false, s.channel, in, timeMs);
        } else if (conditionMet(s, in)) {
            // since marks the first sample of the row: hold 3000 with the first match at t=1000
            // raises at the first matching sample at t>=4000.
            if (s.count++ == 0)
                s.since = timeMs;
            // With a sample hold, holdSamples 0 or 1 raise at once (count is 1), hold 3 raises on
            // the third matching sample; the counters reset so a later raise needs a fresh hold.
            if (s.holdMs > 0 ? timeMs - s.since >= s.holdMs : s.count >= s.holdSamples) {
                s.count = 0;
                s.since = -1;
                push(r, true, s.channel, in, timeMs);
            }
        } else {
            s.count = 0;
            s.since = -1;
        }
    }
    return m_out;
}

std::span<const TAlarmTransition> TAlarms::Tick(qint64 nowMs)
{
    m_out.clear();
    // A rule whose channel is unknown (-2) is never watched, so it never raises.
    for (size_t r = 0; r < m_state.size(); ++r)
        if (m_state[r].condition == TAlarmCondition::Silent && m_state[r].channel != -2)
            watch(r, nowMs);
    return m_out;
}

} // namespace Zentrix
