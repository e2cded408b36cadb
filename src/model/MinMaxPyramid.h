#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <functional>
#include <utility>
#include <vector>

namespace Zentrix {

// Minimum and maximum of a series over buckets of 8, 64, 512... points, kept as points are appended,
// so that any stretch of a long series is drawn from a few points per pixel without losing a single
// spike: each bucket gives its lowest and its highest point, in their order.
class MinMaxPyramid
{
public:
    static constexpr int kShift = 3; // 8 points a bucket, 8 buckets a bucket of the next level

    // key: the point's sample number.
    void Append(int key, double value);
    void Clear();
    size_t Size() const { return m_points; }
    // Room for this many points in all, made ahead.
    void Reserve(size_t points);
    size_t Bytes() const;

    // The points that draw points [from, to) with at most about maxPoints points; empty when the
    // stretch is short enough to draw as it is.
    void Decimate(size_t from, size_t to, size_t maxPoints, std::vector<std::pair<double, double>> &out) const;

private:
    // 24 bytes: a long run's graph keeps a bucket for each 8 of its points.
    struct Bucket
    {
        double minValue, maxValue; // NaN when the bucket holds no number (a stretch of gaps)
        int32_t minKey, maxKey;
        bool any() const { return !std::isnan(minValue); }
    };
    static constexpr Bucket kEmpty{std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0, 0};
    static void fold(Bucket &b, const Bucket &in);
    // Folds bucket index of a level, now whole, into the level above.
    void promote(size_t level, size_t index);
    // Bucket index of a level as its points make it, the newest points included.
    Bucket bucket(size_t level, size_t index) const;

    // m_levels[0]: buckets of 8 points. A bucket above holds the whole buckets below it; the newest
    // bucket of each level goes up when the next one starts.
    std::vector<std::vector<Bucket>> m_levels;
    size_t m_points = 0;
};

} // namespace Zentrix
