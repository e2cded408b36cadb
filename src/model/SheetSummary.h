#pragma once

#include "model/DataSheetRules.h"
#include "model/SheetReplay.h"

#include <QString>
#include <QStringView>

namespace Zentrix {

class TextGrid;

// The data sheet's summary: each channel's judged minimum and maximum with their times, kept
// beside the summary grid so that a sample is folded in without reading the grid's texts again.
// A replay folds its rows aside and writes the grid once at its end, or leaves it as it was.
class SheetSummary : public ReplaySummary
{
public:
    // grid: the summary grid (channel columns 1 to 4, rows of SummaryRow).
    explicit SheetSummary(TextGrid &grid) : m_grid(grid) {}

    // A reading line of column col (1 MAIN .. 4 SUB3), its value judged as v, taken at time
    // (the time of now when empty).
    void Fold(int col, QStringView line, const ValueJudge &v, const QString &time);
    // Empty extremes and a blank grid.
    void Clear();

    // The replay's side (ReplaySummary).
    void Begin(bool fromEmpty) override;
    void Row(const RowBytes &row) override;
    void Row(const JudgedRow &row) override;
    void End() override;
    void Cancel() override { m_bulk = false; }

private:
    ChannelExtremes &extremes(int col) { return (m_bulk ? m_bulkExtremes : m_extremes)[col]; }
    void move(int col, int moved, const ValueJudge &v, QStringView field, const QString &stamp);

    TextGrid &m_grid;
    ChannelExtremes m_extremes[5];
    ChannelExtremes m_bulkExtremes[5];
    bool m_bulk = false;
    int m_bulkMoved[5] = {};
};

} // namespace Zentrix
