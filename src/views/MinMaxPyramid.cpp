#include "MinMaxPyramid.h"

#include <cmath>

namespace Zentrix {

bool MinMaxPyramid::fold(Bucket &b, const Bucket &in)
{
    if (!in.any)
        return false;
    if (!b.any) {
        b = in;
        return true;
    }
    bool changed = false;
    if (in.minValue < b.minValue) {
        b.minValue = in.minValue;
        b.minKey = in.minKey;
        changed = true;
    }
    if (in.maxValue > b.maxValue) {
        b.maxValue = in.maxValue;
        b.maxKey = in.maxKey;
        changed = true;
    }
    return changed;
}

void MinMaxPyramid::Append(double key, double value)
{
    const Bucket point{key, value, key, value, !std::isnan(value)};
    const size_t n = m_points++;
    for (size_t level = 0;; ++level) {
        if (level == m_levels.size()) {
            // A level starts once the one below has two buckets: it folds them.
            if (level > 0 && m_levels[level - 1].size() < 2)
                break;
            m_levels.emplace_back();
            if (level > 0) {
                Bucket top{0, 0, 0, 0, false};
                for (const Bucket &b : m_levels[level - 1])
                    fold(top, b);
                m_levels[level].push_back(top);
                continue;
            }
        }
        std::vector<Bucket> &buckets = m_levels[level];
        const size_t index = n >> (kShift * (level + 1));
        bool opened = false;
        if (index == buckets.size()) {
            buckets.push_back(Bucket{key, value, key, value, false});
            opened = true;
        }
        // A point that moves neither end of its bucket here moves none of the buckets above, which
        // hold this one: a new bucket is opened here first whenever one is above.
        if (!fold(buckets[index], point) && !opened)
            break;
    }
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
    const std::vector<Bucket> &buckets = m_levels[level];
    const size_t first = from >> shift, last = std::min((to - 1) >> shift, buckets.size() - 1);
    out.reserve(2 * (last - first + 1));
    for (size_t i = first; i <= last; ++i) {
        const Bucket &b = buckets[i];
        if (!b.any)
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
