/*
 * Keeps running statistics for each channel of a run and answers them for the whole run or for any
 * stretch of samples or times. Each ChannelStatistics folds numbers into a running Sum, and each
 * time a block of samples fills, it packs that block's Sum into level 0. Whole groups of blocks
 * fold into one block of the level above, up to m_maxLevels. A stretch query reads the odd samples
 * at its ends through the caller's Reader and takes the aligned middle from the fewest, largest
 * blocks. All Sums of a channel share one origin time and one value shift, so they fold directly.
 */
#include "model/RunStatistics.h"

#include "base/Sample.h"

#include <algorithm>
#include <cmath>

namespace Zentrix {

namespace {

constexpr double kMsPerHour = 3600.0 * 1000.0;

// The one rule for what counts as a number, for samples appended and samples read back alike.
bool IsStatNumber(const StatSample &s)
{
    return s.Kind == StatKind::Number && std::isfinite(s.Value);
}

} // namespace

StatSample StatSampleOf(const TSample &s, int channel)
{
    StatSample out;
    // The time falls back from the taken time to the stamp, and to 0 when neither is set.
    out.Ms = s.TakenMs != 0 ? s.TakenMs : (s.Stamp.isValid() ? s.Stamp.toMSecsSinceEpoch() : 0);
    if (const std::optional<double> v = s.ValueOf(channel)) {
        out.Kind = StatKind::Number;
        out.Value = *v;
        return out;
    }
    // Without a number, an overload of either sign counts as an overload and anything else counts
    // as a blank.
    const int cls = s.Values[static_cast<size_t>(channel & 3)].cls;
    out.Kind = cls == vcOverload || cls == vcNegOverload ? StatKind::Overload : StatKind::Blank;
    return out;
}

void ChannelStatistics::Sum::add(size_t index, double t, double x, double shift)
{
    if (numbers == 0) {
        firstAt = minAt = maxAt = index;
        min = max = x;
    } else if (x < min) {
        min = x;
        minAt = index;
    } else if (x > max) {
        max = x;
        maxAt = index;
    }
    lastAt = index;
    // Welford: deviations from the running means, never sums of squares of the values.
    ++numbers;
    const double n = static_cast<double>(numbers);
    // Values are taken less the shift, which is the run's first number. Example: 1 at 0 ms and
    // then 2 at 1800000 ms, with shift 1, leave mean 0.5, m2 0.5, stt 1.62e12 and ctx 900000.
    x -= shift;
    const double dx = x - mean;
    mean += dx / n;
    const double dt = t - tmean;
    tmean += dt / n;
    const double tAfter = t - tmean;
    m2 += dx * (x - mean);
    stt += dt * tAfter;
    ctx += dx * tAfter;
}

void ChannelStatistics::Sum::fold(const Sum &later)
{
    // Overloads are added even when later has no numbers; when this Sum has no numbers, later is
    // taken whole and the summed overloads are kept.
    overloads += later.overloads;
    if (later.numbers == 0)
        return;
    if (numbers == 0) {
        const quint64 o = overloads;
        *this = later;
        overloads = o;
        return;
    }
    // Chan's pairwise formulas: the parts' own squares plus what their means are apart.
    const double na = static_cast<double>(numbers), nb = static_cast<double>(later.numbers);
    const double n = na + nb;
    const double dx = later.mean - mean, dt = later.tmean - tmean;
    const double f = na * nb / n;
    mean += dx * (nb / n);
    tmean += dt * (nb / n);
    m2 += later.m2 + dx * dx * f;
    stt += later.stt + dt * dt * f;
    ctx += later.ctx + dx * dt * f;
    // The strict comparisons keep this part's min and max on ties, which is the earlier sample,
    // since later follows this part.
    if (later.min < min) {
        min = later.min;
        minAt = later.minAt;
    }
    if (later.max > max) {
        max = later.max;
        maxAt = later.maxAt;
    }
    lastAt = later.lastAt;
    numbers += later.numbers;
}

ChannelStatistics::Block ChannelStatistics::pack(const Sum &s, quint64 start, qint64 startMs)
{
    // Indices are stored relative to the block's start so that they fit in 32 bits; a block
    // without numbers stores 0.
    const auto rel = [&](quint64 at) { return s.numbers ? static_cast<quint32>(at - start) : 0u; };
    return Block{s.mean,
                 s.m2,
                 s.tmean,
                 s.stt,
                 s.ctx,
                 s.min,
                 s.max,
                 startMs,
                 static_cast<quint32>(s.numbers),
                 static_cast<quint32>(s.overloads),
                 rel(s.minAt),
                 rel(s.maxAt),
                 rel(s.firstAt),
                 rel(s.lastAt)};
}

ChannelStatistics::Sum ChannelStatistics::unpack(const Block &b, quint64 start)
{
    Sum s;
    s.numbers = b.numbers;
    s.overloads = b.overloads;
    s.mean = b.mean;
    s.m2 = b.m2;
    s.tmean = b.tmean;
    s.stt = b.stt;
    s.ctx = b.ctx;
    s.min = b.min;
    s.max = b.max;
    s.minAt = start + b.minAt;
    s.maxAt = start + b.maxAt;
    s.firstAt = start + b.firstAt;
    s.lastAt = start + b.lastAt;
    return s;
}

void ChannelStatistics::Level::push(const Block &b)
{
    // Blocks sit in fixed-size chunks, so growth never copies earlier blocks; only chunks after
    // the first are reserved whole, which keeps a short run's level small.
    constexpr size_t chunk = size_t(1) << kChunkShift;
    if (chunks.empty() || chunks.back().size() == chunk) {
        chunks.emplace_back();
        if (chunks.size() > 1)
            chunks.back().reserve(chunk);
    }
    chunks.back().push_back(b);
    ++size;
}

void ChannelStatistics::Append(const StatSample &s)
{
    const size_t index = m_size;
    if (index == 0)
        m_origin = s.Ms;
    // The run's first number fixes the shift that every later Sum of this channel uses.
    if (m_run.numbers == 0 && IsStatNumber(s))
        m_shift = s.Value;
    if ((index & ((size_t(1) << kBlockShift) - 1)) == 0)
        m_openMs = s.Ms;
    if (IsStatNumber(s)) {
        const double t = static_cast<double>(s.Ms - m_origin);
        m_run.add(index, t, s.Value, m_shift);
        m_open.add(index, t, s.Value, m_shift);
        // add has just set these indices when this sample is the first number, a new minimum or a
        // new maximum, so their times and values are kept here for Run.
        if (m_run.firstAt == index) {
            m_firstMs = s.Ms;
            m_firstValue = s.Value;
        }
        if (m_run.minAt == index)
            m_minMs = s.Ms;
        if (m_run.maxAt == index)
            m_maxMs = s.Ms;
        m_lastMs = s.Ms;
        m_lastValue = s.Value;
    } else if (s.Kind == StatKind::Overload) {
        ++m_run.overloads;
        ++m_open.overloads;
    }
    ++m_size;
    // m_size is now a multiple of the block size, so the block just filled is packed with its own
    // start index and time, and m_open restarts empty.
    if ((m_size & ((size_t(1) << kBlockShift) - 1)) == 0) {
        if (m_levels.empty())
            m_levels.emplace_back();
        m_levels[0].push(pack(m_open, m_size - span(0), m_openMs));
        m_open = Sum();
        promote(0);
    }
}

void ChannelStatistics::promote(size_t level)
{
    const size_t children = size_t(1) << kLevelShift;
    const Level &below = m_levels[level];
    // A parent is made only when the level below holds a whole group of children and the level cap
    // allows one more level.
    if (level + 1 >= m_maxLevels || below.size % children != 0)
        return;
    const size_t first = below.size - children;
    Sum s = unpack(below.at(first), first * span(level));
    for (size_t i = first + 1; i < below.size; ++i)
        s.fold(unpack(below.at(i), i * span(level)));
    // The parent takes its first child's index and time as its start, so its relative indices
    // count from there.
    const Block parent = pack(s, first * span(level), below.at(first).startMs);
    if (m_levels.size() == level + 1)
        m_levels.emplace_back(); // (below is not used past this point: the levels may have moved)
    m_levels[level + 1].push(parent);
    promote(level + 1);
}

void ChannelStatistics::Clear()
{
    *this = ChannelStatistics(m_maxLevels);
}

size_t ChannelStatistics::Bytes() const
{
    size_t bytes = sizeof(*this) + m_levels.capacity() * sizeof(Level);
    for (const Level &l : m_levels) {
        bytes += l.chunks.capacity() * sizeof(std::vector<Block>);
        for (const auto &c : l.chunks)
            bytes += c.capacity() * sizeof(Block);
    }
    return bytes;
}

void ChannelStatistics::addRead(Sum &sum, size_t from, size_t to, const Reader &read) const
{
    // Samples read back go through the same rule, origin and shift as appended samples, so their
    // Sum folds with the stored blocks.
    for (size_t i = from; i < to; ++i) {
        const StatSample s = read(i);
        if (IsStatNumber(s))
            sum.add(i, static_cast<double>(s.Ms - m_origin), s.Value, m_shift);
        else if (s.Kind == StatKind::Overload)
            ++sum.overloads;
    }
}

StatFigures ChannelStatistics::figures(const Sum &sum, size_t samples,
                                       const std::function<qint64(size_t)> &msOf) const
{
    StatFigures f;
    f.Numbers = sum.numbers;
    f.Overloads = sum.overloads;
    f.Blanks = samples - sum.numbers - sum.overloads;
    if (sum.numbers == 0)
        return f;
    const double n = static_cast<double>(sum.numbers);
    const double m2 = std::max(0.0, sum.m2);
    f.Mean = m_shift + sum.mean;
    f.StdDev = std::sqrt(m2 / n);
    if (sum.numbers > 1) {
        f.SampleStdDev = std::sqrt(m2 / (n - 1));
        // The slope is the least-squares ctx / stt per millisecond, scaled to an hour; the example
        // in add gives 900000 / 1.62e12 × 3600000 = 2 per hour. When all times are equal, stt is 0
        // and no slope is given.
        if (sum.stt > 0)
            f.SlopePerHour = sum.ctx / sum.stt * kMsPerHour;
    }
    f.Min = StatPoint{sum.min, msOf(sum.minAt), sum.minAt};
    f.Max = StatPoint{sum.max, msOf(sum.maxAt), sum.maxAt};
    // The first and last numbers' values are not kept in a block: they are what the figures
    // of one sample would be, read back with their time.
    f.First = StatPoint{0, msOf(sum.firstAt), sum.firstAt};
    f.Last = StatPoint{0, msOf(sum.lastAt), sum.lastAt};
    return f;
}

StatFigures ChannelStatistics::Run() const
{
    // Only the run's first, last, minimum and maximum indices are asked for, and their times are
    // the ones Append kept.
    StatFigures f = figures(m_run, m_size, [this](size_t i) -> qint64 {
        if (i == m_run.minAt)
            return m_minMs;
        if (i == m_run.maxAt)
            return m_maxMs;
        return i == m_run.firstAt ? m_firstMs : m_lastMs;
    });
    if (f.First) {
        f.First->Value = m_firstValue;
        f.Last->Value = m_lastValue;
    }
    return f;
}

StatFigures ChannelStatistics::Range(size_t from, size_t to, const Reader &read) const
{
    to = std::min(to, m_size);
    from = std::min(from, to);
    const size_t whole = m_levels.empty() ? 0 : m_levels[0].size;
    // lo rounds from up to a whole block, and hi rounds to down, capped at the blocks already
    // packed. For example, from = 1 makes lo block 1, so the samples before that block are read
    // one by one.
    size_t lo = (from + span(0) - 1) >> kBlockShift;
    size_t hi = std::min(to >> kBlockShift, whole);
    Sum sum;
    if (lo >= hi) {
        // Shorter than two blocks, or all in the block being filled.
        addRead(sum, from, to, read);
    } else {
        // This is taken before the climb changes hi: samples from the end of the last whole block
        // up to to are read one by one.
        const size_t tailFrom = hi << kBlockShift;
        addRead(sum, from, lo << kBlockShift, read);
        // Climb while the blocks left fill whole blocks of the level above; the odd ones at both
        // ends are taken at this level, in order.
        Sum left, right;
        for (size_t level = 0; lo < hi; ++level) {
            const Level &l = m_levels[level];
            const bool top = level + 1 == m_levels.size();
            while (lo < hi && (top || (lo & ((size_t(1) << kLevelShift) - 1)) != 0)) {
                left.fold(unpack(l.at(lo), lo * span(level)));
                ++lo;
            }
            while (lo < hi && (hi & ((size_t(1) << kLevelShift) - 1)) != 0) {
                --hi;
                Sum b = unpack(l.at(hi), hi * span(level));
                // Right-hand blocks are met in reverse, so each one is folded in front of what has
                // been collected, keeping the sample order that first, last and ties depend on.
                b.fold(right);
                right = b;
            }
            lo >>= kLevelShift;
            hi >>= kLevelShift;
        }
        sum.fold(left);
        sum.fold(right);
        addRead(sum, tailFrom, to, read);
    }
    StatFigures f = figures(sum, to - from, [&read](size_t i) { return read(i).Ms; });
    if (f.First) {
        f.First->Value = read(f.First->Index).Value;
        f.Last->Value = read(f.Last->Index).Value;
    }
    return f;
}

size_t ChannelStatistics::FirstAtOrAfter(qint64 ms, const Reader &read) const
{
    // The first whole block that starts at or after ms; the sample is in the block before it, or
    // is its first.
    const size_t whole = m_levels.empty() ? 0 : m_levels[0].size;
    size_t lo = 0, hi = whole;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        // The binary searches need the samples' times in non-decreasing order.
        if (m_levels[0].at(mid).startMs < ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The first block already starts at or after ms, so sample 0 is the answer.
    if (lo == 0 && whole > 0)
        return 0;
    // Block lo - 1 starts before ms, so its first sample is skipped. With no whole blocks, the
    // search runs over every sample, and it returns m_size when none is late enough.
    size_t first = lo == 0 ? 0 : ((lo - 1) << kBlockShift) + 1;
    size_t last = lo < whole ? lo << kBlockShift : m_size;
    while (first < last) {
        const size_t mid = first + (last - first) / 2;
        if (read(mid).Ms < ms)
            first = mid + 1;
        else
            last = mid;
    }
    return first;
}

StatFigures ChannelStatistics::TimeRange(qint64 fromMs, qint64 toMs, const Reader &read) const
{
    const size_t from = FirstAtOrAfter(fromMs, read);
    // An end time that is not after the start gives an empty stretch.
    return Range(from, toMs > fromMs ? FirstAtOrAfter(toMs, read) : from, read);
}

void RunStatistics::Append(std::span<const StatSample> values)
{
    if (values.empty())
        return;
    // Channels beyond the values given get a blank stamped with the first value's time; an empty
    // span is ignored.
    for (size_t c = 0; c < m_channels.size(); ++c)
        m_channels[c].Append(c < values.size() ? values[c]
                                               : StatSample{values.front().Ms, StatKind::Blank, 0});
}

void RunStatistics::Append(const TSample &s)
{
    for (size_t c = 0; c < m_channels.size(); ++c)
        m_channels[c].Append(c < 4 ? StatSampleOf(s, static_cast<int>(c))
                                   : StatSample{s.TakenMs, StatKind::Blank, 0});
}

void RunStatistics::Clear()
{
    for (auto &c : m_channels)
        c.Clear();
}

size_t RunStatistics::Bytes() const
{
    size_t bytes = sizeof(*this);
    for (const auto &c : m_channels)
        bytes += c.Bytes();
    return bytes;
}

StatFigures RunStatistics::Range(int channel, size_t from, size_t to, const Reader &read) const
{
    return Channel(channel).Range(from, to, [&](size_t i) { return read(channel, i); });
}

StatFigures RunStatistics::TimeRange(int channel, qint64 fromMs, qint64 toMs, const Reader &read) const
{
    return Channel(channel).TimeRange(fromMs, toMs, [&](size_t i) { return read(channel, i); });
}

} // namespace Zentrix
