#pragma once

// The alarms of a run: its rules judged against every sample, raising and clearing each once.
//
// - A rule raises once its condition has held for its hold (N samples in a row, or from the first
//   sample that met it to one at least that much later that still meets it); a spike shorter than
//   the hold raises nothing. It clears at the first sample back on the good side by its hyst, so a
//   value flapping about the limit raises once and clears once.
// - A blank (no reading, or a computed value that has none) neither raises nor clears: a raised
//   alarm stays raised, and a hold under way starts again, in samples or in time, since nobody saw
//   the condition hold across the gap.
// - A watchdog (silent) counts from Start, or from the first Feed or Tick without it. Every Feed
//   puts off a run-wide one; a channel's own one only a number or an overload on its channel. It
//   raises at the first Feed or Tick that finds it quiet for its time and clears at the next
//   reading. Tick comes from a timer, as Feed cannot tell of samples that never came.
// - Times are the run's, in ms, the same clock for Feed and Tick.
// - Feed and Tick allocate nothing and touch no text once the engine is made: the transitions go
//   into a buffer of the engine's, valid until its next call.

#include "base/ValueRules.h"
#include "model/AlarmRule.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>
#include <span>
#include <vector>

namespace Zentrix {

// One channel's reading for the alarms: a number (in base units), an overload, or blank.
struct TAlarmInput
{
    enum Kind : unsigned char { Blank, Number, Overload };
    Kind kind = Blank;
    double value = 0; // the number; +1 or -1 for an overload's sign

    static TAlarmInput Of(double v) { return {std::isfinite(v) ? Number : Blank, std::isfinite(v) ? v : 0}; }
    static TAlarmInput OverloadOf(bool negative = false) { return {Overload, negative ? -1.0 : 1.0}; }
    // A judged reading: its number times factor (the unit's SI prefix), its overload, or blank
    // for a field that is no number.
    static TAlarmInput Of(const ValueJudge &v, double factor = 1);
    // The number where there is one (+-inf for an overload), for comparing with a limit.
    double Compared() const { return kind == Overload ? value * HUGE_VAL : value; }
};

// The value as an action tells it: the number, "OL" or "-OL", empty for blank.
QString AlarmValueText(const TAlarmInput &in);

struct TAlarmTransition
{
    int rule = 0; // index in the engine's rules
    bool raised = false;
    int channel = -1;  // index in the engine's channels; -1 for a run-wide watchdog
    TAlarmInput value; // the reading that raised or cleared it (blank for a watchdog's raise)
    qint64 timeMs = 0;
};

class TAlarms
{
public:
    // channels: the run's channel names, in the order Feed takes them. A rule whose channel is not
    // among them (not parsed against these) never raises.
    TAlarms(const QList<TAlarmRule> &rules, const QStringList &channels);

    const QList<TAlarmRule> &Rules() const { return m_rules; }
    const QStringList &Channels() const { return m_channels; }
    // The channel's name, empty for -1.
    QString ChannelName(int channel) const { return channel >= 0 ? m_channels.value(channel) : QString(); }
    bool Raised(int rule) const { return m_state[static_cast<size_t>(rule)].raised; }

    // A new run starting at nowMs: every alarm cleared without a word, the watchdogs counting.
    void Start(qint64 nowMs);
    // One sample: a reading per channel in the order of Channels() (missing ones are blank).
    std::span<const TAlarmTransition> Feed(qint64 timeMs, std::span<const TAlarmInput> inputs);
    // The watchdogs at nowMs.
    std::span<const TAlarmTransition> Tick(qint64 nowMs);

private:
    // The rule's numbers beside its state, so a sample reads one small record per rule.
    struct State
    {
        TAlarmCondition condition = TAlarmCondition::Above;
        double low = 0, high = 0, hyst = 0;
        int holdSamples = 0;
        qint64 holdMs = 0, silentMs = 0;
        int channel = -1; // -2: not among the run's channels
        bool raised = false;
        int count = 0;        // samples in a row meeting the condition
        qint64 since = -1;    // when the condition was first met in this row
        qint64 lastSeen = -1; // a watchdog's last reading; -1 before the first
    };
    void watch(size_t r, qint64 nowMs);
    void push(size_t r, bool raised, int channel, TAlarmInput value, qint64 timeMs);

    QList<TAlarmRule> m_rules;
    QStringList m_channels;
    std::vector<State> m_state;
    std::vector<TAlarmTransition> m_out;
};

} // namespace Zentrix
