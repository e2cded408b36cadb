#include "GridView.h"

#include "Guarded.h"
#include "TextGrid.h"

#include <QHeaderView>
#include <QScrollBar>

namespace Zentrix {

GridView::GridView(TextGrid *grid, QWidget *parent) : QTableView(parent), m_grid(grid)
{
    setModel(grid);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(18);
    verticalHeader()->setMinimumSectionSize(18);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setFixedHeight(19);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setVisible(grid->FixedRows() > 0);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Selected rows look like the others.
    SetSelectedTextColor(Qt::black);
    applyWidths();
    if (grid->FixedCols() > 0)
        buildFixedColumn();
    connect(grid, &TextGrid::columnWidthsChanged, this, Guarded(this, &GridView::applyWidths));
    connect(grid, &TextGrid::currentRowChanged, this, Guarded(this, &GridView::showCurrentRow));
    connect(grid, &QAbstractItemModel::modelReset, this, Guarded(this, &GridView::applyWidths));
}

void GridView::buildFixedColumn()
{
    // A second view of the same rows over the left edge, showing the fixed column only.
    m_fixed = new QTableView(this);
    m_fixed->setObjectName(QStringLiteral("fixedColumn"));
    m_fixed->setModel(m_grid);
    m_fixed->setSelectionModel(selectionModel());
    m_fixed->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fixed->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fixed->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fixed->setFocusPolicy(Qt::NoFocus);
    m_fixed->setWordWrap(false);
    m_fixed->verticalHeader()->hide();
    m_fixed->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_fixed->verticalHeader()->setDefaultSectionSize(18);
    m_fixed->verticalHeader()->setMinimumSectionSize(18);
    m_fixed->horizontalHeader()->setHighlightSections(false);
    m_fixed->horizontalHeader()->setFixedHeight(19);
    m_fixed->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_fixed->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_fixed->horizontalHeader()->setVisible(!horizontalHeader()->isHidden());
    m_fixed->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixed->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_fixed->setVerticalScrollMode(verticalScrollMode());
    m_fixed->setFrameShape(QFrame::NoFrame);
    viewport()->stackUnder(m_fixed);
    connect(m_fixed->verticalScrollBar(), &QScrollBar::valueChanged, verticalScrollBar(),
            &QScrollBar::setValue);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_fixed->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical) {
        if (logical < m_grid->FixedCols())
            placeFixedColumn();
    });
    // The fixed column cannot be dragged away from the edge, nor another column under it.
    connect(horizontalHeader(), &QHeaderView::sectionMoved, this, [this] {
        for (int c = 0; c < m_grid->FixedCols(); ++c)
            if (horizontalHeader()->visualIndex(c) != c)
                horizontalHeader()->moveSection(horizontalHeader()->visualIndex(c), c);
    });
    m_fixed->setPalette(palette());
    m_fixed->show();
    placeFixedColumn();
}

void GridView::placeFixedColumn()
{
    if (!m_fixed)
        return;
    int width = 0;
    for (int c = 0; c < m_grid->ColCount(); ++c) {
        const bool fixed = c < m_grid->FixedCols();
        m_fixed->setColumnHidden(c, !fixed);
        if (fixed) {
            m_fixed->setColumnWidth(c, columnWidth(c));
            width += columnWidth(c);
        }
    }
    const int top = frameWidth();
    const int header = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height();
    m_fixed->setGeometry(frameWidth(), top, std::min(width + 1, viewport()->width()),
                         viewport()->height() + header);
}

void GridView::resizeEvent(QResizeEvent *e)
{
    QTableView::resizeEvent(e);
    placeFixedColumn();
}

void GridView::updateGeometries()
{
    QTableView::updateGeometries();
    placeFixedColumn();
}

void GridView::SetSelectedTextColor(const QColor &c)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Highlight, Qt::white);
    pal.setColor(QPalette::HighlightedText, c);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, c);
    setPalette(pal);
    if (m_fixed)
        m_fixed->setPalette(pal);
}

void GridView::applyWidths()
{
    for (int c = 0; c < m_grid->ColCount(); ++c)
        setColumnWidth(c, m_grid->ColWidth(c));
    placeFixedColumn();
}

void GridView::showCurrentRow(int row)
{
    // Finding a row's place costs time in proportion to the row count after every insert,
    // so the view follows the current row once per event-loop turn, not once per row.
    const bool scheduled = m_pendingRow >= 0;
    m_pendingRow = row;
    if (!scheduled)
        QMetaObject::invokeMethod(this, &GridView::scrollToPending, Qt::QueuedConnection);
}

void GridView::scrollToPending()
{
    const int r = m_pendingRow - m_grid->FixedRows();
    m_pendingRow = -1;
    if (r < 0 || r >= m_grid->rowCount())
        return;
    const QModelIndex idx = m_grid->index(r, 0);
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(idx);
}

} // namespace Zentrix
