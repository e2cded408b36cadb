/*
 * Tests the computed-channel set against a two-meter bench. Each test builds a spec with meters
 * "vin" and "iin" plus definitions parsed from "name=expression[unit]" texts, then constructs a
 * TComputedSet from it. Tick takes a time in milliseconds and each meter's four reading lines, and
 * returns one optional value per definition, in order. A definition may read the meters' channels
 * and any channel defined above it. integral, mean and slope keep state across ticks until Reset;
 * compile errors come from Errors() and the static Check, and LineOf writes a reading line that
 * BaseValueOf and JudgeValue read back.
 */
#include "meters/Computed.h"

#include "QtPrint.h"
#include "base/ValueRules.h"
#include "meters/SiValue.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Zentrix;

namespace {

// A reading line: code, value field right-aligned in 7, unit in 4.
QString L(const QString &field, const QString &unit = QStringLiteral("V"),
          const QString &code = QStringLiteral("DC"))
{
    // Builds a 13-character line: the two-character code, the value field padded on the left to 7
    // and the unit padded on the right to 4, so L("1.5") gives "DC" + "    1.5" + "V   ".
    return code + field.rightJustified(7) + unit.leftJustified(4);
}

// One meter's four lines in the order main, sub1, sub2, sub3, with only the main line filled; the
// empty sub lines read as a meter that did not answer.
std::array<QString, 4> Main(const QString &line)
{
    return {line, QString(), QString(), QString()};
}

// Meter 1 "vin", meter 2 "iin" on COM3, and the given computed channels.
TBenchSpec Bench(const QStringList &calcs)
{
    // The spec's first meter entry is named vin; a second one, index 2 on COM3, is appended as
    // iin, so channel names take the form vin.main or iin.sub2.
    TBenchSpec spec;
    spec.Meters[0].Name = QStringLiteral("vin");
    TBenchMeter iin;
    iin.Index = 2;
    iin.Name = QStringLiteral("iin");
    iin.Port = QStringLiteral("COM3");
    spec.Meters << iin;
    for (const QString &c : calcs) {
        QString error;
        // A definition that does not parse fails the test with its error text and is left out, so
        // the set only sees parsed ones.
        const std::optional<TCalcDef> d = ParseCalcOption(c, &error);
        EXPECT_TRUE(d) << error.toStdString();
        if (d)
            spec.Calcs << *d;
    }
    return spec;
}

using Values = QList<std::optional<double>>;

// Presence must match per channel before values are compared. The tolerance is 1e-9 times the
// expected magnitude, but never below 1e-9: an expected 1000 allows 1e-6.
void ExpectValues(const Values &got, const Values &want, const std::string &where)
{
    ASSERT_EQ(got.size(), want.size()) << where;
    for (qsizetype i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].has_value(), want[i].has_value()) << where << ", channel " << i;
        if (want[i]) {
            EXPECT_NEAR(*got[i], *want[i], 1e-9 * std::max(1.0, std::abs(*want[i])))
                << where << ", channel " << i;
        }
    }
}

} // namespace

// Readings are scaled to base units before the product, so a range switch does not make it jump by
// 1000. 999.9 mV is 0.9999 V, times 2 A gives 1.9998. In the third tick 2000 mA is 2 and 0.5 kA is
// 500, giving 1000; the units' kinds are not compared.
TEST(ComputedChannels, ARangeChangeOfAMeterKeepsTheProductContinuous)
{
    TComputedSet set(Bench({QStringLiteral("P=vin.main*iin.main[W]")}));
    ASSERT_TRUE(set.Ok(0));
    ExpectValues(set.Tick(0, {Main(L("999.9", "mV")), Main(L("2.000", "A"))}), {1.9998}, "999.9mV");
    ExpectValues(set.Tick(1000, {Main(L("1.000", "V")), Main(L("2.000", "A"))}), {2.0}, "1.000V");
    ExpectValues(set.Tick(2000, {Main(L("2000", "mA")), Main(L("0.5", "kA"))}), {1000.0}, "mA and kA");
}

