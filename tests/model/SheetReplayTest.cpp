// The replay of stored rows, without a window: what the graphs and the summary are given, the
// sample counter, and what an end without a commit puts back.
#include "datafile/TextGrid.h"
#include "model/SheetReplay.h"
#include "settings/Global.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Collects the calls of every fake in one ordered list, so a test can compare the whole
// interleaving of graph, summary and kept calls.
struct Log
{
    std::vector<std::string> calls;
    void operator()(std::string s) { calls.push_back(std::move(s)); }
};

// Logs each call together with SampleCounter at that moment. Built with takesPlain, it claims rows
// through PlainRow, and the expected logs show Row is then never called. Without it, each row
// arrives as a JudgedRow.
class FakeGraph : public ReplayGraph
{
public:
    FakeGraph(Log &log, bool takesPlain) : m_log(log), m_plain(takesPlain) {}
    void Clear() override { m_log("clear"); }
    void Begin() override { m_log("begin"); }
    void ExpectRows(size_t rows) override { m_log("expect " + std::to_string(rows)); }
    bool PlainRow(const RowBytes &, int sheetRow) override
    {
        if (m_plain)
            m_log("plain " + std::to_string(sheetRow) + " at " + std::to_string(SampleCounter));
        return m_plain;
    }
    void Row(const JudgedRow &row) override
    {
        // Logs the trimmed main line and the first judged number, for example 2.500000 for the row
        // DC 2.500V.
        m_log("row " + row.lines.main.trimmed().toStdString() + " at " + std::to_string(SampleCounter) + " = " +
              std::to_string(row.judged[0].num));
    }
    void End() override { m_log("end"); }

private:
    Log &m_log;
    bool m_plain;
};

class FakeSummary : public ReplaySummary
{
public:
    explicit FakeSummary(Log &log) : m_log(log) {}
    void Begin(bool fromEmpty) override { m_log(fromEmpty ? "summary from empty" : "summary from shown"); }
    void Row(const RowBytes &) override { m_log("summary bytes"); }
    void Row(const JudgedRow &) override { m_log("summary texts"); }
    void End() override { m_log("summary end"); }
    void Cancel() override { m_log("summary cancel"); }

private:
    Log &m_log;
};

// Only logs PutBack, which the tests below expect when a replay ends without a commit.
class FakeKept : public ReplayKept
{
public:
    explicit FakeKept(Log &log) : m_log(log) {}
    void PutBack() override { m_log("put back"); }

private:
    Log &m_log;
};

// Rows 1 and 2 hold an index, a main line ending in a carriage return, three empty sub lines and a
// time.
void fill(TextGrid &g)
{
    g.SetRow(1, {"0", "DC  1.000V   \r", "", "", "", "10:00:00"});
    g.SetRow(2, {"1", "DC  2.500V   \r", "", "", "", "10:00:01"});
}

// A single fake graph; the vector of unique_ptrs is moved into the replay, which then owns it.
std::vector<std::unique_ptr<ReplayGraph>> graphs(Log &log, bool takesPlain)
{
    std::vector<std::unique_ptr<ReplayGraph>> v;
    v.push_back(std::make_unique<FakeGraph>(log, takesPlain));
    return v;
}

std::vector<std::unique_ptr<ReplayKept>> kept(Log &log)
{
    std::vector<std::unique_ptr<ReplayKept>> v;
    v.push_back(std::make_unique<FakeKept>(log));
    return v;
}

TEST(SheetReplay, RowsGoToTheGraphsAtRowMinusOneAndTheCounterCountsThem)
{
    for (bool plain : {false, true}) {
        Log log;
        FakeSummary summary(log);
        TextGrid g(6, 3, 1, 1);
        fill(g);
        // Starts the counter at 7, so a final value of 2 shows that counting restarted from the
        // reset instead of adding on.
        RestoreSampleCounter(7);
        {
            SheetReplay replay(graphs(log, plain), kept(log), summary, true);
            ASSERT_TRUE(replay.Wanted());
            ResetSampleCounter(); // the graphs' clear
            replay.Begin();
            replay.ExpectRows(2);
            for (int r = 1; r <= 2; ++r)
                replay.Row(g.RecordOf(r), g.ColCount());
            // With Commit called before the replay is destroyed at the brace, the log ends with
            // summary end and end, and has no cancel or put back.
            replay.Commit();
        }
        EXPECT_EQ(SampleCounter, 2);
        // Row r reaches the graph while the counter is r - 1, the summary begins from empty, and
        // after each graph row the summary gets the raw bytes.
        const std::vector<std::string> want =
            plain ? std::vector<std::string>{"clear", "begin", "summary from empty", "expect 2", "plain 1 at 0",
                                             "summary bytes", "plain 2 at 1", "summary bytes", "summary end", "end"}
                  : std::vector<std::string>{"clear", "begin", "summary from empty", "expect 2",
                                             "row DC  1.000V at 0 = 1.000000", "summary bytes",
                                             "row DC  2.500V at 1 = 2.500000", "summary bytes", "summary end", "end"};
        EXPECT_EQ(log.calls, want) << plain;
    }
}

TEST(SheetReplay, AnEndWithoutCommitPutsEverythingBack)
{
    Log log;
    FakeSummary summary(log);
    TextGrid g(6, 3, 1, 1);
    fill(g);
    RestoreSampleCounter(7);
    {
        SheetReplay replay(graphs(log, false), kept(log), summary, false);
        replay.Begin();
        replay.Row(g.RecordOf(1), g.ColCount());
    }
    // Destroying the replay after Begin without Commit restores the counter to 7, cancels the
    // summary and then puts the kept state back, in that order.
    EXPECT_EQ(SampleCounter, 7);
    ASSERT_GE(log.calls.size(), 2u);
    EXPECT_EQ(log.calls[log.calls.size() - 2], "summary cancel");
    EXPECT_EQ(log.calls.back(), "put back");
}

TEST(SheetReplay, NothingChangesBeforeItBeginsOrWithoutGraphs)
{
    Log log;
    FakeSummary summary(log);
    RestoreSampleCounter(5);
    {
        SheetReplay replay(graphs(log, false), kept(log), summary, true);
    }
    {
        // Without any graph, Wanted is false. Neither this replay nor the one never begun above
        // makes any call or changes the counter.
        SheetReplay none({}, kept(log), summary, true);
        EXPECT_FALSE(none.Wanted());
    }
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(SampleCounter, 5);
}

} // namespace
