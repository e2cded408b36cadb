/*
 * Paints a TextGrid row by row, straight from the model, inside a scroll area. A horizontal header
 * names the columns, and when the grid has fixed columns a second header is laid over its left
 * end. The vertical scroll bar's value is the first row shown and the horizontal one's is a pixel
 * offset; rowY, topY and floorDiv convert between rows and viewport pixels for painting, hit tests
 * and partial repaints. Model signals arrive through Guarded handlers: row changes shift the
 * current row and defer the scroll-bar layout to one queued updateGeometries per turn, which key
 * presses, mouse presses and moves, and scrolling to a row force first. Painting goes in two
 * passes, the scrolling columns first and then the fixed ones over them.
 */
#include "ui/GridView.h"

#include "ui/Guarded.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include <algorithm>
#include <climits>

namespace Zentrix {

namespace {

// The fixed columns' headings, drawn as the same sections of the main heading are: a lone section
// would be drawn as the only one, without the line that parts it from the next.
class FixedHeadings : public QHeaderView
{
public:
    // m_main is the scrolling header, whose shown sections decide each heading's place in the row.
    FixedHeadings(QHeaderView *main, QWidget *parent) : QHeaderView(Qt::Horizontal, parent), m_main(main) {}

protected:
    // The position comes from the section's place among all shown sections of the main heading,
    // not of this one. For example, with four shown, the fixed column at visual 1 is Middle rather
    // than End.
    void initStyleOptionForIndex(QStyleOptionHeader *opt, int logical) const override
    {
        QHeaderView::initStyleOptionForIndex(opt, logical);
        const int shown = m_main->count() - m_main->hiddenSectionCount();
        const int at = m_main->visualIndex(logical);
        if (shown == 1)
            opt->position = QStyleOptionHeader::OnlyOneSection;
        else if (at == 0)
            opt->position = QStyleOptionHeader::Beginning;
        else if (at == shown - 1)
            opt->position = QStyleOptionHeader::End;
        else
            opt->position = QStyleOptionHeader::Middle;
    }

private:
    QHeaderView *m_main;
};

// The cells of a row with a background of its own take it over the grid's, also when selected.
class RowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Set by paintColumns before each row's cells are painted and reset to invalid afterwards;
    // while it is invalid, the grid's own colours are kept.
    QColor rowColor; // of the row being painted

protected:
    void initStyleOption(QStyleOptionViewItem *opt, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(opt, index);
        if (rowColor.isValid()) {
            opt->backgroundBrush = rowColor;
            // Highlight is set too, so a selected row keeps its own colour rather than the
            // selection colour.
            opt->palette.setColor(QPalette::Highlight, rowColor);
        }
    }
};

// Division that rounds towards minus infinity for a positive b, so pixels above the first row map
// to negative row offsets. For example, floorDiv(-1, 18) is -1 and floorDiv(-19, 18) is -2, where
// plain division gives 0 and -1.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// When main is given, the header is a FixedHeadings drawn as part of main. Either header shows
// only when the grid has fixed rows to serve as headings.
QHeaderView *makeHeader(TextGrid *grid, QWidget *parent, QHeaderView *main = nullptr)
{
    QHeaderView *h = main ? new FixedHeadings(main, parent) : new QHeaderView(Qt::Horizontal, parent);
    h->setModel(grid);
    h->setSectionsClickable(true);
    h->setHighlightSections(false);
    h->setFixedHeight(GridView::kHeadingHeight);
    h->setDefaultAlignment(Qt::AlignCenter);
    h->setHidden(grid->FixedRows() == 0);
    return h;
}

} // namespace

