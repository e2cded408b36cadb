#include "base/Sample.h"
#include "model/RunStatistics.h"

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace Zentrix;

namespace {

constexpr qint64 kT0 = 1717171717000; // epoch ms: a run in 2024
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

StatSample Num(qint64 ms, double v)
{
    return {ms, StatKind::Number, v};
}
// Overloads and blanks carry a wild number, so that one taken into a figure shows.
StatSample Over(qint64 ms)
{
    return {ms, StatKind::Overload, 1e300};
}
StatSample Blank(qint64 ms)
{
    return {ms, StatKind::Blank, -1e300};
}

// A channel and the rows its caller holds.
struct Series
{
    std::vector<StatSample> rows;
    ChannelStatistics stats;

    explicit Series(size_t levels = ChannelStatistics::kMaxLevels) : stats(levels) {}

    void Append(const StatSample &s)
    {
        rows.push_back(s);
        stats.Append(s);
    }
    ChannelStatistics::Reader Reader() const
    {
        return [this](size_t i) { return rows.at(i); };
    }
    StatFigures Range(size_t from, size_t to) const { return stats.Range(from, to, Reader()); }
};

// The figures of rows [from, to) the long way: two passes in long double.
struct Brute
{
    size_t numbers = 0, overloads = 0, blanks = 0;
    long double mean = 0, m2 = 0, stt = 0, ctx = 0;
    std::optional<size_t> minAt, maxAt, firstAt, lastAt;
};

Brute BruteForce(const std::vector<StatSample> &rows, size_t from, size_t to)
{
    Brute b;
    long double sx = 0, st = 0;
    for (size_t i = from; i < to; ++i) {
        const StatSample &s = rows[i];
        if (s.Kind == StatKind::Overload) {
            ++b.overloads;
        } else if (s.Kind == StatKind::Blank || !std::isfinite(s.Value)) {
            ++b.blanks;
        } else {
            ++b.numbers;
            sx += s.Value;
            st += static_cast<long double>(s.Ms - rows[0].Ms);
            if (!b.firstAt)
                b.firstAt = b.minAt = b.maxAt = i;
            if (s.Value < rows[*b.minAt].Value)
                b.minAt = i;
            if (s.Value > rows[*b.maxAt].Value)
                b.maxAt = i;
            b.lastAt = i;
        }
    }
    if (b.numbers == 0)
        return b;
    b.mean = sx / b.numbers;
    const long double tmean = st / b.numbers;
    for (size_t i = from; i < to; ++i) {
        const StatSample &s = rows[i];
        if (s.Kind != StatKind::Number || !std::isfinite(s.Value))
            continue;
        const long double dx = s.Value - b.mean, dt = static_cast<long double>(s.Ms - rows[0].Ms) - tmean;
        b.m2 += dx * dx;
        b.stt += dt * dt;
        b.ctx += dx * dt;
    }
    return b;
}

void ExpectPoint(const std::optional<StatPoint> &p, const std::optional<size_t> &at,
                 const std::vector<StatSample> &rows, const char *what)
{
    ASSERT_EQ(p.has_value(), at.has_value()) << what;
    if (!p)
        return;
    EXPECT_EQ(p->Index, *at) << what;
    EXPECT_EQ(p->Value, rows[*at].Value) << what;
    EXPECT_EQ(p->Ms, rows[*at].Ms) << what;
}

// Data in doubles cannot give a spread more digits than the level leaves it: a spread of 1 mV at
// 10 V keeps four fewer. So the spread and the slope are held to rel of (spread + level), the
// slope through the spread of the times; the mean to rel of itself.
void ExpectMatches(const StatFigures &f, const Brute &b, const std::vector<StatSample> &rows, double rel)
{
    EXPECT_EQ(f.Numbers, b.numbers);
    EXPECT_EQ(f.Overloads, b.overloads);
    EXPECT_EQ(f.Blanks, b.blanks);
    ASSERT_EQ(f.Mean.has_value(), b.numbers > 0);
    ExpectPoint(f.Min, b.minAt, rows, "min");
    ExpectPoint(f.Max, b.maxAt, rows, "max");
    ExpectPoint(f.First, b.firstAt, rows, "first");
    ExpectPoint(f.Last, b.lastAt, rows, "last");
    if (b.numbers == 0)
        return;
    const double mean = static_cast<double>(b.mean);
    EXPECT_NEAR(*f.Mean, mean, rel * std::abs(mean));
    const double sd = static_cast<double>(std::sqrt(b.m2 / b.numbers));
    const double spread = rel * (sd + std::abs(mean));
    EXPECT_NEAR(*f.StdDev, sd, spread);
    ASSERT_EQ(f.SampleStdDev.has_value(), b.numbers > 1);
    if (b.numbers > 1) {
        EXPECT_NEAR(*f.SampleStdDev, static_cast<double>(std::sqrt(b.m2 / (b.numbers - 1))), spread * 2);
    }
    ASSERT_EQ(f.SlopePerHour.has_value(), b.numbers > 1 && b.stt > 0);
    if (f.SlopePerHour) {
        const double perTime = static_cast<double>(std::sqrt(b.numbers / b.stt)) * 3.6e6;
        EXPECT_NEAR(*f.SlopePerHour, static_cast<double>(b.ctx / b.stt * 3.6e6L), spread * perTime);
    }
}

// Cases worked out by hand: each a series, a stretch of it, and its figures. A point is an index
// (its value and time are the row's).
struct Expected
{
    size_t numbers, overloads, blanks;
    std::optional<double> mean, sd, sampleSd, slope;
    std::optional<size_t> minAt, maxAt, firstAt, lastAt;
};

// A series: its length and its row at an index.
struct Rows
{
    size_t size;
    std::function<StatSample(size_t)> row;
};

struct Case
{
    const char *name;
    Rows rows;
    size_t from, to;
    Expected want;
};

double RampSd(double step, double n)
{
    return step * std::sqrt((n * n - 1) / 12);
}
double RampSampleSd(double step, double n)
{
    return step * std::sqrt(n * (n + 1) / 12);
}

StatSample ConstantRow(size_t i)
{
    return Num(kT0 + 100 * static_cast<qint64>(i), 10.1);
}
StatSample RampRow(size_t i)
{
    return Num(kT0 + 250 * static_cast<qint64>(i), 0.25 * static_cast<double>(i));
}
StatSample FallingRow(size_t i)
{
    return Num(kT0 + 1000 * static_cast<qint64>(i), -0.5 * static_cast<double>(i));
}
// Per five samples, at one time: an overload, then a NaN (a blank) or a blank, then 2, 3, 4.
StatSample MixedRow(size_t i)
{
    const qint64 ms = kT0 + 1000 * static_cast<qint64>(i / 5);
    switch (i % 10) {
    case 0:
    case 5:
        return Over(ms);
    case 1:
        return Num(ms, kNaN);
    case 6:
        return Blank(ms);
    default:
        return Num(ms, static_cast<double>(i % 5));
    }
}
// Numbers around a stretch of blanks [1000, 4000) with overloads in [2000, 2500).
StatSample GapRow(size_t i)
{
    const qint64 ms = kT0 + 100 * static_cast<qint64>(i);
    if (i >= 2000 && i < 2500)
        return Over(ms);
    return i >= 1000 && i < 4000 ? Blank(ms) : Num(ms, 1.0 + static_cast<double>(i % 3));
}
StatSample AlternateRow(size_t i)
{
    return Num(kT0, static_cast<double>(i % 2));
}

const std::vector<Case> &Cases()
{
    const Rows constant{5000, ConstantRow}, ramp{3000, RampRow}, falling{1000, FallingRow};
    const Rows mixed{4000, MixedRow}, gap{5000, GapRow}, oneTime{200, AlternateRow};
    const Rows one{1, [](size_t) { return Num(kT0, 7.5); }};
    const std::optional<double> none;
    // Spreads (population, sample) of the ramps and of the mixed series' stretches; of two values
    // 1 apart; of 0 and 1 alternating (sample).
    const double ramp1 = RampSd(0.25, 3000), ramp1s = RampSampleSd(0.25, 3000);
    const double ramp2 = RampSd(0.25, 2800), ramp2s = RampSampleSd(0.25, 2800);
    const double fall = RampSd(0.5, 935), falls = RampSampleSd(0.5, 935);
    const double mixed1s = std::sqrt(2.0 / 3 * 2400 / 2399), mixed2s = std::sqrt(2.0 / 3 * 1920 / 1919);
    const double rampMean = 0.25 * 2999 / 2, third = std::sqrt(2.0 / 3), two = std::sqrt(0.5);
    const double alt = std::sqrt(50.0 / 199);
    // name, rows, [from, to): numbers, overloads, blanks; mean, stddev, sample stddev, slope per
    // hour; indices of min, max, first, last.
    static const std::vector<Case> cases = {
        {"constant", constant, 0, 5000, {5000, 0, 0, 10.1, 0, 0, 0, 0, 0, 0, 4999}},
        {"constant, ragged", constant, 37, 4001, {3964, 0, 0, 10.1, 0, 0, 0, 37, 37, 37, 4000}},
        {"ramp", ramp, 0, 3000, {3000, 0, 0, rampMean, ramp1, ramp1s, 3600, 0, 2999, 0, 2999}},
        {"ramp, ragged", ramp, 100, 2900, {2800, 0, 0, rampMean, ramp2, ramp2s, 3600, 100, 2899, 100, 2899}},
        {"falling, ragged", falling, 65, 1000, {935, 0, 0, -266, fall, falls, -1800, 999, 65, 65, 999}},
        {"mixed", mixed, 0, 4000, {2400, 800, 800, 3, third, mixed1s, 0, 2, 4, 2, 3999}},
        // Overloads and blanks counted apart; 640 times of five samples each in the ragged stretch.
        {"mixed, ragged", mixed, 105, 3305, {1920, 640, 640, 3, third, mixed2s, 0, 107, 109, 107, 3304}},
        {"one sample", one, 0, 1, {1, 0, 0, 7.5, 0, none, none, 0, 0, 0, 0}},
        {"all at one time", oneTime, 0, 200, {200, 0, 0, 0.5, 0.5, alt, none, 0, 1, 0, 199}},
        {"inside a stretch of blanks", gap, 1100, 1900, {0, 0, 800, none, none, none, none, {}, {}, {}, {}}},
        {"blanks and overloads", gap, 1001, 3999, {0, 500, 2498, none, none, none, none, {}, {}, {}, {}}},
        // Two numbers across the blanks: 999 % 3 = 0 and 4000 % 3 = 1, the values 1 and 2, 300.1 s apart.
        {"across blanks", gap, 999, 4001, {2, 500, 2500, 1.5, 0.5, two, 3600 / 300.1, 999, 4000, 999, 4000}},
        {"empty at the end", gap, 5000, 5000, {0, 0, 0, none, none, none, none, {}, {}, {}, {}}},
        // 4998 % 3 = 0, 4999 % 3 = 1
        {"past the end, clamped", gap, 4998, 99999, {2, 0, 0, 1.5, 0.5, two, 36000, 4998, 4999, 4998, 4999}},
    };
    return cases;
}

void ExpectNear(const std::optional<double> &got, const std::optional<double> &want, const char *what,
                const char *name)
{
    ASSERT_EQ(got.has_value(), want.has_value()) << name << ": " << what;
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-11 * std::max(1.0, std::abs(*want))) << name << ": " << what;
    }
}

