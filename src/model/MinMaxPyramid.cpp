#include "model/MinMaxPyramid.h"

#include <cmath>

namespace Zentrix {

void MinMaxPyramid::fold(Bucket &b, const Bucket &in)
{
    if (!in.any())
        return;
    if (!b.any()) {
        b = in;
        return;
    }
    if (in.minValue < b.minValue) {
        b.minValue = in.minValue;
        b.minKey = in.minKey;
    }
    if (in.maxValue > b.maxValue) {
        b.maxValue = in.maxValue;
        b.maxKey = in.maxKey;
    }
}

void MinMaxPyramid::Append(int key, double value)
{
    const Bucket point{value, value, key, key};
    const size_t n = m_points++;
    if (m_levels.empty())
        m_levels.emplace_back();
    const size_t index = n >> kShift;
    if (index == m_levels[0].size()) {
        // The bucket before is whole: it goes up now, once.
        if (index > 0)
            promote(0, index - 1);
        m_levels[0].push_back(kEmpty);
    }
    fold(m_levels[0][index], point);
}

void MinMaxPyramid::promote(size_t level, size_t index)
{
    // A level starts once the one below has two buckets. (Levels are indexed afresh after each
    // step that may add one.)
    if (level + 1 == m_levels.size())
        m_levels.emplace_back();
    const size_t parent = index >> kShift;
    if (parent == m_levels[level + 1].size()) {
        if (parent > 0)
            promote(level + 1, parent - 1);
        m_levels[level + 1].push_back(kEmpty);
    }
    fold(m_levels[level + 1][parent], m_levels[level][index]);
}

MinMaxPyramid::Bucket MinMaxPyramid::bucket(size_t level, size_t index) const
{
    // The newest bucket of a level also holds the newest buckets below, which have not gone up yet.
    Bucket b = index < m_levels[level].size() ? m_levels[level][index] : kEmpty;
    if (index == (m_points - 1) >> (kShift * (level + 1)))
        for (size_t below = level; below-- > 0;)
            fold(b, m_levels[below].back());
    return b;
}

void MinMaxPyramid::Reserve(size_t points)
{
    if (m_levels.empty())
        m_levels.emplace_back();
    m_levels[0].reserve((points >> kShift) + 1);
}

void MinMaxPyramid::Clear()
{
    m_levels.clear();
    m_levels.shrink_to_fit();
    m_points = 0;
}

size_t MinMaxPyramid::Bytes() const
{
    size_t bytes = 0;
    for (const auto &l : m_levels)
        bytes += l.capacity() * sizeof(Bucket);
    return bytes;
}

void MinMaxPyramid::Decimate(size_t from, size_t to, size_t maxPoints, std::vector<std::pair<double, double>> &out) const
{
    out.clear();
    to = std::min(to, m_points);
    if (from >= to || to - from <= maxPoints)
        return;
    // The finest level whose buckets over the stretch, two points each, stay within maxPoints.
    size_t level = 0;
    while (level + 1 < m_levels.size() && 2 * (((to - from) >> (kShift * (level + 1))) + 2) > maxPoints)
        ++level;
    const int shift = kShift * static_cast<int>(level + 1);
    const size_t first = from >> shift, last = (to - 1) >> shift;
    out.reserve(2 * (last - first + 1));
    for (size_t i = first; i <= last; ++i) {
        const Bucket b = bucket(level, i);
        if (!b.any())
            continue;
        if (b.minKey <= b.maxKey) {
            out.emplace_back(b.minKey, b.minValue);
            if (b.maxKey != b.minKey)
                out.emplace_back(b.maxKey, b.maxValue);
        } else {
            out.emplace_back(b.maxKey, b.maxValue);
            out.emplace_back(b.minKey, b.minValue);
        }
    }
}

} // namespace Zentrix