// The third argument to Tick gives each meter's four full-precision numbers in the line's own
// unit, with NaN for none. 706.67123 mV is 0.70667123, and times 2 A that gives 1.41334246 instead
// of the line's 1.413342.
TEST(ComputedChannels, FullNumbersOfAMeterCountInTheirLinesUnit)
{
    TComputedSet set(Bench({QStringLiteral("P=vin.main*iin.main[W]")}));
    const double none = std::nan("");
    // vin's line holds 706.671 mV, its reading 706.67123 mV; iin has no more than its line.
    ExpectValues(set.Tick(0, {Main(L("706.671", "mV")), Main(L("2.000", "A"))},
                          {{706.67123, none, none, none}, {none, none, none, none}}),
                 {1.41334246}, "full mV");
    // An overload stays blank whatever the full number says.
    ExpectValues(set.Tick(1000, {Main(L("OL", "mV")), Main(L("2.000", "A"))}, {{706.0, none, none, none}}),
                 {std::nullopt}, "OL");
}

// The array index picks the channel: vin.sub3 is the fourth line (4), iin.sub1 the second (20). d
// = iin.sub2 - a = 30 - 1 = 29. With iin absent from the second tick, c and d are blank while a
// and b stay.
TEST(ComputedChannels, EveryChannelOfEveryMeterIsReadInItsPlace)
{
    TComputedSet set(Bench({QStringLiteral("a=vin.main"), QStringLiteral("b=vin.sub3"),
                            QStringLiteral("c=iin.sub1"), QStringLiteral("d=iin.sub2 - a")}));
    const std::array<QString, 4> vin{L("1"), L("2"), L("3"), L("4")};
    const std::array<QString, 4> iin{L("10"), L("20"), L("30"), L("40")};
    ExpectValues(set.Tick(0, {vin, iin}), {1.0, 4.0, 20.0, 29.0}, "four channels");
    // A meter missing from the tick (it did not answer) is blank, not zero.
    ExpectValues(set.Tick(1000, {vin}), {1.0, 4.0, std::nullopt, std::nullopt}, "meter 2 silent");
}

// Each case gets a fresh set. "fixed" multiplies iin by zero, so it stays 5 in every case: a blank
// vin blanks only the channels that read it.
TEST(ComputedChannels, AnInputThatIsNotANumberMakesTheValueBlank)
{
    const struct
    {
        QString line;
        std::optional<double> want;
    } cases[] = {
        {L("1.5"), 3.0},
        {L("OL"), std::nullopt},
        {L("-OL"), std::nullopt},
        {L(" O.L"), std::nullopt},
        {L(""), std::nullopt},     // a blank value field
        {QString(), std::nullopt}, // the meter did not answer
        {L("----"), std::nullopt}, // not a number
        {L("1.2.3"), std::nullopt},
    };
    for (const auto &c : cases) {
        TComputedSet set(Bench({QStringLiteral("twice=2*vin.main"), QStringLiteral("fixed=5+0*iin.main")}));
        ExpectValues(set.Tick(0, {Main(c.line), Main(L("1"))}), {c.want, 5.0}, c.line.toStdString());
    }
}

// With vin 2 and iin 0 these give +inf, +inf, -inf, NaN (square root of -2), -inf (ln 0) and NaN.
// Every one compiles, so Ok holds, but each value is blank.
TEST(ComputedChannels, AResultThatIsNotFiniteIsBlank)
{
    const char *exprs[] = {"vin.main/iin.main", "1/0",          "-1/iin.main",
                           "sqrt(-vin.main)",   "ln(iin.main)", "0/0"};
    for (const char *e : exprs) {
        TComputedSet set(Bench({QStringLiteral("x=") + e}));
        ASSERT_TRUE(set.Ok(0)) << e;
        ExpectValues(set.Tick(0, {Main(L("2")), Main(L("0", "A"))}), {std::nullopt}, e);
    }
}

