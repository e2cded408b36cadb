#include "model/DataSheetRules.h"
#include "settings/Global.h"
#include "datafile/TextGrid.h"
#include "datafile/GridLine.h"

#include <QSignalSpy>
#include <random>
#include "QtPrint.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

TEST(TextGrid, CellsKeepAnyTextUnchanged)
{
    TextGrid g(6, 3, 1, 1);
    const QString texts[] = {"", "DC  1.234 mV ", QString(300, 'x'), "a,b\r\nc", QString::fromUtf8("Ω µA °C"),
                             QString(QChar(0)) + "z"};
    for (int c = 0; c < 6; ++c)
        g.SetCell(c, 2, texts[c]);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(g.Cell(c, 2), texts[c]) << c;
    // Set as a row, as a run sets its samples; ASCII that turns to other characters midway too.
    QStringList row(std::begin(texts), std::end(texts));
    row[3] = QString::fromUtf8("DC 1.2 mV µ");
    g.SetRow(1, row);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(g.Cell(c, 1), row[c]) << c;
    QByteArray line;
    AppendGridLine(line, row.mid(3, 2), 2);
    EXPECT_EQ(line, QString::fromUtf8("DC 1.2 mV µ,Ω µA °C,\r\n").toUtf8());
    // Rewriting one cell leaves its neighbours alone.
    g.SetCell(3, 2, "new");
    EXPECT_EQ(g.Cell(2, 2), texts[2]);
    EXPECT_EQ(g.Cell(3, 2), "new");
    EXPECT_EQ(g.Cell(4, 2), texts[4]);
    // Outside the grid: nothing, and no write.
    g.SetCell(6, 2, "no");
    g.SetCell(0, 3, "no");
    EXPECT_EQ(g.Cell(6, 2), "");
    EXPECT_EQ(g.Cell(0, -1), "");
    EXPECT_EQ(g.RowCount(), 3);
}

// A row appended is whole when it is announced: a view that reads it then sees its cells.
TEST(TextGrid, AppendedRowIsStoredBeforeItIsAnnounced)
{
    TextGrid g(3, 1, 1, 1);
    QStringList seen;
    QObject::connect(&g, &QAbstractItemModel::rowsInserted, [&](const QModelIndex &, int first, int last) {
        for (int r = first; r <= last; ++r)
            seen << g.Row(r + g.FixedRows()).join('|');
    });
    g.AppendRow({"1", "DC  1.000V   ", QString::fromUtf8("°C")});
    g.AppendRow({"2"});
    EXPECT_EQ(g.RowCount(), 3);
    EXPECT_EQ(seen, QStringList({QString::fromUtf8("1|DC  1.000V   |°C"), "2||"}));
    EXPECT_EQ(g.rowCount(), 2);
}

TEST(TextGrid, RowCountGrowsAndShrinksAsModelRows)
{
    TextGrid g(6, 2, 1, 1);
    QSignalSpy inserted(&g, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&g, &QAbstractItemModel::rowsRemoved);
    EXPECT_EQ(g.rowCount(), 1); // heading row is not a model row
    g.SetRow(1, {"0", "a"});
    g.SetRowCount(5);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 3);
    EXPECT_EQ(g.rowCount(), 4);
    g.SetRow(4, {"3", "d"});
    g.SetRowCount(2);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(g.Cell(1, 1), "a");
    // Growing again gives empty rows, not the dropped texts.
    g.SetRowCount(5);
    EXPECT_EQ(g.Cell(1, 4), "");
    EXPECT_EQ(g.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "");
    g.SetCell(1, 0, "MAIN");
    EXPECT_EQ(g.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "MAIN");
    EXPECT_EQ(g.data(g.index(0, 1), Qt::DisplayRole).toString(), "a");
}

TEST(TextGrid, RewritesDoNotGrowMemoryForever)
{
    TextGrid g(6, 1001, 1, 1);
    for (int pass = 0; pass < 200; ++pass)
        for (int r = 1; r <= 1000; ++r)
            g.SetRow(r, {QString::number(r), "DC  1.234 mV ", "AC  0.000 V  ", "", "", "12:00:00"});
    EXPECT_EQ(g.Cell(0, 1000), "1000");
    EXPECT_EQ(g.Cell(5, 1), "12:00:00");
    // 1000 live rows of ~45 bytes: far below what 200 passes of garbage would hold.
    EXPECT_LT(g.StorageBytes(), 6u << 20);
}