GridView::GridView(TextGrid *grid, QWidget *parent)
    : QAbstractScrollArea(parent), m_grid(grid), m_header(makeHeader(grid, this)),
      m_delegate(new RowDelegate(this))
{
    setFocusPolicy(Qt::StrongFocus);
    m_header->setSectionsMovable(true);
    if (grid->FixedCols() > 0) {
        m_fixedHeader = makeHeader(grid, this, m_header);
        m_fixedHeader->setObjectName(QStringLiteral("fixedHeadings"));
        m_fixedHeader->setSectionResizeMode(QHeaderView::Fixed);
        m_fixedHeader->raise();
    }
    // Selected rows look like the others.
    SetSelectedTextColor(Qt::black);

    // A resized fixed column is resized in the fixed headings as well, so the two stay the same
    // width; then the layout and the picture follow the new widths.
    connect(m_header, &QHeaderView::sectionResized, this, Guarded([this](int logical, int, int size) {
                if (m_fixedHeader && m_grid && logical < m_grid->FixedCols())
                    m_fixedHeader->resizeSection(logical, size);
                updateGeometries();
                viewport()->update();
            }));
    connect(m_header, &QHeaderView::sectionMoved, this, Guarded([this] {
                keepFixedColumnsFirst();
                viewport()->update();
            }));

    // The handlers keep m_current on the same row as rows come and go, and they defer the
    // scroll-bar layout.
    connect(grid, &QAbstractItemModel::rowsInserted, this,
            Guarded([this](const QModelIndex &, int first, int last) { rowsInserted(first, last); }));
    connect(grid, &QAbstractItemModel::rowsRemoved, this,
            Guarded([this](const QModelIndex &, int first, int last) { rowsRemoved(first, last); }));
    connect(grid, &QAbstractItemModel::modelReset, this, Guarded(this, &GridView::modelReset));
    connect(grid, &QAbstractItemModel::layoutChanged, this, Guarded([this] {
                updateGeometries();
                viewport()->update();
            }));
    connect(grid, &QAbstractItemModel::dataChanged, this,
            Guarded([this](const QModelIndex &from, const QModelIndex &to) {
                // Only the on-screen rows of the changed range are repainted; the columns of the
                // range play no part.
                updateRows(from.row(), to.row());
            }));
    connect(grid, &TextGrid::columnWidthsChanged, this, Guarded(this, &GridView::applyWidths));
    // Each signalled row is followed at most once per turn, through scrollToPending.
    connect(grid, &TextGrid::currentRowChanged, this, Guarded(this, &GridView::showCurrentRow));
    // The grid's widths are copied in before the first layout; applyWidths also runs that layout.
    applyWidths();
}

int GridView::rowCount() const
{
    return m_grid ? m_grid->rowCount() : 0;
}

int GridView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

int GridView::pageRows() const
{
    // For example, a 100-pixel viewport holds 5 rows of 18. A viewport under 18 pixels still
    // counts as one row, so paging always moves.
    return std::max(1, viewport()->height() / kRowHeight);
}

int GridView::columnWidth(int col) const
{
    return m_header->sectionSize(col);
}

int GridView::fixedWidth() const
{
    if (!m_grid)
        return 0;
    int width = 0;
    // Only the first FixedCols logical columns count; keepFixedColumnsFirst holds them at the same
    // visual places, so their widths add up to the span from the left edge.
    for (int c = 0; c < std::min(m_grid->FixedCols(), m_header->count()); ++c)
        if (!m_header->isSectionHidden(c))
            width += m_header->sectionSize(c);
    return width;
}

int GridView::columnX(int col) const
{
    // Fixed columns stand at the left edge whatever the sideways scrolling.
    return m_grid && col < m_grid->FixedCols() ? m_header->sectionPosition(col)
                                               : m_header->sectionViewportPosition(col);
}

int GridView::topY() const
{
    // Only while the scroll bar knows all the rows (it learns of new ones once per turn).
    const QScrollBar *v = verticalScrollBar();
    const int below = rowCount() - v->value();
    // For example, with a 100-pixel viewport, 20 rows and the bar at its maximum of 15, below is
    // 5. Row 15 then starts at 100 - 90 = 10, and row 14 shows its lower 10 pixels above it.
    if (v->maximum() > 0 && v->value() == v->maximum() && below <= pageRows())
        return viewport()->height() - below * kRowHeight;
    return 0;
}

qint64 GridView::rowY(int row) const
{
    return topY() + qint64(row - firstVisibleRow()) * kRowHeight;
}

int GridView::rowAt(int y) const
{
    if (y < 0)
        return -1;
    // For example, with topY at 10 and the bar at 15, y = 5 gives 15 + floorDiv(-5, 18) = 14, the
    // partly shown row above.
    const int row = firstVisibleRow() + floorDiv(y - topY(), kRowHeight);
    return row >= 0 && row < rowCount() ? row : -1;
}