// Trace of E: 0 at the first sample; (1+3)/2 * 1 s = 2; then 3 * 0.5 s adds 1.5, giving 3.5. The
// OL at 2500 is blank. The sample at 3500 has no valid sample before it, so E restarts from there
// at 3.5. Then 5 V * 2 s adds 10, giving 13.5, with 5000 mV already read as 5. E integrates the
// computed P, and Eh integrates vin.main directly and divides by 3600.
TEST(ComputedChannels, TheIntegralIsATrapezoidPerSecondThatABlankBreaks)
{
    TComputedSet set(Bench({QStringLiteral("P=vin.main"), QStringLiteral("E=integral(P)"),
                            QStringLiteral("Eh=integral(vin.main)/3600[Wh]")}));
    const struct
    {
        qint64 ms;
        QString v;
        std::optional<double> e;
    } ticks[] = {
        {0, L("1"), 0.0},
        {1000, L("3"), 2.0}, // (1+3)/2 * 1 s
        {1500, L("3"), 3.5}, // 3 * 0.5 s
        {2500, L("OL"), std::nullopt},
        {3500, L("5"), 3.5},           // no area over the gap: it starts again here
        {5500, L("5000", "mV"), 13.5}, // 5 * 2 s, in base units
        {6500, QString(), std::nullopt},
        {7500, L("1"), 13.5},
    };
    for (const auto &t : ticks) {
        const Values v = set.Tick(t.ms, {Main(t.v), Main(L("0"))});
        // Only E and Eh are checked; each is wrapped as a one-element list for ExpectValues.
        ExpectValues({v[1]}, {t.e}, "E at " + std::to_string(t.ms));
        ExpectValues({v[2]}, {t.e ? std::optional<double>(*t.e / 3600) : std::nullopt},
                     "Eh at " + std::to_string(t.ms));
    }
    // Reset drops the sum and the last sample: 0 at the next tick, then 7 * 2 s = 14.
    set.Reset();
    ExpectValues({set.Tick(0, {Main(L("7")), Main(L("0"))})[1]}, {0.0}, "after Reset");
    ExpectValues({set.Tick(2000, {Main(L("7")), Main(L("0"))})[1]}, {14.0}, "after Reset");
}

// Both functions use a window of the last 3 valid samples; an OL sample is skipped and gives blank
// results at its own tick. slope first has a value with 2 samples, (0 s, 0) and (1 s, 2), giving
// 2. mean first has one with 3: (0+2+4)/3 = 2. At 3000 ms the window is 2, 4, 10: mean 16/3, slope
// (10-2)/(3-1) = 4. both stays blank while m is blank.
TEST(ComputedChannels, MeanAndSlopeWaitForTheirSamplesAndSkipBlanks)
{
    TComputedSet set(Bench({QStringLiteral("m=mean(vin.main, 3)"), QStringLiteral("s=slope(vin.main,3)"),
                            QStringLiteral("both=m+s+iin.main")}));
    ASSERT_TRUE(set.Ok(0) && set.Ok(1) && set.Ok(2));
    const struct
    {
        qint64 ms;
        QString v;
        std::optional<double> mean, slope, both;
    } ticks[] = {
        {0, L("0"), std::nullopt, std::nullopt, std::nullopt}, // slope needs 2, mean 3
        {1000, L("2"), std::nullopt, 2.0, std::nullopt},
        {1500, L("OL"), std::nullopt, std::nullopt, std::nullopt},
        {2000, L("4"), 2.0, 2.0, 4.0},
        // The window now holds (1 s, 2), (2 s, 4), (3 s, 10): the oldest sample is gone.
        {3000, L("10"), 16.0 / 3, 4.0, 16.0 / 3 + 4.0},
    };
    for (const auto &t : ticks)
        ExpectValues(set.Tick(t.ms, {Main(t.v), Main(L("0"))}), {t.mean, t.slope, t.both},
                     "at " + std::to_string(t.ms));
    set.Reset();
    ExpectValues(set.Tick(0, {Main(L("1")), Main(L("0"))}), {std::nullopt, std::nullopt, std::nullopt},
                 "after Reset");
}