void ExpectCase(const StatFigures &f, const Case &c, const std::vector<StatSample> &rows, const char *how)
{
    SCOPED_TRACE(std::string(c.name) + ", " + how);
    const Expected &w = c.want;
    EXPECT_EQ(f.Numbers, w.numbers);
    EXPECT_EQ(f.Overloads, w.overloads);
    EXPECT_EQ(f.Blanks, w.blanks);
    ExpectNear(f.Mean, w.mean, "mean", c.name);
    ExpectNear(f.StdDev, w.sd, "stddev", c.name);
    ExpectNear(f.SampleStdDev, w.sampleSd, "sample stddev", c.name);
    ExpectNear(f.SlopePerHour, w.slope, "slope", c.name);
    ExpectPoint(f.Min, w.minAt, rows, "min");
    ExpectPoint(f.Max, w.maxAt, rows, "max");
    ExpectPoint(f.First, w.firstAt, rows, "first");
    ExpectPoint(f.Last, w.lastAt, rows, "last");
}

TEST(Statistics, CasesWorkedOutByHand)
{
    for (const Case &c : Cases()) {
        Series s;
        for (size_t i = 0; i < c.rows.size; ++i)
            s.Append(c.rows.row(i));
        ExpectCase(s.Range(c.from, c.to), c, s.rows, "range");
        if (c.from == 0 && c.to == c.rows.size)
            ExpectCase(s.stats.Run(), c, s.rows, "whole run");
        // The same samples as a run of their own: its whole-run figures are the stretch's, at
        // indices from the stretch's start.
        Series alone;
        const size_t to = std::min(c.to, c.rows.size);
        for (size_t i = c.from; i < to; ++i)
            alone.Append(s.rows[i]);
        const StatFigures f = alone.stats.Run();
        EXPECT_EQ(f.Numbers, c.want.numbers) << c.name;
        ExpectNear(f.Mean, c.want.mean, "mean alone", c.name);
        ExpectNear(f.StdDev, c.want.sd, "stddev alone", c.name);
        ExpectNear(f.SlopePerHour, c.want.slope, "slope alone", c.name);
        if (c.want.lastAt) {
            ASSERT_TRUE(f.Last.has_value()) << c.name;
            EXPECT_EQ(f.Last->Index, *c.want.lastAt - c.from) << c.name;
            EXPECT_EQ(f.Last->Ms, s.rows[*c.want.lastAt].Ms) << c.name;
            EXPECT_EQ(f.Min->Ms, s.rows[*c.want.minAt].Ms) << c.name;
        }
    }
}

