#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace Zentrix {

struct TSample;

// What a channel's sample holds for the statistics.
enum class StatKind : unsigned char { Number, Overload, Blank };

// One sample of one channel: when it was taken (ms since the epoch) and what it holds. A number
// that is not finite counts as a blank, here and wherever a sample is read back.
struct StatSample
{
    qint64 Ms = 0;
    StatKind Kind = StatKind::Blank;
    double Value = 0;
};

// The sample of a channel as the run judged it: its number, an overload (either sign), or a blank
// (also a field that is not wholly a number). The time is when the run took it, or the row's stamp
// for a row read back.
StatSample StatSampleOf(const TSample &s, int channel);

// A number of a series with where it stands.
struct StatPoint
{
    double Value = 0;
    qint64 Ms = 0;
    size_t Index = 0; // the sample's index in the run
};

// The figures of a stretch of samples. Every figure that has no value is empty (std::nullopt):
// all of them without a number; the sample standard deviation with fewer than two numbers; the
// slope with fewer than two numbers or all numbers at one time. The standard deviation of one
// number is 0. Ties of the minimum or maximum give the earliest sample.
struct StatFigures
{
    size_t Numbers = 0, Overloads = 0, Blanks = 0;
    std::optional<double> Mean;
    std::optional<double> StdDev;       // population (divides by n, as numpy.std)
    std::optional<double> SampleStdDev; // divides by n - 1
    std::optional<double> SlopePerHour; // least squares of value against time, per hour
    std::optional<StatPoint> Min, Max, First, Last;
};

// Statistics of one channel over every sample of a run: the whole run kept up to date at each
// sample, and any stretch of samples answered in a time that does not grow with the stretch.
// Whole blocks of 512 samples are summed up (count, mean and squares, time mean and co-moment,
// extremes), 8 blocks to a block of the next level, and a stretch is put together from a few blocks
// of each level with Chan's formulas. The samples at the ragged ends come from the caller, who
// holds the rows already: no sample is kept here, so the memory stays within half a byte a sample
// (from about 20,000 samples on; a short run takes a few kB at most).
class ChannelStatistics
{
public:
    // 512 samples a block: the sums of a long live run's four channels cost under a byte a sample.
    static constexpr int kBlockShift = 9;
    static constexpr int kLevelShift = 3; // 8 blocks to a block of the next level
    // The sample at an index of the run, exactly as it was appended.
    using Reader = std::function<StatSample(size_t index)>;
    // A level's blocks hold at most 2^30 samples, so that its 32-bit counts never overflow; a run
    // longer is put together from more blocks of the top level. (Fewer levels only to test that top.)
    static constexpr size_t kMaxLevels = (30 - kBlockShift) / kLevelShift + 1;

    explicit ChannelStatistics(size_t levels = kMaxLevels)
        : m_maxLevels(std::clamp<size_t>(levels, 1, kMaxLevels))
    {
    }
    void Append(const StatSample &s);
    void Clear();
    size_t Size() const { return m_size; }
    size_t Bytes() const;

    // The whole run, without reading a sample back.
    StatFigures Run() const;
    // Samples [from, to) (clamped to the run), reading at most 2 x 511 samples through read, and
    // the four points again for their times.
    StatFigures Range(size_t from, size_t to, const Reader &read) const;
    // The index of the first sample taken at or after ms (Size() when none). Times are taken to
    // grow with the index, as a run takes them; a clock set back in a run finds one of its places.
    size_t FirstAtOrAfter(qint64 ms, const Reader &read) const;
    // Samples taken in [fromMs, toMs): what a graph window shows.
    StatFigures TimeRange(qint64 fromMs, qint64 toMs, const Reader &read) const;

private:
    // Figures as they are put together. Times are ms after the run's first sample, so that epoch
    // milliseconds cost no digits; indices are the run's.
    struct Sum
    {
        quint64 numbers = 0, overloads = 0;
        double mean = 0, m2 = 0;            // values less the shift: mean, squared deviations
        double tmean = 0, stt = 0, ctx = 0; // times: mean, squares, co-moment with the values
        double min = 0, max = 0;
        quint64 minAt = 0, maxAt = 0, firstAt = 0, lastAt = 0;