int GridView::columnAt(int x) const
{
    if (!m_grid || x < 0)
        return -1;
    // Fixed columns are tried first because they are painted over the scrolled column under them;
    // logicalIndexAt alone would return that scrolled column once the view is scrolled sideways.
    if (x < fixedWidth()) {
        for (int c = 0; c < m_grid->FixedCols(); ++c)
            if (!m_header->isSectionHidden(c) && x >= columnX(c) && x < columnX(c) + m_header->sectionSize(c))
                return c;
    }
    return m_header->logicalIndexAt(x);
}

QModelIndex GridView::indexAt(const QPoint &pos) const
{
    const int row = rowAt(pos.y());
    const int col = columnAt(pos.x());
    return row >= 0 && col >= 0 ? m_grid->index(row, col) : QModelIndex();
}

QRect GridView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_grid)
        return {};
    // Rows far off screen are placed at the far ends of what a rectangle can hold.
    const qint64 y = std::clamp<qint64>(rowY(index.row()), INT_MIN / 2, INT_MAX / 2);
    // The limits are halved so that y plus the row height still fits in an int.
    return {columnX(index.column()), int(y), m_header->sectionSize(index.column()), kRowHeight};
}

void GridView::updateGeometriesLater()
{
    // Any number of calls made before the queued one runs cause a single layout.
    if (m_placePending)
        return;
    m_placePending = true;
    QMetaObject::invokeMethod(this, &GridView::updateGeometriesNow, Qt::QueuedConnection);
}

void GridView::updateGeometriesNow()
{
    // Does nothing when updateGeometries has already run since the call was queued, because it
    // clears the flag. Callers use it to catch up before reading the scroll bars.
    if (m_placePending)
        updateGeometries();
}

void GridView::updateGeometries()
{
    // m_placing stops a nested run, such as one from resizeEvent while the margins or scroll bars
    // change here.
    if (m_placing || !m_grid)
        return;
    m_placing = true;
    m_placePending = false;
    const int headingHeight = m_header->isHidden() ? 0 : kHeadingHeight;
    // The headings sit in the top margin above the viewport, so they neither scroll with the rows
    // nor cover them.
    setViewportMargins(0, headingHeight, 0, 0);
    const QRect vg = viewport()->geometry();
    m_header->setGeometry(vg.left(), vg.top() - headingHeight, vg.width(), headingHeight);
    if (m_fixedHeader) {
        m_fixedHeader->setGeometry(vg.left(), vg.top() - headingHeight, std::min(fixedWidth(), vg.width()),
                                   headingHeight);
        m_fixedHeader->setHidden(m_header->isHidden());
    }

    // Without scroll bars when everything fits in the room they would take.
    const int rows = rowCount();
    const int length = m_header->length();
    QSize room = viewport()->size();
    const QSize most = maximumViewportSize();
    // maximumViewportSize is the room without scroll bars. When every row and column fits in it,
    // the ranges are computed from that larger room, so both come out empty.
    if (most.width() >= length && most.height() >= qint64(rows) * kRowHeight)
        room = most;

    // Sideways by the pixel; a step is a share of the columns that fit.
    int columnsInView = 0;
    // Counts the columns that fit whole, taken from the right end in visual order. For example, a
    // 600-pixel room with 200-pixel columns gives 3, and a step of 600 / 4 = 150 pixels; the step
    // is never below 2.
    for (int v = m_header->count() - 1, width = 0; v >= 0; --v) {
        const int logical = m_header->logicalIndex(v);
        if (m_header->isSectionHidden(logical))
            continue;
        width += m_header->sectionSize(logical);
        if (width > room.width())
            break;
        ++columnsInView;
    }
    QScrollBar *h = horizontalScrollBar();
    h->setPageStep(room.width());
    h->setRange(0, std::max(0, length - room.width()));
    h->setSingleStep(std::max(room.width() / (std::max(columnsInView, 1) + 1), 2));

    // Down by the row: the value is the first row shown, and the last row ends the view.
    const int inView = std::max(1, std::min(rows, room.height() / kRowHeight));
    QScrollBar *v = verticalScrollBar();
    v->setPageStep(inView);
    v->setSingleStep(1);
    v->setRange(0, std::max(0, rows - inView));
    // The scroll area does not move the header, so its offset is set to follow the horizontal
    // value.
    m_header->setOffset(h->value());
    m_placing = false;
}

