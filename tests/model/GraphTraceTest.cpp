#include "model/GraphTrace.h"
#include "model/TracePoints.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using namespace Zentrix;

namespace {

// Each value field of a run in turn: where its point goes and the extremes it leaves.
TEST(GraphTrace, ExtremesAndPointsOfARun)
{
    const struct
    {
        const char *field;
        bool point;
        double y;
        const char *min, *max;
    } steps[] = {
        {"  1.500", true, 1.5, "  1.500", "  1.500"},
        {"  0.250", true, 0.25, "  0.250", "  1.500"},
        {"  1.2.3", true, 0, "  0.250", "  1.500"}, // a number that does not convert: at 0, no extreme
        {"       ", false, 0, "  0.250", "  1.500"}, // blank: no point
        {"  O.L  ", true, 4, "  0.250", "O.L"},     // overload: at the top of the range
        {" -O.L  ", true, -4, "-O.L", "O.L"},
        {"  9.000", true, 9, "-O.L", "O.L"},
    };
    GraphTrace t;
    t.Scale.RangeMin = -4;
    t.Scale.RangeMax = 4;
    for (const auto &s : steps) {
        const QString field = QString::fromLatin1(s.field);
        double y = -1;
        int changed = 0;
        EXPECT_EQ(t.Fold(JudgeValue(field), [&] { return field; }, y, changed), s.point) << s.field;
        if (s.point)
            EXPECT_DOUBLE_EQ(y, s.y) << s.field;
        EXPECT_EQ(t.MinText(), s.min) << s.field;
        EXPECT_EQ(t.MaxText(), s.max) << s.field;
    }
    // An overload first stands for both ends until a number comes.
    GraphTrace o;
    double y = 0;
    int changed = 0;
    o.Fold(JudgeValue(u"  O.L  "), [] { return QStringLiteral("  O.L  "); }, y, changed);
    EXPECT_EQ(changed, GraphTrace::MinChanged | GraphTrace::MaxChanged);
    EXPECT_EQ(o.MinText(), "O.L");
    o.ClearExtremes();
    EXPECT_TRUE(o.MinText().isEmpty() && o.MaxText().isEmpty());
}

TEST(GraphTrace, RangeWarningOnlyForDcWithoutUnitAfterAClear)
{
    GraphTrace t;
    EXPECT_TRUE(t.RangeWarningDue(u"DC"));
    EXPECT_FALSE(t.RangeWarningDue(u"AC"));
    t.ShowFunction(0, u"DC  1.000V   ", u"DC  1.000V   ");
    EXPECT_EQ(t.UnitText(), "V");
    EXPECT_FALSE(t.RangeWarningDue(u"DC"));
    t.SetUnit(QString());
    t.Scale.RangeMin = -4;
    EXPECT_FALSE(t.RangeWarningDue(u"DC"));
}

// Keys are kept as runs of consecutive numbers: gaps, repeats and a jump back to a run's
// continuation all read back, and the search finds the first point at or past a key.
TEST(TracePoints, KeysWithGapsReadBackAndAreFound)
{
    TracePoints p;
    const std::vector<int> keys = {0, 1, 2, 5, 6, 6, 7, 20, 21};
    for (size_t i = 0; i < keys.size(); ++i)
        p.Append(keys[i], static_cast<double>(i) / 2);
    ASSERT_EQ(p.Size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_DOUBLE_EQ(p.Key(i), keys[i]) << i;
        EXPECT_DOUBLE_EQ(p.Value(i), static_cast<double>(i) / 2) << i;
    }
    EXPECT_EQ(p.Find(3, false), 3u);
    EXPECT_EQ(p.Find(6, false), 4u);
    EXPECT_EQ(p.Find(6, true), 6u);
    EXPECT_EQ(p.Find(21.5, false), keys.size());
    EXPECT_EQ(p.Find(-1, false), 0u);
    EXPECT_GT(p.Bytes(), keys.size() * sizeof(double));
}

} // namespace