// Two samples at the same millisecond span no time, so the slope is blank rather than a division
// by zero. At 2000 the window of 2 is (1 s, 2) and (2 s, 4), giving 2.
TEST(ComputedChannels, ASlopeOverOneInstantIsBlank)
{
    TComputedSet set(Bench({QStringLiteral("s=slope(vin.main, 2)")}));
    set.Tick(1000, {Main(L("1"))});
    ExpectValues(set.Tick(1000, {Main(L("2"))}), {std::nullopt}, "two samples at one time");
    ExpectValues(set.Tick(2000, {Main(L("4"))}), {2.0}, "one second later");
}

// Errors() holds one entry per definition. The misspelt b fails but keeps index 1, so c = a*2 =
// (1+1)*2 = 4 stays at index 2. d compiles against the blank b. Ok(4) is past the last definition
// and reports false.
TEST(ComputedChannels, ADefinitionThatFailsKeepsItsPlaceAndIsBlank)
{
    TComputedSet set(Bench({QStringLiteral("a=vin.main+1"), QStringLiteral("b=vin.mian"),
                            QStringLiteral("c=a*2"), QStringLiteral("d=b+1")}));
    ASSERT_EQ(set.Errors().size(), 4);
    EXPECT_TRUE(set.Ok(0));
    EXPECT_FALSE(set.Ok(1));
    EXPECT_TRUE(set.Ok(2));
    EXPECT_TRUE(set.Ok(3)); // it compiles; it reads a channel that is always blank
    EXPECT_FALSE(set.Ok(4));
    ExpectValues(set.Tick(0, {Main(L("1"))}), {2.0, std::nullopt, 4.0, std::nullopt}, "tick");
}

// Each case puts "self" between "first" and "later", so referring to self or later tests order.
// Positions are 0-based offsets into the expression, or -1 when no single place is at fault. For
// example, in "integral(vin.main, 3)" the 3 sits at offset 19.
TEST(ComputedChannels, CompileErrorsSayWhatAndWhere)
{
    const struct
    {
        const char *expr;
        int position;
        const char *text;
    } cases[] = {
        {"vin.mian*2", 0, "Unknown channel \"vin.mian\"."},
        {"2*vin", 2, "a meter's channels are vin.main, vin.sub1"},
        {"1 + later", 4, "Channel \"later\" is not defined before this one"},
        {"self*2", 0, "Channel \"self\" is not defined before this one"},
        {"integral(vin.main*2)", 9,
         "integral() works over a channel, and \"vin.main*2\" is not a channel name"},
        {"integral(sqrt(vin.main))", 0, "integral() takes the name of one channel"},
        {"integral(vin.main, 3)", 19, "integral() takes the name of one channel"},
        {"mean(vin.main)", 0, "mean() takes the name of a channel and a count"},
        {"mean(vin.main, 1)", 15, "must be a whole number from 2 to 100000, not \"1\""},
        {"slope(vin.main, 2.5)", 16, "not \"2.5\""},
        {"slope(vin.main, iin.main)", 16, "not \"iin.main\""},
        {"mean(vin.main, 1000000)", 15, "not \"1000000\""},
        {"1 + slope(nope.main, 4)", 10, "Unknown channel \"nope.main\"."},
        {"mean(later, 3)", 5, "Channel \"later\" is not defined before this one"},
        {"foo(vin.main)", 0, "Unknown function \"foo\"."},
        {"vin.main = 3", 9, "cannot assign"},
        {"vin.main, 2", -1, "An expression gives one value"},
        {"   ", -1, "The expression is empty."},
        {"vin.main * \u00B5", 11, "The character \"\u00B5\" cannot stand in an expression."},
    };
    const TBenchSpec base = Bench({QStringLiteral("first=vin.main")});
    for (const auto &c : cases) {
        TBenchSpec spec = base;
        // Check, run on the whole spec for the definition at index 1, must report the same
        // position and text as the compiled set.
        spec.Calcs << TCalcDef{QStringLiteral("self"), QString::fromUtf8(c.expr), QString()}
                   << TCalcDef{QStringLiteral("later"), QStringLiteral("1"), QString()};
        TComputedSet set(spec);
        ASSERT_EQ(set.Errors().size(), 3) << c.expr;
        ASSERT_TRUE(set.Errors()[1].has_value()) << c.expr;
        EXPECT_EQ(set.Errors()[1]->position, c.position) << c.expr;
        EXPECT_TRUE(set.Errors()[1]->text.contains(QString::fromUtf8(c.text)))
            << c.expr << ": " << set.Errors()[1]->text.toStdString();
        EXPECT_TRUE(set.Ok(0) && set.Ok(2)) << c.expr;
        // The dialog's check says the same.
        const std::optional<TCalcError> alone = TComputedSet::Check(spec, spec.Calcs[1]);
        ASSERT_TRUE(alone.has_value()) << c.expr;
        EXPECT_EQ(alone->position, c.position) << c.expr;
        EXPECT_EQ(alone->text, set.Errors()[1]->text) << c.expr;
    }
}

