// Alarm rules from their one-line texts and back, and the engine's raises and clears over
// sequences of samples: holds in samples and in time, hysteresis, bands, overloads, blanks and the
// watchdogs.
#include "model/Alarms.h"
#include "QtPrint.h"
#include "base/LocaleFormat.h"
#include "model/AlarmRule.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace Zentrix {
// gtest looks up PrintTo in the type's namespace to print a failing rule, which is shown here as
// its rule text.
void PrintTo(const TAlarmRule &r, std::ostream *os)
{
    *os << '"' << r.ToText().toStdString() << '"';
}
} // namespace Zentrix

namespace {

// Per the ChannelsOfARun test: vin.main to vin.sub3, iin.main to iin.sub3, then the computed P.
const QStringList kBench = AlarmChannelsOfBench({"vin", "iin"}, {"P"});

// For above the limit goes in high; for below it goes in low, as the table shows with 150m as (0,
// 0.15) and -2.5e-3 as (-0.0025, 0).
TAlarmRule ruleOf(const char *channel, TAlarmCondition c, double low, double high)
{
    TAlarmRule r;
    r.channel = QString::fromLatin1(channel);
    r.condition = c;
    r.low = low;
    r.high = high;
    return r;
}

struct GoodRule
{
    const char *text;
    QStringList channels;
    TAlarmRule rule;
    const char *canonical; // as ToText writes it back
};

TEST(AlarmRule, GoodRulesParseAndWriteBack)
{
    using C = TAlarmCondition;
    // Copies the base rule, applies the lambda to the copy and returns it, so each case writes
    // only the fields that differ from ruleOf's.
    auto with = [](TAlarmRule r, auto change) {
        change(r);
        return r;
    };
    // ToText writes one canonical form: prefixes are expanded (150m is 0.15), "+1" loses its sign,
    // 1.5s becomes 1500ms, hold comes before hyst, and "hold 0s" disappears. A hold number without
    // a unit counts samples.
    const GoodRule cases[] = {
        {"vin.main outside 4.75 5.25 hold 3s hyst 0.02", kBench,
         with(ruleOf("vin.main", C::Outside, 4.75, 5.25),
              [](TAlarmRule &r) {
                  r.holdMs = 3000;
                  r.hyst = 0.02;
              }),
         "vin.main outside 4.75 5.25 hold 3s hyst 0.02"},
        // An SI prefix on a limit; samples as the hold; two actions.
        {"iin.main above 150m hold 5 do notify,mark", kBench,
         with(ruleOf("iin.main", C::Above, 0, 0.15),
              [](TAlarmRule &r) {
                  r.holdSamples = 5;
                  r.actions = aaNotify | aaMark;
              }),
         "iin.main above 0.15 hold 5 do notify,mark"},
        // The words in any case, an exponent, ms, a blank after the comma of the actions.
        {"  vin.sub1 BELOW -2.5e-3   HOLD 500MS Do event, mqtt ", kBench,
         with(ruleOf("vin.sub1", C::Below, -0.0025, 0),
              [](TAlarmRule &r) {
                  r.holdMs = 500;
                  r.actions = aaEvent | aaMqtt;
              }),
         "vin.sub1 below -0.0025 hold 500ms do event,mqtt"},
        {"iin.sub2 inside -1 +1 hyst 0.1 hold 2min", kBench,
         with(ruleOf("iin.sub2", C::Inside, -1, 1),
              [](TAlarmRule &r) {
                  r.holdMs = 120000;
                  r.hyst = 0.1;
              }),
         "iin.sub2 inside -1 1 hold 2min hyst 0.1"},
        // A computed channel; a command alone, its arguments kept whole.
        {"P overload do none run /usr/local/bin/cut-power --bench 2", kBench,
         with(ruleOf("P", C::Overload, 0, 0),
              [](TAlarmRule &r) {
                  r.actions = 0;
                  r.command = QStringList{"/usr/local/bin/cut-power", "--bench", "2"};
              }),
         "P overload do none run /usr/local/bin/cut-power --bench 2"},
        // Blanks and quotes inside arguments go back quoted, as splitCommand reads them; the
        // default actions stay with a command.
        {R"(P above 2k run "/opt/my tools/alert" "say """hi"""" --x)", kBench,
         with(ruleOf("P", C::Above, 0, 2000),
              [](TAlarmRule &r) {
                  r.command = QStringList{"/opt/my tools/alert", R"(say "hi")", "--x"};
              }),
         R"(P above 2000 run "/opt/my tools/alert" "say """hi"""" --x)"},
        {"silent 10s", kBench, with(ruleOf("", C::Silent, 0, 0), [](TAlarmRule &r) { r.silentMs = 10000; }),
         "silent 10s"},
        {"vin.main silent 1.5s do notify", kBench,
         with(ruleOf("vin.main", C::Silent, 0, 0),
              [](TAlarmRule &r) {
                  r.silentMs = 1500;
                  r.actions = aaNotify;
              }),
         "vin.main silent 1500ms do notify"},
        // A run of one meter; a hold of nothing is no hold.
        {"sub3 overload hold 0s", AlarmChannelsOfMeter(), ruleOf("sub3", C::Overload, 0, 0), "sub3 overload"},
        {"main above 1e3 hold 1", AlarmChannelsOfMeter(),
         with(ruleOf("main", C::Above, 0, 1000), [](TAlarmRule &r) { r.holdSamples = 1; }),
         "main above 1000 hold 1"},
    };
    // Each text must parse to the expected rule and write back canonically, and the canonical text
    // must parse to the same rule again.
    for (const GoodRule &c : cases) {
        SCOPED_TRACE(c.text);
        TAlarmRuleError error;
        const auto rule = ParseAlarmRule(QString::fromUtf8(c.text), c.channels, &error);
        ASSERT_TRUE(rule) << error.position << ": " << error.text.toStdString();
        EXPECT_EQ(*rule, c.rule) << rule->ToText().toStdString();
        EXPECT_EQ(rule->ToText(), QString::fromUtf8(c.canonical));
        EXPECT_EQ(ParseAlarmRule(rule->ToText(), c.channels), rule);
    }
}

struct BadRule
{
    const char *text;
    int position;
    const char *words;
};

TEST(AlarmRule, BadRulesSayWhereAndWhy)
{
    const BadRule cases[] = {
        {"", 1, "the rule is empty"},
        {"   ", 1, "the rule is empty"},
        {"vin.mian above 5", 1, R"(there is no channel "vin.mian")"},
        {"VIN.MAIN above 5", 1, R"(there is no channel "VIN.MAIN")"},
        {"main above 5", 1, R"(there is no channel "main")"}, // a bench names its meter
        {"vin.main", 9, "a condition is missing: above, below, outside, inside, overload or silent"},
        {"vin.main abov 5", 10,
         R"("abov" is no condition: above, below, outside, inside, overload or silent)"},
        {"above 5", 1, "above needs a channel before it"},
        {"vin.main above", 15, "above needs a number"},
        {"vin.main inside 1", 18, "inside needs a number"},
        {"vin.main above 5V", 16, R"("5V" is not a number)"},
        {"vin.main above inf", 16, R"("inf" is not a number)"},
        {"vin.main above +-5", 16, R"("+-5" is not a number)"},
        {"vin.main above 4,75", 16, R"("4,75" is not a number)"},
        {"vin.main outside 5.25 4.75", 18, "the band is upside down: 5.25 is above 4.75"},
        {"vin.main inside 2k 1k", 17, "the band is upside down: 2000 is above 1000"},
        {"vin.main above 5 hold -3", 23, "hold cannot be negative"},
        {"vin.main above 5 hold -1s", 23, "hold cannot be negative"},
        {"vin.main above 5 hold 2.5", 23, R"("2.5" is no number of samples nor a time such as 3s)"},
        {"vin.main above 5 hold", 22, "hold needs a number of samples or a time such as 3s"},
        {"vin.main above 5 hold 3 hold 4", 25, "hold is given twice"},
        {"vin.main above 5 hyst -0.1", 23, "hyst cannot be negative"},
        {"vin.main outside 4 5 hyst 0.6", 27, "hyst 0.6 leaves no room to clear between 4 and 5"},
        {"silent", 7, "silent needs a time such as 10s"},
        {"silent 10", 8, R"("10" is no time such as 10s, 500ms or 2min)"},
        {"silent 0s", 8, "silent needs a time above 0"},
        {"silent 10s hold 3", 12, "silent takes no hold"},
        {"P overload hyst 1", 12, "overload takes no hyst"},
        {"P above 1 do notify,beep", 21, R"("beep" is no action: notify, mark, event, mqtt or none)"},
        {"P above 1 do none,mark", 14, "none stands alone"},
        {"P above 1 do", 13, "do needs actions: notify, mark, event, mqtt or none"},
        {"P above 1 do mark do event", 19, "do is given twice"},
        {"P above 1 run", 14, "run needs a program"},
        {"P above 1 loudly", 11, R"("loudly" is not understood here: hold, hyst, do or run)"},
    };
    for (const BadRule &c : cases) {
        SCOPED_TRACE(c.text);
        TAlarmRuleError error;
        EXPECT_FALSE(ParseAlarmRule(QString::fromUtf8(c.text), kBench, &error));
        EXPECT_EQ(error, (TAlarmRuleError{c.position, QString::fromUtf8(c.words)}))
            << error.position << ": " << error.text.toStdString();
    }
    // The description puts the alarm's name and the character number before the text.
    EXPECT_EQ(DescribeAlarmRuleError("A3", {10, "there is no channel \"x\""}),
              "Alarm A3, character 10: there is no channel \"x\"");
}

// Each meter contributes its four channels in order, main first, and the computed channels follow
// all of them.
TEST(AlarmRule, ChannelsOfARun)
{
    EXPECT_EQ(AlarmChannelsOfMeter(), (QStringList{"main", "sub1", "sub2", "sub3"}));
    EXPECT_EQ(AlarmChannelsOfBench({"vin", "iin"}, {"P", "eff"}),
              (QStringList{"vin.main", "vin.sub1", "vin.sub2", "vin.sub3", "iin.main", "iin.sub1", "iin.sub2",
                           "iin.sub3", "P", "eff"}));
}

// Of multiplies a number by the factor (1.244 * 1e-3). An overload carries +1 or -1 for its sign,
// and a blank carries 0. The separator is pinned to '.' so the fields judge the same under any
// locale, then reset.
TEST(AlarmInput, FromAJudgedReading)
{
    SetDecimalSeparator('.');
    const struct
    {
        const char *field;
        double factor;
        TAlarmInput::Kind kind;
        double value;
    } cases[] = {
        {"  1.244", 1e-3, TAlarmInput::Number, 0.001244},
        {"    O.L", 1, TAlarmInput::Overload, 1},
        {"     OL", 1, TAlarmInput::Overload, 1},
        {"    -OL", 1, TAlarmInput::Overload, -1},
        {"       ", 1, TAlarmInput::Blank, 0},
        {"  --.--", 1, TAlarmInput::Blank, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const TAlarmInput in = TAlarmInput::Of(JudgeValue(QString::fromLatin1(c.field)), c.factor);
        EXPECT_EQ(in.kind, c.kind);
        EXPECT_DOUBLE_EQ(in.value, c.value);
    }
    ResetDecimalSeparator();
    EXPECT_EQ(AlarmValueText(TAlarmInput::Of(5.31)), "5.31");
    EXPECT_EQ(AlarmValueText(TAlarmInput::OverloadOf(true)), "-OL");
    EXPECT_EQ(AlarmValueText(TAlarmInput::Of(std::nan(""))), "");
}

// A sequence of steps, each "T v v ..." (a sample at T ms, one value per channel: a number, OL, -OL
// or - for blank), "tick T" or "start T"; and the transitions expected, each "T An raised|cleared
// CHANNEL VALUE" with - for no channel or a blank value.
struct Sequence
{
    const char *what;
    QStringList rules;
    QStringList channels;
    QStringList steps;
    QStringList expected;
};

TAlarmInput inputOf(const QString &v)
{
    if (v == "-")
        return {};
    if (v == "OL" || v == "-OL")
        return TAlarmInput::OverloadOf(v.startsWith('-'));
    bool ok = false;
    const double d = v.toDouble(&ok);
    EXPECT_TRUE(ok) << v.toStdString();
    return TAlarmInput::Of(d);
}

// A rule that fails to parse becomes a default rule so that every later rule keeps its An number.
// A sample step may list fewer values than channels, as "400 5" does. After each transition
// Raised(rule) must already agree with it.
QStringList run(const Sequence &s)
{
    QList<TAlarmRule> rules;
    for (const QString &text : s.rules) {
        TAlarmRuleError error;
        const auto r = ParseAlarmRule(text, s.channels, &error);
        EXPECT_TRUE(r) << text.toStdString() << ": " << error.text.toStdString();
        rules << r.value_or(TAlarmRule{});
    }
    TAlarms alarms(rules, s.channels);
    QStringList seen;
    std::vector<TAlarmInput> inputs;
    for (const QString &step : s.steps) {
        const QStringList w = step.split(' ', Qt::SkipEmptyParts);
        std::span<const TAlarmTransition> out;
        // Start produces no transitions to collect, so the step ends here.
        if (w[0] == "start") {
            alarms.Start(w[1].toLongLong());
            continue;
        }
        if (w[0] == "tick") {
            out = alarms.Tick(w[1].toLongLong());
        } else {
            inputs.clear();
            for (qsizetype i = 1; i < w.size(); ++i)
                inputs.push_back(inputOf(w[i]));
            out = alarms.Feed(w[0].toLongLong(), inputs);
        }
        for (const TAlarmTransition &t : out) {
            const QString channel = alarms.ChannelName(t.channel);
            const QString value = AlarmValueText(t.value);
            seen << QStringLiteral("%1 A%2 %3 %4 %5")
                        .arg(t.timeMs)
                        .arg(t.rule + 1)
                        .arg(QString::fromLatin1(t.raised ? "raised" : "cleared"),
                             channel.isEmpty() ? QStringLiteral("-") : channel,
                             value.isEmpty() ? QStringLiteral("-") : value);
            EXPECT_EQ(alarms.Raised(t.rule), t.raised);
        }
    }
    return seen;
}

const QStringList kMeter = AlarmChannelsOfMeter();

// With "hold 1s", the first sample over at 100 starts the hold and 1000 breaks it. 1100 starts it
// again, so 2099 is short by 1 ms and 2100 raises. The later samples over produce nothing more,
// since an alarm is raised only once.
TEST(Alarms, RaiseAndClearOnceOverSequences)
{
    // With "above 5 hyst 0.1", the alarm raises above 5 but clears only at 4.9 or below: 4.95 and
    // 4.91 keep it, 4.85 clears it. With "below 1 hyst 0.5", 1.4 keeps the alarm and 1.5 = 1 + 0.5
    // clears it.
    const Sequence cases[] = {
        {"a crossing raises at the first sample over and clears at the first back; the limit itself is good",
         {"main above 5"},
         kMeter,
         {"0 4.9", "100 5.1", "200 5.2", "300 4.9", "400 5", "500 5.01"},
         {"100 A1 raised main 5.1", "300 A1 cleared main 4.9", "500 A1 raised main 5.01"}},
        {"a spike shorter than a hold of samples raises nothing",
         {"main above 5 hold 3"},
         kMeter,
         {"0 5.1", "100 5.1", "200 4.9", "300 5.1", "400 5.1", "500 5.1", "600 5.1", "700 4"},
         {"500 A1 raised main 5.1", "700 A1 cleared main 4"}},
        {"a spike shorter than a hold in time raises nothing; the hold counts from the first sample over",
         {"main above 5 hold 1s"},
         kMeter,
         {"0 4", "100 6", "900 6", "1000 4", "1100 6", "2000 6", "2099 6", "2100 6", "2200 6"},
         {"2100 A1 raised main 6"}},
        {"a blank neither raises nor clears, and starts a hold again, in samples or in time",
         {"main above 5 hold 3", "sub1 above 5 hold 1s"},
         kMeter,
         {"0 6 6", "100 6 -", "200 - 6", "300 6 6", "400 6 6", "500 6 6", "1100 6 6", "1200 - 6", "1300 - -",
          "1400 4 4"},
         {"500 A1 raised main 6", "1200 A2 raised sub1 6", "1400 A1 cleared main 4",
          "1400 A2 cleared sub1 4"}},
        {"a value flapping inside the hysteresis raises once and clears once",
         {"main above 5 hyst 0.1", "sub1 below 1 hyst 0.5"},
         kMeter,
         {"0 5.05 0.9", "100 4.95 1.1", "200 5.05 0.8", "300 4.91 1.4", "400 5.2 0.99", "500 4.85 1.5",
          "600 4.95 1.2"},
         {"0 A1 raised main 5.05", "0 A2 raised sub1 0.9", "500 A1 cleared main 4.85",
          "500 A2 cleared sub1 1.5"}},
        {"outside a band, with the hysteresis inside it at both ends",
         {"main outside 4.75 5.25 hyst 0.05"},
         kMeter,
         {"0 5", "100 5.3", "200 5.22", "300 5.26", "400 5.1", "500 4.7", "600 4.78", "700 4.85", "800 4.75",
          "900 5.25"},
         {"100 A1 raised main 5.3", "400 A1 cleared main 5.1", "500 A1 raised main 4.7",
          "700 A1 cleared main 4.85"}},
        {"inside a band, its ends included; the hysteresis outside it",
         {"main inside 1 2", "sub1 inside 1 2 hyst 0.5"},
         kMeter,
         {"0 0.5 0.5", "100 1 1.5", "200 2 2.3", "300 2.01 2.6", "400 0.99 1.2"},
         {"100 A1 raised main 1", "100 A2 raised sub1 1.5", "300 A1 cleared main 2.01",
          "300 A2 cleared sub1 2.6", "400 A2 raised sub1 1.2"}},
        {"an overload of either sign raises; a number clears; an overload is beyond every limit on its side",
         {"main overload", "main above 5", "main below 0"},
         kMeter,
         {"0 1", "100 OL", "200 -OL", "300 -", "400 3"},
         {"100 A1 raised main OL", "100 A2 raised main OL", "200 A2 cleared main -OL",
          "200 A3 raised main -OL", "400 A1 cleared main 3", "400 A3 cleared main 3"}},
        {"watchdogs: the run's hears every sample, a channel's only its readings, both through Tick too",
         {"silent 2s", "m2.main silent 2s"},
         AlarmChannelsOfBench({"m1", "m2"}, {}),
         {"start 0", "1000 1 - - - 1", "tick 2999", "2000 1 - - - -", "3000 1 - - - -", "tick 4999",
          "tick 5000", "tick 5200", "5500 1 - - - 2", "tick 7400", "tick 7500", "7600 1 - - - -"},
         {"3000 A2 raised m2.main -", "5000 A1 raised - -", "5500 A1 cleared - -",
          "5500 A2 cleared m2.main 2", "7500 A1 raised - -", "7500 A2 raised m2.main -",
          "7600 A1 cleared - -"}},
        {"a meter that never answers: the watchdogs count from Start",
         {"silent 2s", "main silent 3s"},
         kMeter,
         {"start 1000", "tick 2999", "tick 3000", "3500 -", "tick 3999", "tick 4000"},
         {"3000 A1 raised - -", "3500 A1 cleared - -", "4000 A2 raised main -"}},
        {"a watchdog without Start counts from the first Tick; Start clears every alarm without a word",
         {"silent 2s", "main above 5"},
         kMeter,
         {"tick 100", "tick 2099", "tick 2100", "tick 2200", "start 3000", "3500 7", "tick 5499",
          "tick 5500"},
         {"2100 A1 raised - -", "3500 A2 raised main 7", "5500 A1 raised - -"}},
        {"a computed channel after the meters' ones; missing readings are blank",
         {"P above 10 hold 2", "psu.sub1 below 0"},
         AlarmChannelsOfBench({"psu"}, {"P"}),
         {"0 5 1 - - 11", "100 5 1 - - 12", "200 5 -1 - - -", "300 5 1 - - 9", "400 5", "500 5 1 - - 11",
          "600 5 1 - - 11"},
         {"100 A1 raised P 12", "200 A2 raised psu.sub1 -1", "300 A1 cleared P 9",
          "300 A2 cleared psu.sub1 1", "600 A1 raised P 11"}},
    };
    // Watchdog trace: m2.main last reads at 1000, so its rule raises at the 3000 sample. The run's
    // watchdog last hears a sample at 3000 and raises at tick 5000. The 5500 sample clears both,
    // with m2's value 2, and both raise again at 7500. The 7600 sample clears only the run's,
    // since m2 stays blank.
    for (const Sequence &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c), c.expected);
    }
}

// Neither the value rule nor the silence rule on a channel the run does not have produces a
// transition, even after a tick 100 s later.
TEST(Alarms, ARuleOfAnotherRunsChannelNeverRaises)
{
    TAlarms alarms({ruleOf("gone.main", TAlarmCondition::Above, 0, 1),
                    ruleOf("gone.main", TAlarmCondition::Silent, 0, 0)},
                   AlarmChannelsOfMeter());
    const TAlarmInput in[] = {TAlarmInput::Of(5), TAlarmInput::Of(5), TAlarmInput::Of(5), TAlarmInput::Of(5)};
    alarms.Start(0);
    EXPECT_TRUE(alarms.Feed(0, in).empty());
    EXPECT_TRUE(alarms.Tick(100000).empty());
}

} // namespace