        // A number x (kept as it is for the extremes) at time t.
        void add(size_t index, double t, double x, double shift);
        // Folds in the sums of samples that all come after these.
        void fold(const Sum &later);
    };
    // A whole block as kept: indices from the block's first sample, 88 bytes.
    struct Block
    {
        double mean, m2, tmean, stt, ctx, min, max;
        qint64 startMs; // the time of the block's first sample, for finding a time
        quint32 numbers, overloads, minAt, maxAt, firstAt, lastAt;
    };
    // The memory figure rests on it: 88 bytes for 512 samples, and an eighth more above.
    static_assert(sizeof(Block) == 88);
    static Block pack(const Sum &s, quint64 start, qint64 startMs);
    static Sum unpack(const Block &b, quint64 start);

    // A level's blocks in chunks of 64, so that a long run grows without copying its blocks and
    // without room kept for twice as many (the first chunk grows as a vector).
    static constexpr size_t kChunkShift = 6;
    struct Level
    {
        std::vector<std::vector<Block>> chunks;
        size_t size = 0;
        const Block &at(size_t i) const
        {
            return chunks[i >> kChunkShift][i & ((size_t(1) << kChunkShift) - 1)];
        }
        void push(const Block &b);
    };
    static size_t span(size_t level) { return size_t(1) << (kBlockShift + kLevelShift * level); }
    // Level level has a new block: its parent is made once its eighth child is.
    void promote(size_t level);
    void addRead(Sum &sum, size_t from, size_t to, const Reader &read) const;
    StatFigures figures(const Sum &sum, size_t samples, const std::function<qint64(size_t)> &msOf) const;

    std::vector<Level> m_levels;
    size_t m_maxLevels;
    Sum m_run, m_open;   // the whole run; the block being filled
    qint64 m_origin = 0; // the time of the run's first sample
    // The run's first number, taken from every number before it is summed: a running mean of
    // values near 10 V drifts by ulps of 10 V, which a slope over millions of samples adds up;
    // of the values less their level, it drifts by ulps of the noise.
    double m_shift = 0;
    qint64 m_openMs = 0; // the time of the first sample of the block being filled
    // What the whole run's figures would otherwise read back.
    qint64 m_minMs = 0, m_maxMs = 0, m_firstMs = 0, m_lastMs = 0;
    double m_firstValue = 0, m_lastValue = 0;
    size_t m_size = 0;
};

// The statistics of all channels of a run, fed one sample of every channel at once.
class RunStatistics
{
public:
    using Reader = std::function<StatSample(int channel, size_t index)>;

    explicit RunStatistics(int channels = 4) : m_channels(static_cast<size_t>(channels)) {}
    int Channels() const { return static_cast<int>(m_channels.size()); }
    // One sample of each channel, in channel order; a channel left out gets a blank at the time of
    // the first (an empty list adds nothing).
    void Append(std::span<const StatSample> values);
    // A judged sample of the run: its four lines (main, sub1, sub2, sub3) as channels 0 to 3.
    void Append(const TSample &s);
    void Clear();
    size_t Size() const { return m_channels.empty() ? 0 : m_channels.front().Size(); }
    size_t Bytes() const;

    const ChannelStatistics &Channel(int channel) const
    {
        return m_channels.at(static_cast<size_t>(channel));
    }
    StatFigures Run(int channel) const { return Channel(channel).Run(); }
    StatFigures Range(int channel, size_t from, size_t to, const Reader &read) const;
    StatFigures TimeRange(int channel, qint64 fromMs, qint64 toMs, const Reader &read) const;

private:
    std::vector<ChannelStatistics> m_channels;
};

} // namespace Zentrix
