// Run statistics over 10 million samples of one channel: a stretch with ragged ends (what the
// statistics of a graph in view ask), the whole run, finding a time, a sample appended, and the
// memory a sample.
#include "BenchUtil.h"
#include "model/RunStatistics.h"

#include <QElapsedTimer>
#include <algorithm>
#include <random>
#include <vector>

using namespace Zentrix;

namespace {

constexpr qint64 kT0 = 1717171717000;

// The median and the longest of count timed calls, in microseconds.
template <typename F> std::pair<double, double> medianUs(int count, F f)
{
    std::vector<double> us(static_cast<size_t>(count));
    QElapsedTimer t;
    for (int i = 0; i < count; ++i) {
        t.start();
        f(i);
        us[static_cast<size_t>(i)] = t.nsecsElapsed() / 1000.0;
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us.back()};
}

} // namespace

int main()
{
    constexpr size_t n = 10'000'000;
    std::mt19937_64 rng(1);
    std::normal_distribution<double> noise(0, 20e-6);
    std::uniform_real_distribution<double> u(0, 1);
    // The rows as the caller holds them: 10 readings a second around 10 V, now and then a blank
    // or an overload.
    std::vector<StatSample> rows(n);
    for (size_t i = 0; i < n; ++i) {
        const qint64 ms = kT0 + 100 * static_cast<qint64>(i);
        const double r = u(rng);
        rows[i] = r < 0.005  ? StatSample{ms, StatKind::Blank, 0}
                  : r < 0.01 ? StatSample{ms, StatKind::Overload, 0}
                             : StatSample{ms, StatKind::Number, 10.0 + noise(rng)};
    }
    const ChannelStatistics::Reader read = [&rows](size_t i) { return rows[i]; };

    ChannelStatistics stats;
    QElapsedTimer t;
    t.start();
    for (const StatSample &s : rows)
        stats.Append(s);
    Report("stats_append_ns", static_cast<double>(t.nsecsElapsed()) / n, "ns");
    Report("stats_bytes_per_sample", static_cast<double>(stats.Bytes()) / n, "B");

    // Stretches of 9.5 to 10 million samples, both ends off the blocks.
    std::uniform_int_distribution<size_t> end(0, 250'000);
    double sink = 0;
    const auto [rangeUs, rangeMaxUs] = medianUs(2001, [&](int) {
        const size_t from = end(rng) | 1, to = (n - end(rng)) | 1;
        sink += *stats.Range(from, to, read).Mean;
    });
    Report("stats_range_10M_ms", rangeUs / 1000, "ms");
    Report("stats_range_10M_us", rangeUs, "us");
    Report("stats_range_10M_max_us", rangeMaxUs, "us");

    const auto [runUs, runMaxUs] = medianUs(2001, [&](int) { sink += *stats.Run().Mean; });
    Report("stats_run_us", runUs, "us");

    std::uniform_int_distribution<qint64> when(kT0, kT0 + 100 * static_cast<qint64>(n));
    const auto [findUs, findMaxUs] =
        medianUs(2001, [&](int) { sink += static_cast<double>(stats.FirstAtOrAfter(when(rng), read)); });
    Report("stats_find_time_10M_us", findUs, "us");

    std::printf("(sink %g)\n", sink);
    return 0;
}