// A run as a meter gives it: a value wandering around 10 with noise, steps and spikes, stretches
// of blanks and of overloads, times 1 to 400 ms apart and now and then the same ms twice.
void MakeRun(Series &s, size_t n, std::mt19937_64 &rng)
{
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> noise(0, 1e-3);
    qint64 ms = kT0 + static_cast<qint64>(u(rng) * 1e6);
    double level = 10;
    size_t blankLeft = 0, overLeft = 0;
    for (size_t i = 0; i < n; ++i) {
        const double r = u(rng);
        ms += r < 0.05 ? 0 : 1 + static_cast<qint64>(u(rng) * 400);
        if (blankLeft == 0 && overLeft == 0 && r < 0.002)
            (u(rng) < 0.5 ? blankLeft : overLeft) = 1 + static_cast<size_t>(u(rng) * 3000);
        if (r > 0.999)
            level += (u(rng) - 0.5) * 4;
        if (blankLeft > 0) {
            --blankLeft;
            s.Append(Blank(ms));
        } else if (overLeft > 0) {
            --overLeft;
            s.Append(Over(ms));
        } else if (r > 0.98) {
            s.Append(r > 0.99 ? Over(ms) : Blank(ms));
        } else {
            s.Append(Num(ms, level + noise(rng) + (r > 0.9795 ? 50 : 0)));
        }
    }
}

