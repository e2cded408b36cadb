#pragma once

#include "model/MinMaxPyramid.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Zentrix {

// A graph's line as data: its points in the order added, x (a sample number) never decreasing,
// and their pyramid of extremes, so that any stretch of a long run is drawn from a few points
// per pixel. The keys are kept as runs of consecutive numbers: a point of a long run costs its
// value only.
class TracePoints
{
public:
    size_t Size() const { return m_values.size(); }
    double Value(size_t i) const { return m_values[i]; }
    double Key(size_t i) const;
    void Append(int key, double value);
    // The first point whose key is not below x (above x with after), or Size().
    size_t Find(double x, bool after) const;
    // Room for this many points in all, made ahead: a long replay then never moves them.
    void Reserve(size_t n);
    // Bytes held by the points and their pyramid.
    size_t Bytes() const;
    // The points that draw points [from, to) with at most about maxPoints points; empty when the
    // stretch is short enough to draw as it is.
    void Decimate(size_t from, size_t to, size_t maxPoints, std::vector<std::pair<double, double>> &out) const
    {
        m_pyramid.Decimate(from, to, maxPoints, out);
    }

private:
    struct Run
    {
        uint32_t first; // index of its first point
        int32_t key;    // that point's key; the next ones count up from it
    };
    std::vector<Run> m_runs;
    std::vector<double> m_values;
    MinMaxPyramid m_pyramid;
};

} // namespace Zentrix
