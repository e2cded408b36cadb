// The summary's extremes without a window: a live fold writes the grid at once, a replay folds
// aside and writes it once at its end, or leaves it as it was when cancelled.
#include "base/LocaleFormat.h"
#include "base/ValueRules.h"
#include "datafile/TextGrid.h"
#include "model/SheetSummary.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

void fold(SheetSummary &s, const char *line, const char *time)
{
    const QString l = QString::fromLatin1(line);
    s.Fold(1, l, JudgeValue(QStringView(l).mid(2, 7)), QString::fromLatin1(time));
}

QStringList column(const TextGrid &g) { return {g.Cell(1, srMinTime), g.Cell(1, srMinValue), g.Cell(1, srMaxTime), g.Cell(1, srMaxValue)}; }

TEST(SheetSummary, LiveFoldsReplaysAndCancels)
{
    SetDecimalSeparator('.');
    TextGrid grid(5, 5, 1, 1);
    SheetSummary summary(grid);
    fold(summary, "DC  1.000V   ", "10:00:00");
    fold(summary, "DC  3.000V   ", "10:00:01");
    const QStringList live = {"10:00:00", "1.000", "10:00:01", "3.000"};
    EXPECT_EQ(column(grid), live);

    // A replay from the extremes shown: nothing reaches the grid before its end; a cancel keeps it.
    summary.Begin(false);
    fold(summary, "DC -5.000V   ", "10:00:02");
    EXPECT_EQ(column(grid), live);
    summary.Cancel();
    EXPECT_EQ(column(grid), live);
    fold(summary, "DC  2.000V   ", "10:00:03");
    EXPECT_EQ(column(grid), live);

    // From the extremes shown, ended: the new minimum joins the kept maximum.
    summary.Begin(false);
    fold(summary, "DC -5.000V   ", "10:00:04");
    summary.End();
    EXPECT_EQ(column(grid), (QStringList{"10:00:04", "-5.000", "10:00:01", "3.000"}));

    // From empty ones: only what the replay brings.
    summary.Begin(true);
    fold(summary, "DC  0.500V   ", "10:00:05");
    summary.End();
    EXPECT_EQ(column(grid), (QStringList{"10:00:05", "0.500", "10:00:05", "0.500"}));

    summary.Clear();
    EXPECT_EQ(column(grid), (QStringList{"", "", "", ""}));
    fold(summary, "DC  7.000V   ", "10:00:06");
    EXPECT_EQ(column(grid), (QStringList{"10:00:06", "7.000", "10:00:06", "7.000"}));
    ResetDecimalSeparator();
}

} // namespace