// Stretches with ragged ends, short and long, against the long way over the same rows.
TEST(Statistics, RaggedRangesMatchTheLongWay)
{
    std::mt19937_64 rng(20240611);
    std::vector<size_t> sizes = {0, 1, 2, 63, 64, 65, 511, 512, 513, 4095, 4096, 4097, 32768 + 3, 300000};
    for (int k = 0; k < 4; ++k)
        sizes.push_back(std::uniform_int_distribution<size_t>(1, 200000)(rng));
    for (const size_t n : sizes) {
        SCOPED_TRACE("run of " + std::to_string(n));
        Series s;
        MakeRun(s, n, rng);
        ASSERT_EQ(s.stats.Size(), n);
        ExpectMatches(s.stats.Run(), BruteForce(s.rows, 0, n), s.rows, 1e-13);
        std::vector<std::pair<size_t, size_t>> ranges = {{0, n},  {n / 2, n / 2}, {n > 0 ? n - 1 : 0, n},
                                                         {0, 64}, {63, 129},      {64, 4096}};
        std::uniform_int_distribution<size_t> pick(0, n);
        for (int r = 0; r < 40; ++r) {
            size_t a = pick(rng), b = pick(rng);
            if (a > b)
                std::swap(a, b);
            ranges.emplace_back(a, b);
            // Short stretches too, where long ones are the rule.
            const size_t c = std::min(n, a + std::uniform_int_distribution<size_t>(0, 700)(rng));
            ranges.emplace_back(a, c);
        }
        for (const auto &[a, b] : ranges) {
            SCOPED_TRACE("range " + std::to_string(a) + ".." + std::to_string(b));
            const size_t to = std::min(b, n), from = std::min(a, to);
            ExpectMatches(s.Range(a, b), BruteForce(s.rows, from, to), s.rows, 1e-13);
        }
    }
}