// "vin.main + * 2" has its '*' at offset 11. DescribeCalcError prefixes a 1-based "At character N:
// ", and the error text must carry no position of its own.
TEST(ComputedChannels, AParseErrorAfterAFunctionPointsIntoTheTextAsWritten)
{
    // The functions are rewritten before muparser sees the text: its positions must be mapped back.
    const struct
    {
        const char *expr;
        int position;
    } cases[] = {
        {"vin.main + * 2", 11},
        {"integral(vin.main) + * 2", 21},
        {"mean(vin.main, 10) + slope(vin.main, 3) + ) ", 42},
        {"sin(vin.main", 12},
    };
    for (const auto &c : cases) {
        const std::optional<TCalcError> e = TComputedSet::Check(
            Bench({}), TCalcDef{QStringLiteral("x"), QString::fromUtf8(c.expr), QString()});
        ASSERT_TRUE(e.has_value()) << c.expr;
        EXPECT_EQ(e->position, c.position) << c.expr << ": " << e->text.toStdString();
        EXPECT_FALSE(e->text.contains(QStringLiteral("position"))) << e->text.toStdString();
        EXPECT_TRUE(
            DescribeCalcError(*e).startsWith(QStringLiteral("At character %1: ").arg(c.position + 1)));
    }
}

// Check of a definition named like an existing one sees only the channels above it: b may read a
// but not c, and a may read nothing computed. Check returns an error, so EXPECT_FALSE means it
// passed. A name not in the spec counts as a new channel after them all, but it still cannot read
// itself.
TEST(ComputedChannels, TheCheckSeesOnlyTheChannelsAboveTheOneChecked)
{
    const TBenchSpec spec = Bench({QStringLiteral("a=1"), QStringLiteral("b=a+1"), QStringLiteral("c=b+1")});
    EXPECT_FALSE(TComputedSet::Check(spec, TCalcDef{QStringLiteral("b"), QStringLiteral("a*2"), QString()}));
    EXPECT_TRUE(TComputedSet::Check(spec, TCalcDef{QStringLiteral("b"), QStringLiteral("c*2"), QString()}));
    EXPECT_TRUE(TComputedSet::Check(spec, TCalcDef{QStringLiteral("a"), QStringLiteral("b"), QString()}));
    // A new channel comes after them all.
    EXPECT_FALSE(TComputedSet::Check(
        spec, TCalcDef{QStringLiteral("n"), QStringLiteral("a+b+c+iin.sub3"), QString()}));
    EXPECT_TRUE(TComputedSet::Check(spec, TCalcDef{QStringLiteral("n"), QStringLiteral("n+1"), QString()}));
}

