#pragma once

#include "datafile/TextGrid.h"

#include <QAbstractScrollArea>
#include <QModelIndex>
#include <QPointer>
#include <functional>

class QHeaderView;
class QStyledItemDelegate;
class QStyleOptionViewItem;

namespace Zentrix {

// The view of a TextGrid: fixed rows as column headings, 18-pixel rows, whole-row selection.
// Columns can be dragged to new places on screen; the grid's column indexes never change.
// It keeps nothing per row: rows are painted straight from the grid and the vertical scroll bar
// counts rows, so a new row costs the same at ten million rows as at ten.
class GridView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 18;
    static constexpr int kHeadingHeight = 19;

    explicit GridView(TextGrid *grid, QWidget *parent = nullptr);
    TextGrid *grid() const { return m_grid; }
    void SetSelectedTextColor(const QColor &c);
    // A row's own background (selected or not) where colorOf gives a valid colour for it, such as
    // a sample that raised an alarm; the other rows keep the grid's. Asked only for rows painted.
    void SetRowBackground(std::function<QColor(int row)> colorOf);
    // The background a row has of its own; invalid where it has the grid's.
    QColor RowBackground(int row) const;

    QHeaderView *horizontalHeader() const { return m_header; }
    int columnWidth(int col) const;
    // The selected row (a model row, below the fixed rows), or -1.
    int currentRow() const { return m_current; }
    // The first row shown whole at the top (the vertical scroll bar's value).
    int firstVisibleRow() const;
    // The cell painted at a point of the viewport, or an invalid index where there is none.
    QModelIndex indexAt(const QPoint &pos) const;
    // Where a cell is painted in the viewport (grid lines included).
    QRect visualRect(const QModelIndex &index) const;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    int rowCount() const;
    int fixedWidth() const;
    // Rows that fit whole in the viewport; at least one.
    int pageRows() const;
    // Where the first row shown whole starts: at the top, or at the end of the rows low enough for
    // the last row to end the view, as in a table view (the row above then shows in part).
    int topY() const;
    // Where a row starts; 64 bits, as a row far off screen may lie more than 2^31 pixels away.
    qint64 rowY(int row) const;
    int rowAt(int y) const;
    int columnAt(int x) const;
    int columnX(int col) const;

    void updateGeometries();
    // Rows come in thousands at a time (a file, a burst): the scroll bars follow once per
    // event-loop turn, as a table view's layout does, and before anything that needs them.
    void updateGeometriesLater();
    void updateGeometriesNow();
    void applyWidths();
    void keepFixedColumnsFirst();
    void selectRow(int row);
    void ensureRowVisible(int row);
    void updateRows(int first, int last);

    void paintColumns(QPainter &p, const QStyleOptionViewItem &base, const QRect &area, int firstRow,
                      int lastRow, bool fixedPart);

    void rowsInserted(int first, int last);
    void rowsRemoved(int first, int last);
    void modelReset();

    void showCurrentRow(int row);
    void scrollToPending();

    // The window may drop its grids before its views.
    QPointer<TextGrid> m_grid;
    QHeaderView *m_header;
    // The fixed columns' headings, over the left end of m_header, so that they stay put too.
    QHeaderView *m_fixedHeader = nullptr;
    QStyledItemDelegate *m_delegate;
    std::function<QColor(int)> m_rowBackground;
    int m_current = -1;
    int m_pendingRow = -1;
    bool m_placing = false;
    bool m_placePending = false;
};

} // namespace Zentrix
