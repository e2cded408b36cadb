/*
 * Keeps each channel's extremes and writes the summary grid only for the ends a sample moved. Fold
 * and both replay Row methods test a value with ExtremesMoved and hand any move to move. During a
 * replay (m_bulk), extremes() gives the aside copy and the moved ends are gathered, so End writes
 * each column once and Cancel just drops the copy.
 */
#include "model/SheetSummary.h"

#include "base/LocaleFormat.h"
#include "base/ReadingLine.h"
#include "datafile/TextGrid.h"

namespace Zentrix {

namespace {
QString stampOr(const QString &time) { return time.isEmpty() ? CurrentTimeOfDayText() : time; }
} // namespace

void SheetSummary::Fold(int col, QStringView line, const ValueJudge &v, const QString &time)
{
    if (const int moved = ExtremesMoved(extremes(col), v))
        move(col, moved, v, FieldOf(line), stampOr(time));
}

// The extremes change in place; outside a replay the grid is written at once, during one the moved
// ends are only OR-ed into the column's flags for End.
void SheetSummary::move(int col, int moved, const ValueJudge &v, QStringView field, const QString &stamp)
{
    MoveExtremes(extremes(col), moved, v, field, stamp);
    if (m_bulk)
        m_bulkMoved[col] |= moved;
    else
        WriteChannelSummary(m_grid, col, m_extremes[col], moved);
}

void SheetSummary::Clear()
{
    for (ChannelExtremes &x : m_extremes)
        x = ChannelExtremes{};
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c)
            m_grid.SetCell(c, r, QString());
}

void SheetSummary::Begin(bool fromEmpty)
{
    m_bulk = true;
    for (int col = 0; col < 5; ++col) {
        // With fromEmpty the replay's rows alone make the extremes; otherwise they go on from the
        // ones shown now.
        m_bulkExtremes[col] = fromEmpty ? ChannelExtremes{} : m_extremes[col];
        m_bulkMoved[col] = emNone;
    }
}

void SheetSummary::Row(const RowBytes &row)
{
    // A row with no time bytes is stamped with the current time of day, as Fold does for an empty
    // time.
    for (int c = 0; c < 4; ++c)
        // The texts are made only for an end that moves, a few times in a long replay.
        if (const int moved = ExtremesMoved(extremes(c + 1), row.judged[c]))
            move(c + 1, moved, row.judged[c], LineField(row.line[c]),
                 row.time.size ? QString::fromUtf8(row.time.data, static_cast<qsizetype>(row.time.size))
                               : CurrentTimeOfDayText());
}

void SheetSummary::Row(const JudgedRow &row)
{
    const QString *lines[] = {&row.lines.main, &row.lines.sub1, &row.lines.sub2, &row.lines.sub3};
    for (int c = 0; c < 4; ++c)
        Fold(c + 1, *lines[c], row.judged[c], row.lines.time);
}

void SheetSummary::End()
{
    m_bulk = false;
    for (int col = 1; col <= 4; ++col) {
        // The aside extremes replace the kept ones, and each column is written once with every end
        // the replay moved.
        m_extremes[col] = std::move(m_bulkExtremes[col]);
        WriteChannelSummary(m_grid, col, m_extremes[col], m_bulkMoved[col]);
    }
}

} // namespace Zentrix