// Rows are stored against earlier rows whose cells they repeat; whatever a row was written against,
// later rewrites, clears, shrinks and the compaction after them must leave every row its own texts.
TEST(TextGrid, RowsStoredAgainstEarlierRowsKeepTheirOwnTexts)
{
    std::mt19937 rnd(11);
    const QStringList words = {"", "DC  1.234V   ", "FR  50.00Hz  ", "TE   23.4C   ", "             ",
                               "12:34:56", QString::fromUtf8("\u00b5A \u20ac"), QString(200, 'x'), "a,b"};
    const int cols = 7, rows = 4000;
    TextGrid g(cols, rows, 1, 1);
    std::vector<QStringList> want(rows, QStringList(cols, QString()));
    auto pick = [&] { return rnd() % 3 ? words[static_cast<int>(rnd() % words.size())] : QString::number(rnd()); };
    // A log: each row mostly repeats the row before.
    for (int r = 1; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            want[r][c] = rnd() % 5 ? want[r - 1][c] : pick();
        g.SetRow(r, want[r]);
    }
    auto check = [&](int step) {
        for (int r = 0; r < rows; ++r)
            ASSERT_EQ(g.Row(r), want[r]) << "row " << r << " after step " << step;
    };
    check(0);
    // Then edits anywhere, enough of them to make the grid rebuild its records more than once.
    for (int step = 1; step <= 40000; ++step) {
        const int r = static_cast<int>(rnd() % rows);
        switch (rnd() % 8) {
        case 0:
            g.ClearRow(r);
            want[r] = QStringList(cols, QString());
            break;
        case 1: {
            const int c = static_cast<int>(rnd() % cols);
            want[r][c] = pick();
            g.SetCell(c, r, want[r][c]);
            break;
        }
        case 2:
            if (step % 500 == 0) {
                const int keep = rows - 1 - static_cast<int>(rnd() % 50);
                g.SetRowCount(keep);
                g.SetRowCount(rows);
                for (int k = keep; k < rows; ++k)
                    want[k] = QStringList(cols, QString());
            }
            break;
        default:
            for (int c = 0; c < cols; ++c)
                want[r][c] = rnd() % 4 ? want[(r + rows - 1) % rows][c] : pick();
            g.SetRow(r, want[r]);
            break;
        }
        if (step % 10000 == 0)
            check(step);
    }
}

// After a swap each grid goes on storing its rows against its own records, not the other's.
TEST(TextGrid, SwappedGridsGoOnStoringAgainstTheirOwnRows)
{
    const int rows = 200;
    TextGrid a(3, rows, 0, 0), b(3, rows, 0, 0);
    auto row = [](char grid, int r) {
        return QStringList{QString::number(r), QStringLiteral("DC  1.23%1V   ").arg(grid), QStringLiteral("%1 the same %1").arg(grid)};
    };
    for (int r = 0; r < rows / 2; ++r) {
        a.SetRow(r, row('a', r));
        b.SetRow(r, row('b', r));
    }
    a.SwapContent(b);
    // Rows like the ones each grid held before: they repeat cells of the other grid's rows now.
    for (int r = rows / 2; r < rows; ++r) {
        a.SetRow(r, row('a', r));
        b.SetRow(r, row('b', r));
    }
    for (int r = 0; r < rows; ++r) {
        ASSERT_EQ(a.Row(r), row(r < rows / 2 ? 'b' : 'a', r)) << r;
        ASSERT_EQ(b.Row(r), row(r < rows / 2 ? 'a' : 'b', r)) << r;
    }
}

// What a log's rows repeat is not stored again: a row costs about what changes in it.
TEST(TextGrid, LogRowsCostAboutWhatChanges)
{
    const int rows = 400000;
    TextGrid g(7, rows + 1, 1, 1);
    for (int r = 1; r <= rows; ++r)
        g.SetRow(r, {QString::number(r), QStringLiteral("DC%1V   ").arg((r % 4000) * 0.001, 7, 'f', 3),
                     "FR  50.00Hz  ", "TE   23.4C   ", "             ", QStringLiteral("12:%1:00").arg(r / 60 % 60, 2, 10, QChar('0'))});
    EXPECT_EQ(g.Cell(1, rows), "DC  0.000V   ");
    EXPECT_EQ(g.Cell(3, rows), "TE   23.4C   ");
    // Whole rows take about 80 bytes a row with their index; rows stored against an earlier one
    // about 35, and the chunks' unused ends a few more.
    EXPECT_LT(double(g.StorageBytes()) / rows, 55.0);
}

TEST(ReplayRowLines, ShortCellsBecomeBlankLines)
{
    const QString blank = QString(13, ' ') + "\r";
    const struct
    {
        QString cell;
        QString line;
    } cases[] = {
        {"", blank},
        {"DC  1.234 m", blank},                        // 11 characters
        {"DC  1.234 mV", "DC  1.234 mV\r"},            // 12
        {"DC  1.234 mV ", "DC  1.234 mV \r"},          // 13
        {QString(300, 'x'), QString(255, 'x')},        // a line holds at most 255 characters
        {QString::fromUtf8("TE  23.4 °C "), QString::fromUtf8("TE  23.4 °C \r")},
        {QString::fromUtf8("°°°°°°°°°°°"), blank},     // 11 characters in more bytes
    };
    for (const auto &c : cases) {
        TextGrid g(6, 2, 1, 1);
        g.SetRow(1, {"0", c.cell, "", c.cell, "", "12:00:00"});
        const ReplayedRow r = ReplayRowLines(g, 1);
        EXPECT_EQ(r.main, c.line) << c.cell.toStdString();
        EXPECT_EQ(r.sub2, c.line) << c.cell.toStdString();
        EXPECT_EQ(r.sub1, blank);
        EXPECT_EQ(r.time, "12:00:00");
    }
    // A row that was never written replays as four blank lines.
    TextGrid g(6, 2, 1, 1);
    const ReplayedRow r = ReplayRowLines(g, 1);
    EXPECT_EQ(r.sub3, blank);
    EXPECT_EQ(r.time, "");
}

} // namespace
