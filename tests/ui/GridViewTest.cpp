// The grid view paints rows itself; a QTableView set up as the view was before is the picture to match.
#include "ui/GridView.h"
#include "datafile/TextGrid.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// A sheet like the Data Sheet's: a heading row, the NO column fixed, texts that tell row and column.
std::unique_ptr<TextGrid> sheet(int rows, int firstNumber = 0, int fixedCols = 1, int fixedRows = 1)
{
    auto grid = std::make_unique<TextGrid>(6, rows + fixedRows, fixedCols, fixedRows);
    if (fixedRows > 0)
        grid->SetRow(0, {"NO", "MAIN", "SUB1", "SUB2", "SUB3", "TIME"});
    const int widths[] = {40, 91, 91, 90, 89, 56};
    for (int c = 0; c < 6; ++c)
        grid->SetColWidth(c, widths[c]);
    for (int r = 0; r < rows; ++r) {
        const QString n = QString::number(firstNumber + r);
        grid->SetRow(r + fixedRows,
                     {n, "DC " + n + " V", "AC " + n, r % 3 ? "FR " + n : "", "", "12:00:" + n.right(2)});
    }
    return grid;
}

// The view as it was: a table view with the same settings, whose fixed column scrolls away.
std::unique_ptr<QTableView> tableLike(TextGrid &grid, const GridView &view)
{
    auto t = std::make_unique<QTableView>();
    t->setModel(&grid);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setWordWrap(false);
    t->verticalHeader()->hide();
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(18);
    t->verticalHeader()->setMinimumSectionSize(18);
    t->horizontalHeader()->setSectionsMovable(true);
    t->horizontalHeader()->setHighlightSections(false);
    t->horizontalHeader()->setFixedHeight(19);
    t->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    t->horizontalHeader()->setVisible(grid.FixedRows() > 0);
    t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    t->setPalette(view.palette());
    t->setFont(view.font());
    for (int c = 0; c < grid.ColCount(); ++c)
        t->setColumnWidth(c, grid.ColWidth(c));
    t->resize(view.size());
    t->show();
    return t;
}

int fixedWidth(const GridView &view)
{
    int w = 0;
    for (int c = 0; c < view.grid()->FixedCols(); ++c)
        w += view.columnWidth(c);
    return w;
}

// Differing pixels of two pictures inside area, with the pictures saved for a look when they differ.
int differences(const QImage &ours, const QImage &expected, const QRect &area, const QString &name)
{
    if (ours.size() != expected.size())
        return -1;
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += ours.pixel(x, y) != expected.pixel(x, y);
    if (n > 0) {
        const QString dir = QDir::tempPath() + "/gridview-test";
        QDir().mkpath(dir);
        ours.save(dir + '/' + name + "-ours.png");
        expected.save(dir + '/' + name + "-expected.png");
    }
    return n;
}

// The picture of the table view in the same place, with the fixed columns taken from its picture
// when not scrolled sideways: that is where the pinned columns stay.
QImage expectedPicture(const GridView &view, QTableView &table)
{
    QImage expected = table.grab().toImage();
    const int scrolled = table.horizontalScrollBar()->value();
    if (scrolled > 0 && view.grid()->FixedCols() > 0) {
        table.horizontalScrollBar()->setValue(0);
        settle();
        const QImage flat = table.grab().toImage();
        const QPoint at =
            table.viewport()->geometry().topLeft() - QPoint(0, view.horizontalHeader()->height());
        const QRect strip(
            at, QSize(fixedWidth(view), view.viewport()->height() + view.horizontalHeader()->height()));
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                expected.setPixel(x, y, flat.pixel(x, y));
        table.horizontalScrollBar()->setValue(scrolled);
        settle();
    }
    return expected;
}

struct LookCase
{
    const char *name;
    int fixedCols, fixedRows;
    int selected;              // model row, or -1
    int down;                  // first row shown, -1 the last
    int sideways;              // pixels scrolled sideways, -1 all the way
    std::pair<int, int> moved; // a column dragged from one place to another, or {-1,-1}
    bool summary;              // centered blue texts, as the summary's
};

void PrintTo(const LookCase &c, std::ostream *os)
{
    *os << c.name;
}

class GridViewLook : public ::testing::TestWithParam<LookCase>
{
};

