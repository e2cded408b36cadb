/*
 * Stores a trace's values with their keys packed into runs: Append opens a run whenever a key does
 * not follow the last run by one, and Key and Find binary-search the runs and the keys.
 */
#include "model/TracePoints.h"

#include <algorithm>

namespace Zentrix {

double TracePoints::Key(size_t i) const
{
    // The last run starting at or before i: with runs {first 0, key 10} and {first 5, key 20},
    // point 7 gets 20 + 2 = 22.
    const auto run = std::upper_bound(m_runs.begin(), m_runs.end(), i,
                                      [](size_t index, const Run &r) { return index < r.first; })
        - 1;
    return static_cast<double>(run->key) + static_cast<double>(i - run->first);
}

void TracePoints::Append(int key, double value)
{
    const size_t i = m_values.size();
    // Compared in 64 bits, so that a key near the int limits cannot overflow the key the run
    // expects next.
    if (m_runs.empty()
        || static_cast<long long>(key)
            != static_cast<long long>(m_runs.back().key) + static_cast<long long>(i - m_runs.back().first))
        m_runs.push_back(Run{static_cast<uint32_t>(i), key});
    m_values.push_back(value);
    m_pyramid.Append(key, value);
}

size_t TracePoints::Find(double x, bool after) const
{
    size_t lo = 0, hi = Size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const double k = Key(mid);
        if (after ? k <= x : k < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void TracePoints::Reserve(size_t n)
{
    m_values.reserve(n);
    m_pyramid.Reserve(n);
}

size_t TracePoints::Bytes() const
{
    return m_values.size() * sizeof(double) + m_runs.size() * sizeof(Run) + m_pyramid.Bytes();
}

} // namespace Zentrix
