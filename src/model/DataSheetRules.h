#pragma once

#include "datafile/GridLine.h"
#include "base/ValueRules.h"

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
// The same from a row's stored record (TextGrid::RecordOf) of a grid of cols columns.
void ReplayRecordLines(const char *record, int cols, ReplayedRow &r);

// A replayed row with the value of each line (main, sub1, sub2, sub3) judged once, for the summary
// and for every graph.
struct JudgedRow
{
    ReplayedRow lines;
    ValueJudge judged[4];
};
// From a row's stored record (TextGrid::RecordOf) of a grid of cols columns.
void JudgeRecord(const char *record, int cols, JudgedRow &r);

// The same row as its cells' bytes, for a replay that reads millions of rows: each line is its
// bytes and a carriage return (a cell of fewer than 12 bytes reads as 13 blanks), its value judged
// once. Plain when that holds for all four lines (ASCII cells, shorter than 255 bytes); otherwise
// only the texts of ReplayRowLines are the row's. The bytes live as long as the sheet's row.
struct RowBytes
{
    GridCell line[4]; // main, sub1, sub2, sub3, without the carriage return
    GridCell time;
    bool plain;
    ValueJudge judged[4];
    // The value fields last judged into this row, as bytes: a reading that repeats (a steady value,
    // a channel that does not change) is not judged again. Valid once judged.
    uint64_t judgedField[4] = {};
    bool judgedValid[4] = {};
};
void JudgeRecordBytes(const char *record, int cols, RowBytes &r);
// Character i of a plain line (the carriage return at its end, then 0xFFFF).
inline char16_t LineChar(const GridCell &line, size_t i)
{
    return i < line.size ? char16_t(static_cast<unsigned char>(line.data[i])) : i == line.size ? u'\r' : u'\xFFFF';
}
// The value field of a line of RowBytes (characters 2 to 8; every line has at least 12) as text.
QString LineField(const GridCell &line);

// The judged minimum and maximum of one summary column, kept beside the grid so that each sample
// is compared without reading the stored texts again. Blank after a reset, as the cells are.
struct ChannelExtremes
{
    ValueJudge min, max;
    QString minTime, minValue, maxTime, maxValue;
};
// Which ends of a channel moved.
enum ExtremeMoved { emNone = 0, emMin = 1, emMax = 2 };

// A reading line's value, judged as v, folded into the extremes in two steps, so that the texts
// are made only when an end moves: which ends v moves, then the move with the line's value field
// and the stamp.
int ExtremesMoved(const ChannelExtremes &extremes, const ValueJudge &v);
void MoveExtremes(ChannelExtremes &extremes, int moved, const ValueJudge &v, QStringView field, const QString &stamp);
// The ends that moved into column col of the summary grid.
void WriteChannelSummary(TextGrid &summary, int col, const ChannelExtremes &extremes, int moved);

// The companion grid (4 x 6) from the settings.
void FillConfigGrid(TextGrid &config, const TSettings &s);

} // namespace Zentrix