TEST_P(GridViewLook, PaintsWhatATableViewPainted)
{
    const LookCase &c = GetParam();
    auto grid = sheet(40, 0, c.fixedCols, c.fixedRows);
    // Texts too long for their cell end in an ellipsis, as before.
    grid->SetCell(1, c.fixedRows + 2, "a text far too long for the width of its column");
    if (c.summary) {
        grid->SetTextColor(Qt::blue);
        grid->SetCentered(true);
    }
    GridView view(grid.get());
    if (c.summary)
        view.SetSelectedTextColor(Qt::blue);
    view.resize(330, 190);
    view.show();
    auto table = tableLike(*grid, view);
    settle();
    if (c.moved.first >= 0) {
        view.horizontalHeader()->moveSection(c.moved.first, c.moved.second);
        table->horizontalHeader()->moveSection(c.moved.first, c.moved.second);
    }
    if (c.selected >= 0) {
        grid->SetCurrentRow(c.selected + c.fixedRows);
        table->selectRow(c.selected);
        settle();
        ASSERT_EQ(view.currentRow(), c.selected);
    }
    // The scroll bars' ranges are the table view's too, so the whole picture matches.
    ASSERT_EQ(view.verticalScrollBar()->maximum(), table->verticalScrollBar()->maximum());
    ASSERT_EQ(view.horizontalScrollBar()->maximum(), table->horizontalScrollBar()->maximum());
    const int down = c.down < 0 ? table->verticalScrollBar()->maximum() : c.down;
    const int sideways = c.sideways < 0 ? table->horizontalScrollBar()->maximum() : c.sideways;
    for (QAbstractScrollArea *a :
         {static_cast<QAbstractScrollArea *>(&view), static_cast<QAbstractScrollArea *>(table.get())}) {
        a->verticalScrollBar()->setValue(down);
        a->horizontalScrollBar()->setValue(sideways);
    }
    settle();
    ASSERT_EQ(view.firstVisibleRow(), down);
    ASSERT_EQ(table->verticalScrollBar()->value(), down);
    ASSERT_EQ(view.horizontalScrollBar()->value(), sideways);
    const QImage ours = view.grab().toImage();
    const QImage expected = expectedPicture(view, *table);
    EXPECT_EQ(differences(ours, expected, ours.rect(), c.name), 0)
        << "pictures in " << QDir::tempPath().toStdString() << "/gridview-test";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridViewLook,
    ::testing::Values(LookCase{"top", 1, 1, -1, 0, 0, {-1, -1}, false},
                      LookCase{"down_with_a_selected_row", 1, 1, 9, 7, 0, {-1, -1}, false},
                      LookCase{"sideways_under_the_fixed_column", 1, 1, 3, 2, 70, {-1, -1}, false},
                      LookCase{"to_both_ends", 1, 1, 39, -1, -1, {-1, -1}, false},
                      LookCase{"moved_column", 1, 1, 4, 1, 25, {1, 4}, false},
                      LookCase{"summary", 1, 1, 0, 0, 0, {-1, -1}, true},
                      LookCase{"no_fixed_rows_or_columns", 0, 0, 2, 3, 10, {-1, -1}, false}),
    [](const ::testing::TestParamInfo<LookCase> &i) { return std::string(i.param.name); });

TEST(GridView, FixedColumnStaysFirst)
{
    auto grid = sheet(5);
    GridView view(grid.get());
    QHeaderView *h = view.horizontalHeader();
    h->moveSection(0, 3); // the NO column dragged away
    EXPECT_EQ(h->visualIndex(0), 0);
    h->moveSection(4, 0); // another column dropped under it
    EXPECT_EQ(h->visualIndex(0), 0);
    EXPECT_EQ(h->visualIndex(4), 1);
    // The grid's own columns never move.
    EXPECT_EQ(grid->Cell(4, 1), "");
    EXPECT_EQ(grid->Cell(1, 1), "DC 0 V");
}

// Row visible whole in the viewport.
bool shownWhole(const GridView &view, int row)
{
    const QRect r = view.visualRect(view.grid()->index(row, 0));
    return r.top() >= 0 && r.bottom() < view.viewport()->height();
}

TEST(GridView, KeysAndClicksMoveTheSelectedRow)
{
    auto grid = sheet(100);
    GridView view(grid.get());
    view.resize(330, 190);
    view.show();
    settle();
    const int page = view.viewport()->height() / GridView::kRowHeight;
    ASSERT_GT(page, 2);
    EXPECT_EQ(view.currentRow(), -1);
    struct Step
    {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        int row;
    };
    const Step steps[] = {
        {Qt::Key_Down, {}, 0},
        {Qt::Key_Down, {}, 1},
        {Qt::Key_Up, {}, 0},
        {Qt::Key_Up, {}, 0},
        {Qt::Key_PageDown, {}, page},
        {Qt::Key_PageDown, {}, 2 * page},
        {Qt::Key_PageUp, {}, page},
        {Qt::Key_End, {}, 99},
        {Qt::Key_Down, {}, 99},
        {Qt::Key_PageUp, {}, 99 - page},
        {Qt::Key_Home, {}, 0},
        {Qt::Key_End, Qt::ControlModifier, 99},
        {Qt::Key_Home, Qt::ControlModifier, 0},
    };
    for (const Step &s : steps) {
        QTest::keyClick(&view, s.key, s.mods);
        EXPECT_EQ(view.currentRow(), s.row) << "key " << s.key;
        EXPECT_TRUE(shownWhole(view, s.row)) << "key " << s.key << ": first shown " << view.firstVisibleRow();
    }
    // A click selects the row under it, in a scrolled column too.
    view.verticalScrollBar()->setValue(50);
    view.horizontalScrollBar()->setValue(60);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(200, 2 * GridView::kRowHeight + 5));
    EXPECT_EQ(view.currentRow(), 52);
    // Left and right scroll sideways.
    const int before = view.horizontalScrollBar()->value();
    QTest::keyClick(&view, Qt::Key_Right);
    EXPECT_GT(view.horizontalScrollBar()->value(), before);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.horizontalScrollBar()->value(), before);
    // With three rows left, a click below them selects nothing.
    grid->SetRowCount(4);
    EXPECT_EQ(view.currentRow(), -1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(100, 3 * GridView::kRowHeight + 2));
    EXPECT_EQ(view.currentRow(), -1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(100, 3 * GridView::kRowHeight - 2));
    EXPECT_EQ(view.currentRow(), 2);
}