void GridView::applyWidths()
{
    if (!m_grid)
        return;
    // Only columns that both the grid and the header know are sized. The fixed headings hide every
    // column past the fixed ones, so only the left end shows.
    for (int c = 0; c < m_grid->ColCount() && c < m_header->count(); ++c) {
        m_header->resizeSection(c, m_grid->ColWidth(c));
        if (m_fixedHeader) {
            const bool fixed = c < m_grid->FixedCols();
            m_fixedHeader->setSectionHidden(c, !fixed);
            if (fixed)
                m_fixedHeader->resizeSection(c, m_grid->ColWidth(c));
        }
    }
    updateGeometries();
    viewport()->update();
}

void GridView::keepFixedColumnsFirst()
{
    // The fixed columns cannot be dragged away from the edge, nor another column under them.
    for (int c = 0; m_grid && c < m_grid->FixedCols() && c < m_header->count(); ++c)
        if (m_header->visualIndex(c) != c)
            m_header->moveSection(m_header->visualIndex(c), c);
}

void GridView::SetSelectedTextColor(const QColor &c)
{
    QPalette pal = palette();
    // Highlight is white in both the active and inactive groups, so a selected row keeps a white
    // background with or without focus; only its text takes c.
    pal.setColor(QPalette::Highlight, Qt::white);
    pal.setColor(QPalette::HighlightedText, c);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, c);
    setPalette(pal);
    viewport()->update();
}

void GridView::SetRowBackground(std::function<QColor(int)> colorOf)
{
    m_rowBackground = std::move(colorOf);
    viewport()->update();
}

QColor GridView::RowBackground(int row) const
{
    // An unset function and a row outside the model both give an invalid colour, so the callback
    // is asked only about real rows.
    return m_rowBackground && row >= 0 && row < rowCount() ? m_rowBackground(row) : QColor();
}

void GridView::resizeEvent(QResizeEvent *e)
{
    QAbstractScrollArea::resizeEvent(e);
    updateGeometries();
}

void GridView::scrollContentsBy(int, int)
{
    // The fixed columns stay where they are, so the picture is painted anew rather than moved.
    m_header->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

void GridView::paintColumns(QPainter &p, const QStyleOptionViewItem &base, const QRect &area, int firstRow,
                            int lastRow, bool fixedPart)
{
    const int fixedCols = m_grid->FixedCols();
    // Painting stops at the cells' right and bottom edges, as it does in a table view.
    QRect dirty = area;
    // The scrolling part ends at the right edge of the last column as scrolled: the header length
    // less its offset. For example, 900 pixels of columns scrolled by 300 end at 600.
    const int right = fixedPart ? fixedWidth() : m_header->length() - m_header->offset();
    dirty.setRight(std::min(dirty.right(), right - 1));
    // The painted rows are on screen: their places fit an int.
    dirty.setBottom(std::min(dirty.bottom(), int(rowY(lastRow)) + kRowHeight - 1));
    if (!dirty.isValid())
        return;
    if (fixedPart)
        p.fillRect(dirty, viewport()->palette().brush(viewport()->backgroundRole()));

    std::vector<std::pair<int, int>> columns; // (logical, x) of the columns met by the area
    // Columns are gathered in visual order with their x, keeping only this part's columns that
    // meet the dirty area; the same list then serves every row and the grid lines.
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (m_header->isSectionHidden(logical) || (logical < fixedCols) != fixedPart)
            continue;
        const int x = columnX(logical);
        if (x + m_header->sectionSize(logical) > dirty.left() && x <= dirty.right())
            columns.emplace_back(logical, x);
    }

    auto *delegate = static_cast<RowDelegate *>(m_delegate);
    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = int(rowY(row));
        delegate->rowColor = RowBackground(row);
        for (const auto &[col, x] : columns) {
            QStyleOptionViewItem opt = base;
            // One pixel is left free at each cell's right and bottom for the grid lines drawn
            // below.
            opt.rect = QRect(x, y, m_header->sectionSize(col) - 1, kRowHeight - 1);
            if (row == m_current)
                opt.state |= QStyle::State_Selected;
            // Cells of an enabled view use the Normal colour group even when the view lacks focus.
            if (opt.state & QStyle::State_Enabled)
                opt.palette.setCurrentColorGroup(QPalette::Normal);
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &opt, &p, this);
            m_delegate->paint(&p, opt, m_grid->index(row, col));
        }
    }
    // Reset so that nothing the delegate paints later takes the last row's colour.
    delegate->rowColor = QColor();

    const QPen old = p.pen();
    QStyleOptionViewItem lineOpt = base;
    // The lines take the style's table grid colour. The half-pixel shift puts each one-pixel line
    // on the pixel row or column that the cell rectangles leave free.
    p.setPen(QPen(QColor::fromRgba(
                      static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &lineOpt, this))),
                  1));
    for (int row = firstRow; row <= lastRow; ++row) {
        const int y = int(rowY(row)) + kRowHeight - 1;
        p.drawLine(QLineF(dirty.left(), y, dirty.right(), y).translated(0.5, 0.5));
    }
    for (const auto &[col, x] : columns) {
        const int edge = x + m_header->sectionSize(col) - 1;
        p.drawLine(QLineF(edge, dirty.top(), edge, dirty.bottom()).translated(0.5, 0.5));
    }
    p.setPen(old);
}

