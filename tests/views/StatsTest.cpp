#include "TestDir.h"
#include "base/LocaleFormat.h"
#include "model/RunStatistics.h"
#include "views/TfrmStats.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

constexpr qint64 kHour = 3600 * 1000;
const qint64 kStart = QDateTime(QDate(2024, 5, 6), QTime(9, 0)).toMSecsSinceEpoch();

StatFigures figuresOf(std::initializer_list<StatSample> samples)
{
    ChannelStatistics stats;
    for (const StatSample &s : samples)
        stats.Append(s);
    return stats.Run();
}

StatSample num(qint64 ms, double v)
{
    return {kStart + ms, StatKind::Number, v};
}
StatSample over(qint64 ms)
{
    return {kStart + ms, StatKind::Overload, 0};
}
StatSample blank(qint64 ms)
{
    return {kStart + ms, StatKind::Blank, 0};
}

// Four channels as a run gives them, not in alphabetical order: numbers rising 1 V an hour, a
// channel without a number, one with overloads around a single number, and readings whose mean
// needs nine digits (binary fractions, so that every figure is exact).
QList<TStatsRow> fourChannels()
{
    return {
        {"SUB2", "V", figuresOf({num(0, 1), num(kHour, 2), num(2 * kHour, 3)})},
        {"MAIN", "V", figuresOf({blank(0), blank(kHour), blank(2 * kHour)})},
        {"SUB1", "A", figuresOf({over(0), num(kHour, 5), over(2 * kHour)})},
        {"SUB3", "V", figuresOf({num(0, 100.0078125), num(kHour, 100.0234375)})},
    };
}

class Stats : public ::testing::Test
{
protected:
    TestProgramDir program;
    QMdiArea area;
    TfrmStats *stats = nullptr;

    void SetUp() override
    {
        area.resize(1000, 400);
        stats = new TfrmStats(&area);
    }
    QString cell(int row, int column) const
    {
        return stats->SGStats->model()->index(row, column).data().toString();
    }
    QStringList row(int r) const
    {
        QStringList cells;
        for (int c = 0; c < TStatsTable::scColumns; ++c)
            cells << cell(r, c);
        return cells;
    }
};

TEST_F(Stats, AWindowWithoutASourceShowsAnEmptyTable)
{
    EXPECT_EQ(stats->subWindow()->windowTitle(), "Statistics");
    area.show();
    stats->Refresh();
    const QAbstractItemModel *m = stats->SGStats->model();
    EXPECT_EQ(m->rowCount(), 0);
    QStringList headings;
    for (int c = 0; c < m->columnCount(); ++c)
        headings << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(headings, QStringList({"Channel", "Unit", "Count", "Mean", "Std dev", "Min", "Max", "First",
                                     "Last", "Slope /h", "Overloads", "Blanks"}));
    // Read only.
    EXPECT_EQ(stats->SGStats->editTriggers(), QAbstractItemView::NoEditTriggers);
}

