#pragma once

#include <QTableView>

namespace Zentrix {

class TextGrid;

// The view of a TextGrid: fixed rows as column headings, 18-pixel rows, whole-row selection.
// Columns can be dragged to new places on screen; the grid's column indexes never change.
class GridView : public QTableView
{
    Q_OBJECT

public:
    explicit GridView(TextGrid *grid, QWidget *parent = nullptr);
    TextGrid *grid() const { return m_grid; }
    void SetSelectedTextColor(const QColor &c);

protected:
    void resizeEvent(QResizeEvent *e) override;
    void updateGeometries() override;

private:
    // The grid's fixed column stays at the left edge while the rest scrolls sideways.
    void buildFixedColumn();
    void placeFixedColumn();

    void applyWidths();
    void showCurrentRow(int row);

    void scrollToPending();

    TextGrid *m_grid;
    QTableView *m_fixed = nullptr;
    int m_pendingRow = -1;
};

} // namespace Zentrix