// A run too long for the levels it may build is put together from many blocks of its top level.
TEST(Statistics, RangesOverTheTopLevel)
{
    std::mt19937_64 rng(8);
    for (const size_t levels : {size_t(1), size_t(2)}) {
        SCOPED_TRACE(std::to_string(levels) + " levels");
        Series s(levels);
        MakeRun(s, 100000, rng);
        std::uniform_int_distribution<size_t> pick(0, 100000);
        for (int r = 0; r < 30; ++r) {
            const size_t a = pick(rng), b = pick(rng);
            SCOPED_TRACE("range " + std::to_string(std::min(a, b)) + ".." + std::to_string(std::max(a, b)));
            ExpectMatches(s.Range(std::min(a, b), std::max(a, b)),
                          BruteForce(s.rows, std::min(a, b), std::max(a, b)), s.rows, 1e-13);
        }
        ExpectMatches(s.Range(0, 100000), BruteForce(s.rows, 0, 100000), s.rows, 1e-13);
        s.stats.Clear();
        for (const StatSample &r : s.rows)
            s.stats.Append(r);
        ExpectMatches(s.Range(1, 99999), BruteForce(s.rows, 1, 99999), s.rows, 1e-13);
    }
}

// The first sample at or after a time: every sample's own time, times between and beyond, with
// the same ms repeated.
TEST(Statistics, FindsTheFirstSampleAtOrAfterATime)
{
    std::mt19937_64 rng(77);
    for (const size_t n : {size_t(0), size_t(1), size_t(64), size_t(200), size_t(70000)}) {
        SCOPED_TRACE("run of " + std::to_string(n));
        Series s;
        MakeRun(s, n, rng);
        const auto firstAt = [&](qint64 ms) {
            return static_cast<size_t>(
                std::lower_bound(s.rows.begin(), s.rows.end(), ms,
                                 [](const StatSample &r, qint64 t) { return r.Ms < t; }) -
                s.rows.begin());
        };
        std::vector<qint64> times = {kT0 - 1000, kT0 + 10'000'000'000};
        for (size_t i = 0; i < n; i += 1 + i / 50) {
            times.push_back(s.rows[i].Ms);
            times.push_back(s.rows[i].Ms + 1);
            times.push_back(s.rows[i].Ms - 1);
        }
        if (n > 0)
            times.push_back(s.rows.back().Ms);
        for (const qint64 t : times)
            ASSERT_EQ(s.stats.FirstAtOrAfter(t, s.Reader()), firstAt(t)) << t;
        if (n > 100) {
            // What a graph in view asks: the samples taken in [from, to).
            const qint64 from = s.rows[n / 3].Ms + 1, to = s.rows[2 * n / 3].Ms;
            const StatFigures f = s.stats.TimeRange(from, to, s.Reader());
            ExpectMatches(f, BruteForce(s.rows, firstAt(from), firstAt(to)), s.rows, 1e-13);
            EXPECT_EQ(s.stats.TimeRange(to, from, s.Reader()).Numbers, 0u);
        }
    }
}

TEST(Statistics, MemoryStaysWithinAQuarterByteASample)
{
    std::mt19937_64 rng(5);
    size_t next = 300000;
    ChannelStatistics c;
    std::uniform_real_distribution<double> u(9, 11);
    for (size_t i = 1; i <= 2'000'000; ++i) {
        c.Append(Num(kT0 + static_cast<qint64>(i), u(rng)));
        if (i == next) {
            // Four channels in under a byte a sample.
            EXPECT_LE(static_cast<double>(c.Bytes()) / static_cast<double>(i), 0.25) << i;
            next = next * 3 / 2 + 7;
        }
    }
    EXPECT_LT(c.Bytes(), 2'000'000u / 4);
    c.Clear();
    EXPECT_EQ(c.Size(), 0u);
    EXPECT_FALSE(c.Run().Mean.has_value());
    EXPECT_LT(c.Bytes(), 1024u);
}

// All channels at once: a channel left out is a blank; a judged sample's lines are its channels.
TEST(Statistics, RunOfSeveralChannels)
{
    RunStatistics run(3);
    const StatSample three[] = {Num(kT0, 1), Over(kT0), Num(kT0, 5)};
    run.Append(three);
    const StatSample one[] = {Num(kT0 + 1000, 3)};
    run.Append(one);
    run.Append(std::span<const StatSample>());
    EXPECT_EQ(run.Size(), 2u);
    EXPECT_DOUBLE_EQ(*run.Run(0).Mean, 2);
    EXPECT_DOUBLE_EQ(*run.Run(0).SlopePerHour, 2 * 3600);
    EXPECT_EQ(run.Run(1).Overloads, 1u);
    EXPECT_EQ(run.Run(1).Blanks, 1u);
    EXPECT_EQ(run.Run(2).Blanks, 1u);
    EXPECT_EQ(run.Run(2).Last->Ms, kT0);
    const std::vector<std::vector<StatSample>> rows = {
        {three[0], one[0]}, {three[1], Blank(kT0 + 1000)}, {three[2], Blank(kT0 + 1000)}};
    const auto read = [&](int c, size_t i) { return rows[static_cast<size_t>(c)][i]; };
    EXPECT_DOUBLE_EQ(*run.Range(0, 1, 2, read).Mean, 3);
    EXPECT_EQ(run.TimeRange(0, kT0 + 1, kT0 + 2000, read).First->Index, 1u);

    TSample s;
    s.TakenMs = kT0 + 5;
    const char *fields[] = {"  1.500", " -O.L  ", "       ", "  1.2.3"};
    for (size_t c = 0; c < 4; ++c)
        s.Values[c] = JudgeValue(QString::fromLatin1(fields[c]));
    const StatKind kinds[] = {StatKind::Number, StatKind::Overload, StatKind::Blank, StatKind::Blank};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(StatSampleOf(s, c).Kind, kinds[c]) << c;
        EXPECT_EQ(StatSampleOf(s, c).Ms, kT0 + 5) << c;
    }
    // A full number rides over its line; a row read back has its stamp for a time.
    s.Full[0] = 1.50012;
    s.TakenMs = 0;
    s.Stamp = QDateTime::fromMSecsSinceEpoch(kT0 + 9);
    EXPECT_EQ(StatSampleOf(s, 0).Value, 1.50012);
    EXPECT_EQ(StatSampleOf(s, 0).Ms, kT0 + 9);
    RunStatistics four;
    four.Append(s);
    EXPECT_EQ(four.Run(0).Numbers, 1u);
    EXPECT_EQ(four.Run(1).Overloads, 1u);
    EXPECT_EQ(four.Run(3).Blanks, 1u);
    EXPECT_GT(four.Bytes(), 0u);
}

