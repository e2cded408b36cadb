#pragma once

#include "model/DataSheetRules.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace Zentrix {

// What a window a replay changes showed when it began, put back when the replay ends without
// being committed (a cancel, an error).
class ReplayKept
{
public:
    virtual ~ReplayKept() = default;
    virtual void PutBack() = 0;
};

// A graph that takes the replay's rows: cleared, fed every row, shown at the end.
class ReplayGraph
{
public:
    virtual ~ReplayGraph() = default;
    virtual void Clear() = 0;
    virtual void Begin() = 0;
    virtual void ExpectRows(size_t rows) = 0;
    // A plain row from its bytes (row sheetRow of the sheet replayed); false when the graph wants
    // the row's texts, which Row then gives it.
    virtual bool PlainRow(const RowBytes &row, int sheetRow) = 0;
    virtual void Row(const JudgedRow &row) = 0;
    virtual void End() = 0;
};

// The data sheet's summary, its extremes folded aside while the replay runs.
class ReplaySummary
{
public:
    virtual ~ReplaySummary() = default;
    virtual void Begin(bool fromEmpty) = 0;
    virtual void Row(const RowBytes &row) = 0;
    virtual void Row(const JudgedRow &row) = 0;
    virtual void End() = 0;
    virtual void Cancel() = 0;
};

// A replay of stored rows into the graph windows and the summary: as the rows added one by one
// after a clear of the graphs would leave them, with each row's values judged once. Row r goes to
// the graphs at sample number r - 1 (the sample counter counts the rows). Until it is committed,
// its end (a cancel, an error) puts the windows, the summary and the sample counter back.
class SheetReplay
{
public:
    // With no graphs there is nothing to replay, not even the summary.
    SheetReplay(std::vector<std::unique_ptr<ReplayGraph>> graphs, std::vector<std::unique_ptr<ReplayKept>> kept,
                ReplaySummary &summary, bool fromEmptySummary);
    ~SheetReplay();
    SheetReplay(const SheetReplay &) = delete;
    SheetReplay &operator=(const SheetReplay &) = delete;

    bool Wanted() const { return !m_graphs.empty(); }
    bool Begun() const { return m_begun; }
    // Clears the graphs and starts; from here on an end without a commit puts everything back.
    void Begin();
    // The next row, as its stored record in a grid of cols columns. Most rows go from their
    // bytes; the texts are made for a row that needs them.
    void Row(const char *record, int cols);
    int Rows() const { return m_row; }
    void ExpectRows(size_t rows);
    // Shows what the replay made.
    void Commit();
    bool Committed() const { return m_committed; }

private:
    std::vector<std::unique_ptr<ReplayGraph>> m_graphs;
    std::vector<std::unique_ptr<ReplayKept>> m_kept;
    ReplaySummary &m_summary;
    bool m_fromEmpty;
    int m_keptCounter;
    bool m_begun = false, m_committed = false;
    int m_row = 0;
    RowBytes m_bytes;
    JudgedRow m_texts;
};

} // namespace Zentrix
