// The alarms' cost per sample: 16 rules of every kind over a bench of two meters and a computed
// channel, values that cross their limits now and then so that holds, raises and clears all run.
// The median of many batches, and the allocations Feed makes once running (none expected).
#include "model/Alarms.h"

#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Every allocation of the process, Qt's (malloc) and the standard library's (operator new, which
// calls malloc) alike, counted on its way to glibc's own.
extern "C" void *__libc_malloc(std::size_t);
extern "C" void *__libc_calloc(std::size_t, std::size_t);
extern "C" void *__libc_realloc(void *, std::size_t);

namespace {
std::atomic<long long> g_allocations{0};
} // namespace

extern "C" void *malloc(std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(std::size_t n, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void *realloc(void *p, std::size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

using namespace Zentrix;

namespace {

void report(const char *name, double value, const char *unit)
{
    std::printf("BENCH %s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

} // namespace

int main()
{
    const QStringList channels = AlarmChannelsOfBench({"vin", "iin"}, {"P"});
    const char *texts[] = {
        "vin.main outside 4.75 5.25 hold 3s hyst 0.02",
        "vin.main above 5.3 hold 5",
        "vin.main below 4.6",
        "vin.sub1 inside -0.01 0.01 hyst 1m",
        "vin.sub2 overload",
        "vin.sub3 above 60 hold 200ms",
        "iin.main above 150m hold 3 hyst 5m",
        "iin.main below 10m hold 1s",
        "iin.main outside 20m 140m hyst 2m",
        "iin.sub1 overload hold 2",
        "iin.sub2 inside 49 51",
        "P above 0.7 hold 4 hyst 0.01",
        "P below 0.1",
        "P outside 0.2 0.6 hold 500ms",
        "silent 2s",
        "iin.main silent 3s",
    };
    QList<TAlarmRule> rules;
    for (const char *t : texts) {
        TAlarmRuleError e;
        const auto r = ParseAlarmRule(QString::fromLatin1(t), channels, &e);
        if (!r) {
            std::fprintf(stderr, "bench_alarms: %s: %s\n", t, qPrintable(e.text));
            return 1;
        }
        rules << *r;
    }

    // A cycle of samples made beforehand: slow swings with noise, an overload and a blank now and then.
    constexpr int kCycle = 4096;
    const int width = static_cast<int>(channels.size());
    std::vector<TAlarmInput> table(static_cast<size_t>(kCycle * width));
    std::srand(7);
    auto noise = [] { return (std::rand() % 1000 - 500) / 50000.0; };
    for (int i = 0; i < kCycle; ++i) {
        const double swing = std::sin(i * 0.013);
        TAlarmInput *row = &table[static_cast<size_t>(i * width)];
        row[0] = TAlarmInput::Of(5.0 + 0.4 * swing + noise());
        row[1] = TAlarmInput::Of(0.02 * swing + noise() / 10);
        row[2] = i % 997 == 0 ? TAlarmInput::OverloadOf() : TAlarmInput::Of(12 + noise());
        row[3] = i % 61 == 0 ? TAlarmInput{} : TAlarmInput::Of(50 + 20 * swing);
        row[4] = TAlarmInput::Of(0.08 + 0.07 * swing + noise() / 5);
        row[5] = i % 1499 == 0 ? TAlarmInput::OverloadOf(true) : TAlarmInput::Of(0.001 * i);
        row[6] = TAlarmInput::Of(50 + 2 * swing);
        row[7] = TAlarmInput{};
        row[8] = i % 127 == 0 ? TAlarmInput{} : TAlarmInput::Of(0.4 + 0.35 * swing);
    }

    TAlarms alarms(rules, channels);
    alarms.Start(0);
    constexpr int kBatch = 20000;
    constexpr int kBatches = 101;
    std::vector<double> perSample;
    perSample.reserve(kBatches);
    long long transitions = 0;
    qint64 ms = 0;
    auto feed = [&](int n) {
        for (int i = 0; i < n; ++i, ms += 100) {
            const int row = static_cast<int>((ms / 100) % kCycle);
            transitions += static_cast<long long>(
                alarms
                    .Feed(ms, std::span(&table[static_cast<size_t>(row * width)], static_cast<size_t>(width)))
                    .size());
            if (i % 10 == 0)
                transitions += static_cast<long long>(alarms.Tick(ms).size());
        }
    };
    feed(kBatch); // warm
    const long long allocationsBefore = g_allocations.load();
    for (int b = 0; b < kBatches; ++b) {
        QElapsedTimer t;
        t.start();
        feed(kBatch);
        perSample.push_back(t.nsecsElapsed() / 1000.0 / kBatch);
    }
    const long long allocations = g_allocations.load() - allocationsBefore;
    std::nth_element(perSample.begin(), perSample.begin() + kBatches / 2, perSample.end());
    std::fprintf(stderr, "bench_alarms: %lld transitions over %d samples\n", transitions,
                 kBatch * (kBatches + 1));
    report("alarms_us_per_sample_16", perSample[kBatches / 2], "us");
    report("alarms_allocations_per_sample_16", static_cast<double>(allocations) / (kBatch * kBatches),
           "count");
    return transitions > 0 ? 0 : 1;
}