void GridView::paintEvent(QPaintEvent *e)
{
    const int rows = rowCount();
    if (rows == 0 || m_header->count() == 0)
        return;
    QPainter p(viewport());
    // The look of a table view's cells.
    QStyleOptionViewItem opt;
    opt.initFrom(viewport());
    // No hover or focus frames are drawn; without focus the cells also lose State_Active.
    opt.state &= ~(QStyle::State_MouseOver | QStyle::State_HasFocus);
    if (!hasFocus())
        opt.state &= ~QStyle::State_Active;
    opt.font = font();
    const int icon = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    opt.decorationSize = QSize(icon, icon);
    opt.decorationPosition = QStyleOptionViewItem::Left;
    opt.decorationAlignment = Qt::AlignCenter;
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    opt.textElideMode = Qt::ElideRight;
    opt.showDecorationSelected = true;
    opt.locale = locale();
    // Numbers that the delegate formats with this locale are shown without group separators.
    opt.locale.setNumberOptions(QLocale::OmitGroupSeparator);
    opt.widget = this;

    const QRect area = e->rect();
    const int top = firstVisibleRow();
    // For example, with topY at 10, the bar at 15 and an area from y 0 to 99, this gives rows 14
    // (floorDiv(-10, 18) = -1) to 19 (floorDiv(89, 18) = 4), clamped to the rows that exist.
    const int firstRow = std::max(0, top + floorDiv(area.top() - topY(), kRowHeight));
    const int lastRow = std::min(rows - 1, top + floorDiv(area.bottom() - topY(), kRowHeight));
    if (firstRow > lastRow)
        return;
    paintColumns(p, opt, area, firstRow, lastRow, false);
    // The fixed columns last, over whatever scrolled under them.
    if (m_grid->FixedCols() > 0)
        paintColumns(p, opt, area, firstRow, lastRow, true);
}

void GridView::updateRows(int first, int last)
{
    // Only rows on screen.
    const int top = std::max(0, firstVisibleRow() + floorDiv(-topY(), kRowHeight));
    // The same reckoning as in paintEvent gives the rows that meet the viewport. A first below 0,
    // such as -1 for no current row, repaints nothing.
    const int bottom = firstVisibleRow() + floorDiv(viewport()->height() - 1 - topY(), kRowHeight);
    if (first < 0 || last < top || first > bottom)
        return;
    first = std::max(first, top);
    last = std::min(last, bottom);
    // A range partly off screen is clipped to the shown rows, and its strip is invalidated across
    // the whole width.
    viewport()->update(0, int(rowY(first)), viewport()->width(), (last - first + 1) * kRowHeight);
}

void GridView::selectRow(int row)
{
    // The old row is repainted to lose its selection and the new one to gain it.
    if (row == m_current)
        return;
    const int old = m_current;
    m_current = row;
    updateRows(old, old);
    updateRows(row, row);
}