// Ten million samples around 10.000 V against numpy's float64 mean and std (ddof=0) of the same
// numbers, for the whole run and for a long stretch with ragged ends. Summing squares of the
// values would keep no digit of a spread a million times below the level.
TEST(Statistics, TenMillionSamplesAgreeWithNumpy)
{
    const std::string python = "/usr/bin/python3";
    if (std::system((python + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "numpy for " << python
                     << " is missing (Debian python3-numpy, which python3-pandas brings)";
    constexpr size_t n = 10'000'000;
    constexpr size_t from = 1'234'567, to = 9'876'543;
    std::mt19937_64 rng(10000);
    std::normal_distribution<double> noise(0, 20e-6);
    std::vector<double> values(n);
    ChannelStatistics c;
    // 10 readings a second, drifting by 20 uV over the run.
    const auto msOf = [](size_t i) { return kT0 + 100 * static_cast<qint64>(i); };
    for (size_t i = 0; i < n; ++i) {
        values[i] = 10.0 + 20e-6 * static_cast<double>(i) / n + noise(rng);
        c.Append(Num(msOf(i), values[i]));
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = (dir.path() + "/values.f64").toStdString();
    {
        std::FILE *f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(values.data(), sizeof(double), n, f), n);
        std::fclose(f);
    }
    const std::string script = "import sys, numpy as np\n"
                               "x = np.fromfile(sys.argv[1], dtype='<f8')\n"
                               "t = np.arange(x.size, dtype=np.float64) * 100.0\n"
                               "for a, b in ((0, x.size), (int(sys.argv[2]), int(sys.argv[3]))):\n"
                               "    v, u = x[a:b], t[a:b]\n"
                               "    uc = u - u.mean()\n"
                               "    s = (uc * (v - v.mean())).sum() / (uc * uc).sum() * 3.6e6\n"
                               "    print('%.17g %.17g %.17g' % (np.mean(v), np.std(v), s))\n";
    const std::string scriptFile = (dir.path() + "/figures.py").toStdString();
    {
        std::FILE *f = std::fopen(scriptFile.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    const std::string command =
        python + " " + scriptFile + " " + file + " " + std::to_string(from) + " " + std::to_string(to);
    std::FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    double want[2][3] = {};
    int got = 0;
    for (auto &w : want)
        got += std::fscanf(p, "%lf %lf %lf", &w[0], &w[1], &w[2]);
    ASSERT_EQ(pclose(p), 0) << command;
    ASSERT_EQ(got, 6) << command;

    const StatFigures figures[2] = {c.Run(),
                                    c.Range(from, to, [&](size_t i) { return Num(msOf(i), values[i]); })};
    const char *names[2] = {"whole run", "range"};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(names[k]);
        const StatFigures &f = figures[k];
        ASSERT_TRUE(f.Mean && f.StdDev && f.SlopePerHour);
        EXPECT_LE(std::abs(*f.Mean - want[k][0]) / want[k][0], 1e-9) << *f.Mean << " numpy " << want[k][0];
        EXPECT_LE(std::abs(*f.StdDev - want[k][1]) / want[k][1], 1e-9)
            << *f.StdDev << " numpy " << want[k][1];
        EXPECT_LE(std::abs(*f.SlopePerHour - want[k][2]) / std::abs(want[k][2]), 1e-9)
            << *f.SlopePerHour << " numpy " << want[k][2];
    }
    EXPECT_EQ(figures[1].Numbers, to - from);
    EXPECT_LE(static_cast<double>(c.Bytes()) / n, 2.0);
}

} // namespace