// max(3, -2) + min(1, 2) + sqrt(16) + 100 = 3 + 1 + 4 + 100 = 108, and 0 + 8 + abs(2) = 10.
TEST(ComputedChannels, MuparsersOwnFunctionsAndOperatorsWork)
{
    TComputedSet set(
        Bench({QStringLiteral("r=max(vin.main, iin.main) + min(1, 2) + sqrt(16) + (vin.main > 1 ? 100 : 0)"),
               QStringLiteral("p=_pi*0 + 2^3 + abs(-iin.main)")}));
    ASSERT_TRUE(set.Ok(0) && set.Ok(1));
    ExpectValues(set.Tick(0, {Main(L("3")), Main(L("-2"))}), {108.0, 10.0}, "tick");
}

// The 7-character field holds as many decimals as fit after rounding: 1.244 becomes "1.24400" and
// -1234.5678 becomes "-1234.6". A value that rounds to 8 characters becomes OL or -OL,
// right-aligned. A rounded zero carries no sign, no value leaves the field blank, and the unit is
// cut to 4. Every case here is 13 characters long.
TEST(ComputedChannelLine, TheValueFitsSevenCharactersOrIsAnOverload)
{
    const struct
    {
        std::optional<double> value;
        const char *unit;
        const char *line;
    } cases[] = {
        {1.244, "V", "CC1.24400V   "},     {0.001244, "V", "CC0.00124V   "},
        {12500, "Ohm", "CC12500.0Ohm "},   {-1234.5678, "W", "CC-1234.6W   "},
        {0.9999996, "V", "CC1.00000V   "}, // the rounding adds a digit before the point
        {999999.96, "V", "CC1000000V   "}, {9999999.4, "V", "CC9999999V   "},
        {9999999.6, "V", "CC     OLV   "}, {-9999999.6, "V", "CC    -OLV   "},
        {1e300, "V", "CC     OLV   "},     {-999999.4, "V", "CC-999999V   "},
        {-999999.6, "V", "CC    -OLV   "}, // "-1000000" is eight characters
        {-0.000001, "A", "CC0.00000A   "}, // no sign on a zero
        {0, "", "CC0.00000    "},          {std::nullopt, "Wh", "CC       Wh  "},
        {42, "kWh/d", "CC42.0000kWh/"},
    };
    for (const auto &c : cases) {
        const QString line = TComputedSet::LineOf(c.value, QString::fromUtf8(c.unit));
        EXPECT_EQ(line, QString::fromUtf8(c.line)) << (c.value ? *c.value : -1.0);
        EXPECT_EQ(line.size(), 13);
    }
}

// Reading a line back must land within half of the last printed digit, measured relatively plus
// 0.5e-5 absolute. mid(2, 7) takes the value field alone, which JudgeValue classifies as overload,
// negative overload or blank.
TEST(ComputedChannelLine, TheLineReadsBackAsItsValue)
{
    for (double v : {3.14159265, -0.5, 123456.7, 0.000049, -42.0, 7654321.0}) {
        const std::optional<TBaseValue> back = BaseValueOf(TComputedSet::LineOf(v, QStringLiteral("V")));
        ASSERT_TRUE(back) << v;
        EXPECT_NEAR(back->value, v, 0.5e-5 * std::max(1.0, std::abs(v)) + 0.5e-5) << v;
    }
    const ValueJudge over =
        JudgeValue(QStringView(TComputedSet::LineOf(1e12, QStringLiteral("V"))).mid(2, 7));
    EXPECT_EQ(over.cls, vcOverload);
    const ValueJudge under =
        JudgeValue(QStringView(TComputedSet::LineOf(-1e12, QStringLiteral("V"))).mid(2, 7));
    EXPECT_EQ(under.cls, vcNegOverload);
    EXPECT_TRUE(
        JudgeValue(QStringView(TComputedSet::LineOf(std::nullopt, QStringLiteral("V"))).mid(2, 7)).blank);
}