void GridView::ensureRowVisible(int row)
{
    // A row above the view becomes the first shown; one ending below it becomes the last of a
    // page. For example, row 30 with 5 rows a page sets the bar to 26, which the bar clamps into
    // its range.
    const qint64 y = rowY(row);
    if (y < 0)
        verticalScrollBar()->setValue(row);
    else if (y + kRowHeight > viewport()->height())
        verticalScrollBar()->setValue(row - pageRows() + 1);
}

void GridView::keyPressEvent(QKeyEvent *e)
{
    // Rows added this turn must be in the scroll range first; otherwise scrolling to them would be
    // clamped to the old range.
    updateGeometriesNow();
    const int rows = rowCount();
    const int from = std::max(m_current, 0);
    // With no current row, Up, Down and PageDown go to row 0, and PageUp reaches 0 through the
    // clamp below.
    const bool none = m_current < 0;
    int to;
    switch (e->key()) {
    case Qt::Key_Up:
        to = none ? 0 : from - 1;
        break;
    case Qt::Key_Down:
        to = none ? 0 : from + 1;
        break;
    case Qt::Key_PageUp:
        to = from - pageRows();
        break;
    case Qt::Key_PageDown:
        to = none ? 0 : from + pageRows();
        break;
    case Qt::Key_Home:
        to = 0;
        break;
    case Qt::Key_End:
        to = rows - 1;
        break;
    case Qt::Key_Left:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Right:
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // The target is clamped into the rows, so Down on the last row stays there; with no rows,
    // nothing is selected.
    if (rows > 0) {
        selectRow(std::clamp(to, 0, rows - 1));
        ensureRowVisible(m_current);
    }
}

void GridView::mousePressEvent(QMouseEvent *e)
{
    updateGeometriesNow();
    const QModelIndex at = indexAt(e->position().toPoint());
    // Left and right presses both select. A press on no cell, such as below the last row, changes
    // nothing.
    if (at.isValid() && (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)) {
        selectRow(at.row());
        ensureRowVisible(at.row());
    }
}

void GridView::mouseMoveEvent(QMouseEvent *e)
{
    updateGeometriesNow();
    // Dragging with the button held moves the selection along.
    const QModelIndex at = indexAt(e->position().toPoint());
    if (at.isValid() && (e->buttons() & Qt::LeftButton)) {
        selectRow(at.row());
        ensureRowVisible(at.row());
    }
}

void GridView::focusInEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusInEvent(e);
    // The whole picture is repainted because paintEvent sets the cells' State_Active from focus.
    viewport()->update();
}

void GridView::focusOutEvent(QFocusEvent *e)
{
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

void GridView::rowsInserted(int first, int last)
{
    // Rows inserted at or before the current row push it down: current row 5 with rows 3 to 4
    // inserted becomes 7.
    if (m_current >= first)
        m_current += last - first + 1;
    updateGeometriesLater();
    // Rows added below the view change nothing on screen.
    if (first <= firstVisibleRow() + pageRows())
        viewport()->update();
}

void GridView::rowsRemoved(int first, int last)
{
    // A current row after the removed range moves up by the range's size, and one inside it
    // becomes -1. The whole view is repainted because every row from first onwards shifts.
    if (m_current > last)
        m_current -= last - first + 1;
    else if (m_current >= first)
        m_current = -1;
    updateGeometriesLater();
    viewport()->update();
}

void GridView::modelReset()
{
    // A reset leaves no row to keep; applyWidths then lays out and repaints.
    m_current = -1;
    applyWidths();
}

void GridView::showCurrentRow(int row)
{
    // A run adds rows faster than the screen shows them: follow the newest once per event-loop turn.
    const bool scheduled = m_pendingRow >= 0;
    m_pendingRow = row;
    if (!scheduled)
        QMetaObject::invokeMethod(this, &GridView::scrollToPending, Qt::QueuedConnection);
}

void GridView::scrollToPending()
{
    // The pending row is reduced by the fixed rows: with one fixed row, 10 becomes model row 9.
    // Rows outside the model are dropped.
    const int r = m_grid ? m_pendingRow - m_grid->FixedRows() : -1;
    m_pendingRow = -1;
    if (r < 0 || r >= rowCount())
        return;
    // Rows added in the same turn must be in the scroll range before ensureRowVisible sets the
    // bar.
    updateGeometriesNow();
    selectRow(r);
    ensureRowVisible(r);
}

} // namespace Zentrix
