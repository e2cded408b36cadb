/*
 * Feeds stored rows into the graphs and the summary and undoes the replay unless it is committed.
 * Begin clears and then starts each graph and the summary, Row feeds one row to each and advances
 * the sample counter, and Commit ends the summary and then the graphs.
 */
#include "model/SheetReplay.h"

#include "settings/Global.h"

namespace Zentrix {

// The sample counter is taken here, before any row moves it, for the destructor to restore.
SheetReplay::SheetReplay(std::vector<std::unique_ptr<ReplayGraph>> graphs, std::vector<std::unique_ptr<ReplayKept>> kept,
                         ReplaySummary &summary, bool fromEmptySummary)
    : m_graphs(std::move(graphs)), m_kept(std::move(kept)), m_summary(summary), m_fromEmpty(fromEmptySummary),
      m_keptCounter(SampleCounter)
{
}

SheetReplay::~SheetReplay()
{
    // Before it began, nothing was changed.
    if (m_committed || !m_begun)
        return;
    m_summary.Cancel();
    for (auto &k : m_kept)
        k->PutBack();
    RestoreSampleCounter(m_keptCounter);
}

void SheetReplay::Begin()
{
    // Set first, so that a failure while clearing or starting the graphs still leaves the
    // destructor to put everything back.
    m_begun = true;
    for (auto &g : m_graphs)
        g->Clear();
    for (auto &g : m_graphs)
        g->Begin();
    m_summary.Begin(m_fromEmpty);
}

void SheetReplay::Row(const char *record, int cols)
{
    ++m_row;
    JudgeRecordBytes(record, cols, m_bytes);
    bool texts = false;
    // The texts are judged at most once per row, on the first call, and never for a row whose
    // bytes satisfy all takers.
    auto withTexts = [&]() -> const JudgedRow & {
        if (!texts)
            JudgeRecord(record, cols, m_texts);
        texts = true;
        return m_texts;
    };
    for (auto &g : m_graphs)
        if (!(m_bytes.plain && g->PlainRow(m_bytes, m_row)))
            g->Row(withTexts());
    if (m_bytes.plain)
        m_summary.Row(m_bytes);
    else
        m_summary.Row(withTexts());
    AdvanceSampleCounter();
}

void SheetReplay::ExpectRows(size_t rows)
{
    for (auto &g : m_graphs)
        g->ExpectRows(rows);
}

void SheetReplay::Commit()
{
    m_committed = true;
    if (!m_begun)
        return;
    m_summary.End();
    for (auto &g : m_graphs)
        g->End();
}

} // namespace Zentrix
