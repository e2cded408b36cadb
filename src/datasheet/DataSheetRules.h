#pragma once

#include "ValueRules.h"

#include <QString>

namespace Zentrix {

class TextGrid;
struct TSettings;

// Summary grid layout: rows of the min/max times and values.
enum SummaryRow { srMinTime = 1, srMinValue = 2, srMaxTime = 3, srMaxValue = 4 };

// The four reading lines and the time of a stored data sheet row, as a replay hands them on:
// each cell with a carriage return after it, at most 255 characters; cells of fewer than 12
// characters become 13 blanks and a carriage return.
struct ReplayedRow
{
    QString main, sub1, sub2, sub3, time;
};
ReplayedRow ReplayRowLines(const TextGrid &sheet, int row);
// The same into r, reusing its texts' storage: a replay of millions of rows allocates nothing per row.
void ReplayRowLines(const TextGrid &sheet, int row, ReplayedRow &r);

// A replayed row with the value of each line (main, sub1, sub2, sub3) judged once, for the summary
// and for every graph.
struct JudgedRow
{
    ReplayedRow lines;
    ValueJudge judged[4];
};
void JudgeRow(const TextGrid &sheet, int row, JudgedRow &r);

// The judged minimum and maximum of one summary column, kept beside the grid so that each sample
// is compared without reading the stored texts again. Blank after a reset, as the cells are.
struct ChannelExtremes
{
    ValueJudge min, max;
    QString minTime, minValue, maxTime, maxValue;
};
// Which ends of a channel moved.
enum ExtremeMoved { emNone = 0, emMin = 1, emMax = 2 };

// Folds a reading line's value, judged as v, into the extremes, stamped with stamp.
int FoldChannel(ChannelExtremes &extremes, const QString &line, const ValueJudge &v, const QString &stamp);
// The ends that moved into column col of the summary grid.
void WriteChannelSummary(TextGrid &summary, int col, const ChannelExtremes &extremes, int moved);

// The companion grid (4 x 6) from the settings.
void FillConfigGrid(TextGrid &config, const TSettings &s);

} // namespace Zentrix