// Every figure in its column, in the source's order; a figure without a value is an empty cell.
TEST_F(Stats, CellsOfEachChannel)
{
    stats->SetSource(fourChannels);
    stats->Refresh();
    ASSERT_EQ(stats->SGStats->model()->rowCount(), 4);
    //          Channel Unit Count Mean  Std dev         Min  Max  First Last Slope Overloads Blanks
    EXPECT_EQ(row(0),
              QStringList({"SUB2", "V", "3", "2", "0.8164965809", "1", "3", "1", "3", "1", "0", "0"}));
    EXPECT_EQ(row(1), QStringList({"MAIN", "V", "0", "", "", "", "", "", "", "", "0", "3"}));
    // One number: its deviation is 0, a slope needs two.
    EXPECT_EQ(row(2), QStringList({"SUB1", "A", "1", "5", "0", "5", "5", "5", "5", "", "2", "0"}));
    EXPECT_EQ(row(3), QStringList({"SUB3", "V", "2", "100.015625", "0.0078125", "100.0078125", "100.0234375",
                                   "100.0078125", "100.0234375", "0.015625", "0", "0"}));
    // Where the extremes stand, and the sample deviation beside the population's.
    const QAbstractItemModel *m = stats->SGStats->model();
    EXPECT_EQ(m->index(0, TStatsTable::scMax).data(Qt::ToolTipRole).toString(),
              "Sample 2, 05-06-2024 11:00:00");
    EXPECT_EQ(m->index(0, TStatsTable::scStdDev).data(Qt::ToolTipRole).toString(),
              "Sample standard deviation (n - 1): 1");
    EXPECT_FALSE(m->index(1, TStatsTable::scMin).data(Qt::ToolTipRole).isValid());
    // Numbers to the right, names to the left.
    EXPECT_EQ(m->index(0, TStatsTable::scMean).data(Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(m->index(0, TStatsTable::scChannel).data(Qt::TextAlignmentRole).toInt(),
              int(Qt::AlignLeft | Qt::AlignVCenter));
}

TEST_F(Stats, FiguresTakeTheLocalesDecimalSeparator)
{
    SetDecimalSeparator(',');
    stats->SetSource(fourChannels);
    stats->Refresh();
    EXPECT_EQ(cell(0, TStatsTable::scStdDev), "0,8164965809");
    EXPECT_EQ(cell(3, TStatsTable::scMean), "100,015625");
}

// The timer reads the source anew while the window is shown, and only then.
TEST_F(Stats, RefreshesWhileShownAndNotWhileHidden)
{
    int calls = 0;
    double mean = 1;
    stats->SetSource([&] {
        ++calls;
        StatFigures f;
        f.Numbers = 1;
        f.Mean = mean;
        return QList<TStatsRow>{{"MAIN", "V", f}};
    });
    // Not on screen yet: nothing asked.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(stats->RTimer->isActive());
    EXPECT_EQ(stats->RTimer->interval(), 1000);
    stats->RTimer->setInterval(20);

    area.show();
    // Shown, it reads at once, then with each tick of its timer.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cell(0, TStatsTable::scMean), "1");
    EXPECT_TRUE(stats->RTimer->isActive());
    mean = 2.5;
    EXPECT_TRUE(QTest::qWaitFor([&] { return cell(0, TStatsTable::scMean) == "2.5"; }, 5000));

    stats->subWindow()->hide();
    EXPECT_FALSE(stats->RTimer->isActive());
    const int hiddenAt = calls;
    mean = 7;
    QTest::qWait(150);
    EXPECT_EQ(calls, hiddenAt);
    EXPECT_EQ(cell(0, TStatsTable::scMean), "2.5");
    // Asked directly, it reads all the same.
    stats->Refresh();
    EXPECT_EQ(cell(0, TStatsTable::scMean), "7");

    mean = 8;
    stats->subWindow()->show();
    EXPECT_EQ(cell(0, TStatsTable::scMean), "8");
    EXPECT_TRUE(stats->RTimer->isActive());
}

// A refresh of the same channels leaves the operator's selection where it is; other channels start afresh.
TEST_F(Stats, ARefreshKeepsTheSelectedRow)
{
    QList<TStatsRow> rows = fourChannels();
    stats->SetSource([&] { return rows; });
    stats->Refresh();
    stats->SGStats->selectRow(2);
    rows[2].Figures.Blanks = 9;
    stats->Refresh();
    EXPECT_EQ(cell(2, TStatsTable::scBlanks), "9");
    EXPECT_EQ(stats->SGStats->selectionModel()->selectedRows().value(0).row(), 2);
    rows.removeFirst();
    stats->Refresh();
    EXPECT_EQ(cell(0, TStatsTable::scChannel), "MAIN");
    EXPECT_TRUE(stats->SGStats->selectionModel()->selectedRows().isEmpty());
}

// Ctrl+C in the table, or Copy in its menu, puts the whole table on the clipboard.
TEST_F(Stats, CopyPutsTheTableAsTabSeparatedText)
{
    stats->SetSource(fourChannels);
    area.show();
    stats->SGStats->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QGuiApplication::clipboard()->clear();
    stats->SGStats->setCurrentIndex(stats->SGStats->model()->index(1, 3));
    QTest::keySequence(stats->SGStats, QKeySequence::Copy);
    const QString expected =
        "Channel\tUnit\tCount\tMean\tStd dev\tMin\tMax\tFirst\tLast\tSlope /h\tOverloads\tBlanks\n"
        "SUB2\tV\t3\t2\t0.8164965809\t1\t3\t1\t3\t1\t0\t0\n"
        "MAIN\tV\t0\t\t\t\t\t\t\t\t0\t3\n"
        "SUB1\tA\t1\t5\t0\t5\t5\t5\t5\t\t2\t0\n"
        "SUB3\tV\t2\t100.015625\t0.0078125\t100.0078125\t100.0234375\t100.0078125\t"
        "100.0234375\t0.015625\t0\t0\n";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);

    QGuiApplication::clipboard()->clear();
    EXPECT_EQ(stats->SGStats->contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_TRUE(stats->SGStats->actions().contains(stats->actCopy));
    EXPECT_EQ(stats->actCopy->text(), "Copy");
    stats->actCopy->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
}

} // namespace
