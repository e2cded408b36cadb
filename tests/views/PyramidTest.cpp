// Long series drawn from their extremes: no spike is lost, and a replot draws about what the pixels need.
#include "views/Chart.h"
#include "model/MinMaxPyramid.h"

#include <QImage>
#include <cmath>
#include <random>
#include <gtest/gtest.h>
#include <qcustomplot.h>

using namespace Zentrix;

namespace {

TEST(Pyramid, EveryStretchKeepsItsExtremesWithinTheBudget)
{
    MinMaxPyramid p;
    constexpr size_t kPoints = 1000000;
    for (size_t i = 0; i < kPoints; ++i)
        p.Append(double(i), i == 123457 ? 9.0 : i == 876543 ? -7.0 : std::sin(i / 1000.0));
    struct Case
    {
        size_t from, to, budget;
        bool spike, dip;
    };
    const Case cases[] = {
        {0, kPoints, 2000, true, true},
        {123457, 123458, 2000, false, false}, // short: drawn as it is
        {100000, 200000, 400, true, false},
        {876000, 877000, 64, false, true},
        {0, kPoints, 64, true, true},
    };
    std::vector<std::pair<double, double>> out;
    for (const Case &c : cases) {
        p.Decimate(c.from, c.to, c.budget, out);
        if (c.to - c.from <= c.budget) {
            EXPECT_TRUE(out.empty());
            continue;
        }
        EXPECT_LE(out.size(), c.budget) << c.from << ".." << c.to;
        EXPECT_GE(out.size(), c.budget / 16) << c.from << ".." << c.to;
        bool spike = false, dip = false;
        for (size_t i = 0; i < out.size(); ++i) {
            spike |= out[i].second == 9.0 && out[i].first == 123457;
            dip |= out[i].second == -7.0 && out[i].first == 876543;
            if (i > 0) {
                EXPECT_LT(out[i - 1].first, out[i].first);
            }
        }
        EXPECT_EQ(spike, c.spike) << c.from << ".." << c.to;
        EXPECT_EQ(dip, c.dip) << c.from << ".." << c.to;
    }
    // About a ninth more than the series' own points, not a copy.
    EXPECT_LT(p.Bytes(), kPoints * 6);
}

// Whatever the shape of the series (runs up and down, flat stretches, gaps), a stretch drawn from
// the upper levels shows points of the series that reach its lowest and highest value.
TEST(Pyramid, EveryStretchDrawnKeepsItsLowestAndHighestValue)
{
    std::mt19937 random(7);
    std::vector<double> values;
    MinMaxPyramid p;
    double v = 0;
    for (int i = 0; i < 300000; ++i) {
        const int kind = (i / 5000) % 4;
        v = kind == 0 ? v + std::uniform_real_distribution<double>(-1, 1)(random)
            : kind == 1 ? v + 0.01
            : kind == 2 ? v
                        : std::uniform_int_distribution<int>(-3, 3)(random);
        const double value = random() % 97 == 0 ? std::nan("") : v;
        values.push_back(value);
        p.Append(i, value);
    }
    // The newest points are the series' extremes.
    for (const double value : {1e6, -1e6, 5.0}) {
        p.Append(double(values.size()), value);
        values.push_back(value);
    }
    std::vector<std::pair<double, double>> out;
    for (int k = 0; k < 400; ++k) {
        size_t from = random() % values.size(), to = random() % values.size();
        if (from > to)
            std::swap(from, to);
        // A third of the stretches end with the series.
        if (k % 3 == 0)
            to = values.size();
        const size_t budget = 16 + random() % 500;
        p.Decimate(from, to, budget, out);
        if (out.empty())
            continue;
        double lo = INFINITY, hi = -INFINITY, outLo = INFINITY, outHi = -INFINITY;
        for (size_t i = from; i < to; ++i)
            if (!std::isnan(values[i])) {
                lo = std::min(lo, values[i]);
                hi = std::max(hi, values[i]);
            }
        for (const auto &[key, value] : out) {
            ASSERT_EQ(values[static_cast<size_t>(key)], value);
            outLo = std::min(outLo, value);
            outHi = std::max(outHi, value);
        }
        // Whole buckets are drawn, so the points may reach beyond the stretch, never short of its ends.
        EXPECT_LE(outLo, lo) << from << ".." << to << " in " << budget;
        EXPECT_GE(outHi, hi) << from << ".." << to << " in " << budget;
    }
}

// Sample numbers with gaps, where samples were refused: every point keeps its own number, and the
// line drawn for a view holds the points in it and one beyond each edge, so it runs on to the edges.
TEST(Chart, PointsKeepTheirSampleNumbersAcrossGapsAndTheLineReachesTheEdges)
{
    TChart chart;
    chart.resize(800, 400);
    std::vector<std::pair<int, double>> points;
    for (int n = 0; n < 3000; ++n)
        if (n % 100 < 60 || n == 1777 || n == 1778)
            points.emplace_back(n, std::sin(n * 0.01) + n);
    points.emplace_back(2959, -1.0); // the same sample twice
    for (const auto &[n, v] : points)
        chart.AddXY(n, v);
    ASSERT_EQ(chart.Count(), static_cast<int>(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        ASSERT_EQ(chart.XValue(static_cast<int>(i)), points[i].first) << i;
        ASSERT_EQ(chart.YValue(static_cast<int>(i)), points[i].second) << i;
    }
    const struct
    {
        double from, to;
    } views[] = {{0, 500}, {250, 420}, {1761, 1799}, {1777.5, 1790}, {-50, 30}, {2950, 4000}, {5000, 6000}, {60, 99}};
    for (const auto &v : views) {
        size_t begin = 0, end = 0;
        while (begin < points.size() && points[begin].first < v.from)
            ++begin;
        for (end = begin; end < points.size() && points[end].first <= v.to;)
            ++end;
        std::vector<QPointF> in, want;
        for (size_t i = begin; i < end; ++i)
            in.emplace_back(points[i].first, points[i].second);
        EXPECT_EQ(chart.PointsIn(v.from, v.to), in) << v.from << ".." << v.to;
        for (size_t i = begin > 0 ? begin - 1 : 0; i < std::min(end + 1, points.size()); ++i)
            want.emplace_back(points[i].first, points[i].second);
        chart.ZoomTo(v.from, v.to);
        chart.ReplotNow();
        std::vector<QPointF> drawn;
        for (const QCPGraphData &d : *chart.Plot()->graph(0)->data())
            drawn.emplace_back(d.key, d.value);
        EXPECT_EQ(drawn, want) << v.from << ".." << v.to;
    }
}

TEST(Pyramid, SpikeOfOneSampleAmongTenMillionShowsInTheDrawnChart)
{
    TChart chart;
    chart.resize(800, 400);
    chart.LeftAxis().SetMinimum(-4);
    chart.LeftAxis().SetMaximum(4);
    chart.SetBackColor(Qt::black);
    chart.SetSeriesColor(Qt::green);
    constexpr int kPoints = 10000000;
    for (int i = 0; i < kPoints; ++i)
        chart.AddXY(i, i == 7654321 ? 3.0 : 0.0);
    chart.ZoomTo(0, kPoints);
    chart.ReplotNow();
    const QImage image = chart.grab().toImage();
    // Green above the middle of the plot: the spike's line goes up to 3 of the range's 4.
    int highest = image.height();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qGreen(c) > 150 && qRed(c) < 100 && qBlue(c) < 100)
                highest = std::min(highest, y);
        }
    EXPECT_LT(highest, image.height() / 3);
}

} // namespace
