#pragma once

// An alarm rule in one line, as the settings file keeps it (section ALARMS, A1=..., A2=...) and a
// dialog writes it:
//
//   [CHANNEL] CONDITION [hold N | hold TIME] [hyst H] [do ACTION,...] [run PROGRAM ARG...]
//
//   vin.main outside 4.75 5.25 hold 3s hyst 0.02
//   iin.main above 150m hold 5 do notify,mark
//   P overload do none run /usr/local/bin/cut-power --bench 2
//   silent 10s
//
// - CHANNEL is one of the run's channels: NAME.main .. NAME.sub3 of a bench meter, a computed
//   channel's bare name, main .. sub3 of a run of one meter. Names match exactly; the words match
//   without regard to case.
// - Conditions: above X (value > X), below X (value < X), outside LO HI (value < LO or > HI),
//   inside LO HI (LO <= value <= HI), overload (either sign). An overload counts as beyond every
//   limit on its side: +OL is above anything, -OL below.
// - silent TIME: no reading for that long. Without a channel, no sample at all (accepted or not);
//   with one, no number or overload on that channel (a bench meter gone quiet while the others go
//   on). It takes no hold and no hyst.
// - Numbers are plain with '.' (the settings file is the same in every locale), an exponent or one
//   SI prefix letter stuck on: 150m, 2.2k, 1e-3. Values are compared in base units, as the computed
//   channels give them, so a meter's range change does not move a limit.
// - hold N: N samples in a row; hold TIME: for that long (500ms, 3s, 1.5s, 2min). Without it the
//   first sample raises.
// - hyst H: once raised, the alarm clears only when the value is back on the good side by H.
// - do: notify, mark, event, mqtt, or none; without it all four. run: a program and its arguments,
//   everything to the end of the line, split as QProcess::splitCommand does and never by a shell.

#include <QString>
#include <QStringList>
#include <optional>

namespace Zentrix {

enum class TAlarmCondition { Above, Below, Outside, Inside, Overload, Silent };

enum TAlarmAction : unsigned {
    aaNotify = 1,
    aaMark = 2,
    aaEvent = 4,
    aaMqtt = 8,
    aaDefault = aaNotify | aaMark | aaEvent | aaMqtt,
};

struct TAlarmRule
{
    QString name;    // the settings key (A1); not part of the text
    QString channel; // empty for a watchdog over the whole run
    TAlarmCondition condition = TAlarmCondition::Above;
    // The good side ends here: above X has high = X, below X low = X, a band both.
    double low = 0;
    double high = 0;
    int holdSamples = 0; // 0 and 1 both raise at the first sample
    qint64 holdMs = 0;   // a hold in time instead of samples, when above 0
    double hyst = 0;
    qint64 silentMs = 0; // silent
    unsigned actions = aaDefault;
    QStringList command; // run: the program and its arguments; empty for none

    // The rule as its line again, in the words above (do only when not the default), for a
    // dialog to write; parsing it gives the same rule.
    QString ToText() const;

    bool operator==(const TAlarmRule &) const = default;
};

struct TAlarmRuleError
{
    int position = 0; // the character it stands at, from 1
    QString text;

    bool operator==(const TAlarmRuleError &) const = default;
};

// The rule a line says, checked against the run's channels; nothing, and why in error, when it
// does not parse. The name is left empty for the caller.
std::optional<TAlarmRule> ParseAlarmRule(const QString &text, const QStringList &channels,
                                         TAlarmRuleError *error = nullptr);
// The error as one sentence for a warning ("A1, character 10: ...").
QString DescribeAlarmRuleError(const QString &name, const TAlarmRuleError &e);

// A number as the rule's line writes it: the shortest text that reads back the same.
QString AlarmNumberText(double v);

// The channels of a run: main .. sub3 for one meter; NAME.main .. NAME.sub3 per bench meter, then
// the computed channels.
QStringList AlarmChannelsOfMeter();
QStringList AlarmChannelsOfBench(const QStringList &meters, const QStringList &computed);

} // namespace Zentrix
