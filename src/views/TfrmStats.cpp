/*
 * Builds the Statistics window as a sub-window of an MDI area: a read-only table view with
 * single-row selection over a TStatsTable model, each column sized to fit its widest expected
 * text. SetSource stores a function that returns the rows, and Refresh passes its result to the
 * model, or an empty list when no source is set. A one-second timer runs only between showEvent
 * and hideEvent, so a hidden window never polls its source. The Copy action, reached by shortcut
 * or context menu, puts the model's tab text on the clipboard, and the slots and the first refresh
 * are run through Guarded or Guard.
 */
#include "views/TfrmStats.h"

#include "ui/Guarded.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace Zentrix {

namespace {

// A dark blue stroke through the five points, top-right to top-left, into the middle and out to
// bottom-left and bottom-right, drawn on a transparent 16-pixel square.
QIcon statsIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 0, 128), 1.6));
    p.drawPolyline(QPolygonF(
        {QPointF(12.5, 2.5), QPointF(3.5, 2.5), QPointF(8.5, 8), QPointF(3.5, 13.5), QPointF(12.5, 13.5)}));
    return QIcon(pm);
}

} // namespace

TfrmStats::TfrmStats(QMdiArea *area)
{
    setObjectName(QStringLiteral("frmStats"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(8);
    setFont(f);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Table = new TStatsTable(this);
    SGStats = new QTableView(this);
    SGStats->setObjectName(QStringLiteral("SGStats"));
    SGStats->setModel(Table);
    SGStats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SGStats->setSelectionBehavior(QAbstractItemView::SelectRows);
    SGStats->setSelectionMode(QAbstractItemView::SingleSelection);
    SGStats->setWordWrap(false);
    SGStats->verticalHeader()->hide();
    SGStats->verticalHeader()->setDefaultSectionSize(18);
    SGStats->horizontalHeader()->setHighlightSections(false);
    // Room for a figure of ten digits with its sign, point and exponent: the columns keep their
    // width from one refresh to the next.
    const QFontMetrics fm(font());
    const int figure = fm.horizontalAdvance(QStringLiteral("-8.888888888e-88")) + 12;
    const int count = fm.horizontalAdvance(QStringLiteral("8888888888")) + 12;
    // Each column takes the larger of its content width and its heading plus 16 pixels, so a
    // narrow column such as Unit still shows its whole heading.
    for (int c = 0; c < TStatsTable::scColumns; ++c) {
        const bool counted =
            c == TStatsTable::scCount || c == TStatsTable::scOverloads || c == TStatsTable::scBlanks;
        const int width = c == TStatsTable::scChannel
                              ? fm.horizontalAdvance(QStringLiteral("MAIN  iin MAIN")) + 12
                          : c == TStatsTable::scUnit ? fm.horizontalAdvance(QStringLiteral("MOhm")) + 16
                          : counted                  ? count
                                                     : figure;
        SGStats->setColumnWidth(c, std::max(width, fm.horizontalAdvance(TStatsTable::Heading(c)) + 16));
    }
    layout->addWidget(SGStats);

    actCopy = new QAction(QStringLiteral("Copy"), this);
    actCopy->setShortcut(QKeySequence::Copy);
    actCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(actCopy);
    SGStats->setContextMenuPolicy(Qt::ActionsContextMenu);
    SGStats->addAction(actCopy);
    // Being in the view's context menu and on this widget, the action fires from right-click or
    // from Ctrl+C anywhere inside the window.
    connect(actCopy, &QAction::triggered, this, Guarded([this] { actCopyExecute(); }));

    RTimer = new QTimer(this);
    RTimer->setInterval(1000);
    connect(RTimer, &QTimer::timeout, this, Guarded(this, &TfrmStats::RTimerTimer));

    // The sub-window has no parent until addSubWindow hands it to the area; with WA_DeleteOnClose,
    // closing it deletes the sub-window and this widget inside it.
    m_sub = new QMdiSubWindow;
    m_sub->setAttribute(Qt::WA_DeleteOnClose);
    m_sub->setWidget(this);
    m_sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    m_sub->setWindowTitle(QStringLiteral("Statistics"));
    m_sub->setWindowIcon(statsIcon());
    area->addSubWindow(m_sub);
    // Four pixels of frame plus every column's width; the window gets 16 more and is capped at 900
    // pixels wide, beyond which the table scrolls sideways.
    int width = 4;
    for (int c = 0; c < TStatsTable::scColumns; ++c)
        width += SGStats->columnWidth(c);
    m_sub->resize(std::min(width + 16, 900), 170);
}

TfrmStats::~TfrmStats() = default;

void TfrmStats::SetSource(Source source)
{
    // While hidden, the new source is first read by showEvent.
    m_source = std::move(source);
    // A window out of sight reads its source when it is shown.
    if (isVisible())
        Refresh();
}

void TfrmStats::Refresh()
{
    Table->SetRows(m_source ? m_source() : QList<TStatsRow>());
}

void TfrmStats::RTimerTimer()
{
    Refresh();
}

void TfrmStats::actCopyExecute()
{
    QGuiApplication::clipboard()->setText(Table->TabText());
}

void TfrmStats::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Refreshing at once fills the table on show instead of leaving it empty until the first tick
    // a second later.
    Guard([this] { Refresh(); });
    RTimer->start();
}

void TfrmStats::hideEvent(QHideEvent *e)
{
    // Hidden or minimized, the window asks nothing of the run.
    RTimer->stop();
    QWidget::hideEvent(e);
}

} // namespace Zentrix