TEST(GridView, PointsTellTheCellShownThere)
{
    auto grid = sheet(30);
    GridView view(grid.get());
    view.resize(250, 190);
    view.show();
    settle();
    view.verticalScrollBar()->setValue(4);
    view.horizontalScrollBar()->setValue(100);
    settle();
    struct Case
    {
        QPoint at;
        int row, col; // -1: no cell
    };
    // Scrolled 100 px: NO stays at 0..39, MAIN is gone under it, SUB1 shows from 40 to 121, SUB2 122..211.
    const Case cases[] = {
        {{5, 5}, 4, 0},    {{39, 17}, 4, 0},  {{40, 18}, 5, 2},  {{121, 40}, 6, 2}, {{122, 40}, 6, 3},
        {{211, 40}, 6, 3}, {{212, 40}, 6, 4}, {{-1, 5}, -1, -1}, {{5, -1}, -1, -1},
    };
    for (const Case &c : cases) {
        const QModelIndex i = view.indexAt(c.at);
        EXPECT_EQ(i.isValid() ? i.row() : -1, c.row) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(i.isValid() ? i.column() : -1, c.col) << c.at.x() << "," << c.at.y();
    }
}

TEST(GridView, FollowsTheNewestRowAddedInOneTurn)
{
    auto grid = sheet(1);
    GridView view(grid.get());
    view.resize(330, 190);
    view.show();
    settle();
    for (int r = 2; r <= 5000; ++r) {
        grid->SetRowCount(r + 1);
        grid->SetRow(r, {QString::number(r)});
        grid->SetCurrentRow(r);
    }
    settle();
    EXPECT_EQ(view.currentRow(), 4999);
    EXPECT_TRUE(shownWhole(view, 4999)) << "first shown " << view.firstVisibleRow();
    // And the next one, in a later turn.
    grid->SetRowCount(5002);
    grid->SetRow(5001, {"5001"});
    grid->SetCurrentRow(5001);
    settle();
    EXPECT_EQ(view.currentRow(), 5000);
    EXPECT_TRUE(shownWhole(view, 5000));
    // Rows dropped take the selection with them; the view goes back within the rows left.
    grid->SetRowCount(11);
    settle();
    EXPECT_EQ(view.currentRow(), -1);
    EXPECT_LE(view.firstVisibleRow(), 9);
    EXPECT_EQ(view.verticalScrollBar()->maximum(),
              std::max(0, 10 - view.viewport()->height() / GridView::kRowHeight));
}

// Ten million rows of 18 pixels: the end is reached and painted as the end of a short sheet is.
TEST(GridView, TenMillionRowsScrollToTheEnd)
{
    constexpr int kRows = 10000000;
    TextGrid grid(6, kRows + 1, 1, 1);
    auto shortSheet = sheet(30, kRows - 30);
    for (int c = 0; c < 6; ++c)
        grid.SetColWidth(c, shortSheet->ColWidth(c));
    for (int r = 1; r <= 30; ++r)
        grid.SetRow(kRows - 30 + r, shortSheet->Row(r));
    grid.SetRow(0, shortSheet->Row(0));
    GridView view(&grid);
    view.resize(330, 190);
    view.show();
    settle();
    const int page = view.viewport()->height() / GridView::kRowHeight;
    EXPECT_EQ(view.verticalScrollBar()->maximum(), kRows - page);
    grid.SetCurrentRow(kRows);
    settle();
    EXPECT_EQ(view.currentRow(), kRows - 1);
    EXPECT_EQ(view.firstVisibleRow(), kRows - page);
    const QModelIndex last = view.indexAt(QPoint(5, view.viewport()->height() - 2));
    EXPECT_EQ(last.row(), kRows - 1);
    EXPECT_EQ(last.data().toString(), QString::number(kRows - 1));

    auto table = tableLike(*shortSheet, view);
    table->selectRow(29);
    settle();
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
    settle();
    // Headings and rows; the scroll bars differ with the row count.
    const QRect area(table->viewport()->geometry().topLeft() - QPoint(0, 19),
                     QSize(table->viewport()->width(), table->viewport()->height() + 19));
    EXPECT_EQ(differences(view.grab().toImage(), table->grab().toImage(), area, "ten-million"), 0);

    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.firstVisibleRow(), 0);
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.currentRow(), kRows - 1);
    EXPECT_EQ(view.firstVisibleRow(), kRows - page);
}

} // namespace
