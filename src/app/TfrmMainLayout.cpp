// Building the frame's controls; the handlers live in TfrmMain.cpp.
#include "app/Glyphs.h"
#include "ui/Guarded.h"
#include "ui/SideBarMenu.h"
#include "ui/StatusLight.h"
#include "app/TfrmMain.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QPainter>
#include <QSizeGrip>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace Zentrix {

namespace {

// Width in pixels of the painted side and bottom edges and of the band where edgesAt reports an
// edge. paintEvent and edgesAt both read it, so a change here moves the drawn edge and the resize
// band together.
constexpr int kEdge = 4;

// The title bar between the end caps: a tiled picture behind the title and its buttons.
class TitleBar : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // Tiles TitleTile across the whole bar from its top-left corner, repeating as the bar widens.
    // The title label and the two buttons are children, so they paint over this background.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.drawTiledPixmap(rect(), TitleTile());
    }
};

// A 6-pixel-wide sunken vertical line that divides the tool buttons into groups. The parent owns
// it through Qt's object tree.
QFrame *bevel(QWidget *parent)
{
    auto *b = new QFrame(parent);
    b->setFrameShape(QFrame::VLine);
    b->setFrameShadow(QFrame::Sunken);
    b->setFixedWidth(6);
    return b;
}

// Status bar cells share this framed-panel look with 3-pixel side margins. Value cells pass
// Sunken, and the "File name" caption passes Raised so it stands out from the value beside it.
QLabel *statusPanel(const QString &text, QFrame::Shadow shadow, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(shadow);
    l->setContentsMargins(3, 0, 3, 0);
    return l;
}

} // namespace

// Lays out one 15-pixel row: the Image2 cap (TitleCap(true)) on the left, the title bar taking all
// spare width, and the Image1 cap (TitleCap(false)) on the right. Both caps are fixed at 11x15 to
// match the strip's height.
void TfrmMain::buildTitleStrip(QVBoxLayout *outer)
{
    auto *strip = new QWidget(this);
    strip->setFixedHeight(15);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    Image2 = new QLabel(strip);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(TitleCap(true));
    Image2->setFixedSize(11, 15);
    Image1 = new QLabel(strip);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(TitleCap(false));
    Image1->setFixedSize(11, 15);
    TitleBar1 = new TitleBar(strip);
    auto *bar = new QHBoxLayout(TitleBar1);
    // A 4-pixel left inset keeps the title text off the left cap. There is no right inset, so the
    // buttons sit flush against the right cap.
    bar->setContentsMargins(4, 0, 0, 0);
    bar->setSpacing(0);
    lblTitle = new QLabel(TitleBar1);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    f.setBold(true);
    lblTitle->setFont(f);
    // White text with a dark shadow below it reads as sunken.
    lblTitle->setStyleSheet(QStringLiteral("color: white;"));
    lblTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->addWidget(lblTitle, 1);
    SpeedButton1 = new QToolButton(TitleBar1);
    SpeedButton2 = new QToolButton(TitleBar1);
    // Both buttons call SpeedButton1Click and pass the button itself. The handler can tell them
    // apart by that pointer or by the Tag property, 1 for the normal glyph and 2 for the maximize
    // glyph.
    for (auto [b, tag, name, glyph] : {std::tuple{SpeedButton1, 1, "SpeedButton1", QStyle::SP_TitleBarNormalButton},
                                       std::tuple{SpeedButton2, 2, "SpeedButton2", QStyle::SP_TitleBarMaxButton}}) {
        b->setObjectName(QString::fromLatin1(name));
        b->setProperty("Tag", tag);
        b->setFixedSize(18, 15);
        b->setIcon(style()->standardIcon(glyph));
        b->setIconSize(QSize(12, 11));
        b->setAutoRaise(true);
        // The lambda captures a plain copy of b because C++17 does not let a lambda capture a
        // structured binding.
        QToolButton *button = b;
        connect(b, &QToolButton::clicked, this, Guarded([this, button] { SpeedButton1Click(button); }));
        bar->addWidget(b);
    }
    row->addWidget(Image2);
    row->addWidget(TitleBar1, 1);
    row->addWidget(Image1);
    // Installing the frame as an event filter lets TfrmMain::eventFilter see events on the caps,
    // the label and the bar before those widgets do. The two buttons are left out, so their clicks
    // reach them directly.
    for (QWidget *w : {static_cast<QWidget *>(Image1), static_cast<QWidget *>(Image2),
                       static_cast<QWidget *>(lblTitle), TitleBar1})
        w->installEventFilter(this);
    outer->addWidget(strip);
}

// Tag does two jobs: it picks the icon through ToolGlyph, and it is stored as the "Tag" property.
// Every tool button goes to btnConfigClick with itself as the argument, so the tag is how the
// handler tells them apart. A 28-pixel icon in a 36-pixel button leaves 4 pixels on each side.
QToolButton *TfrmMain::addTool(QHBoxLayout *row, const char *name, const QString &hint, int tag)
{
    auto *b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setProperty("Tag", tag);
    b->setToolTip(hint);
    b->setIcon(ToolGlyph(tag));
    b->setIconSize(QSize(28, 28));
    b->setFixedSize(36, 36);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QToolButton::clicked, this, Guarded([this, b] { btnConfigClick(b); }));
    row->addWidget(b);
    return b;
}

void TfrmMain::buildToolBar(QVBoxLayout *outer)
{
    // The height is 38 pixels: 1-pixel top margin, plus 36-pixel buttons, plus 1-pixel bottom
    // margin.
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setFixedHeight(38);
    bar->setFrameShape(QFrame::StyledPanel);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(0);
    btnConfig = addTool(row, "btnConfig", QStringLiteral("System Configuration"), 1);
    row->addWidget(bevel(bar));
    btnOnline = addTool(row, "btnOnline", QStringLiteral("Start Communication"), 2);
    btnOffline = addTool(row, "btnOffline", QStringLiteral("Stop Communication"), 3);
    row->addWidget(bevel(bar));
    btnOpen = addTool(row, "btnOpen", QStringLiteral("Open File"), 4);
    btnClear = addTool(row, "btnClear", QStringLiteral("Clear Data"), 5);
    btnSave = addTool(row, "btnSave", QStringLiteral("Save File"), 6);
    btnPrintGraph = addTool(row, "btnPrintGraph", QStringLiteral("Print Graph"), 7);
    SpeedButton7 = addTool(row, "SpeedButton7", QStringLiteral("Print Datasheet"), 8);
    row->addWidget(bevel(bar));
    SpeedButton3 = addTool(row, "SpeedButton3", QStringLiteral("Show trace window"), 77);
    btnHelp = addTool(row, "btnHelp", QStringLiteral("Show readme file"), 98);
    // The stretch takes all leftover width, pinning Exit to the far right however wide the frame
    // grows.
    row->addStretch(1);
    btnExit = addTool(row, "btnExit", QStringLiteral("Exit Program"), 99);
    // Stop Communication starts disabled. Every other tool button starts enabled.
    btnOffline->setEnabled(false);
    outer->addWidget(bar);
}

// Passing handled = false leaves the action unconnected. Every call in this file passes true, so
// every item made here reaches Start1Click, which tells them apart by their Tag property.
QAction *TfrmMain::addItem(QMenu *menu, const char *name, const QString &caption, int tag, bool handled)
{
    QAction *a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("Tag", tag);
    if (handled)
        connect(a, &QAction::triggered, this, Guarded([this, a] { Start1Click(a); }));
    return a;
}

void TfrmMain::buildMenu()
{
    // Menu tags 1 to 6 match the tags of the toolbar buttons with the same captions. Print has its
    // own tags: 8 for the data sheet and 9 for the graph.
    BcBarPopupMenu1 = new SideBarMenu(QStringLiteral("MODEL"), this);
    auto *newMenu = new QMenu(QStringLiteral("New"), BcBarPopupMenu1);
    New1 = BcBarPopupMenu1->addMenu(newMenu);
    New1->setObjectName(QStringLiteral("New1"));
    Graph2 = addItem(newMenu, "Graph2", QStringLiteral("Graph"), 11, true);
    Gauge1 = addItem(newMenu, "Gauge1", QStringLiteral("Gauge"), 12, true);
    Statistics1 = newMenu->addAction(QStringLiteral("Statistics"));
    Statistics1->setObjectName(QStringLiteral("Statistics1"));
    // Statistics is connected straight to NewStatistics instead of going through addItem, so it
    // has no Tag property.
    connect(Statistics1, &QAction::triggered, this, Guarded(this, &TfrmMain::NewStatistics));
    // A bench's further meters' data sheets, as the run or the file opened has them.
    m_newMenu = newMenu;
    // m_newMenu is stored before this connection so that fillNewMenu can reach the submenu. It
    // runs on every aboutToShow, which means the extra entries follow whatever run or file is
    // current when the menu opens.
    connect(newMenu, &QMenu::aboutToShow, this, Guarded(this, &TfrmMain::fillNewMenu));
    // Several meters in one run and the channels computed from them.
    Bench1 = BcBarPopupMenu1->addAction(QStringLiteral("Bench..."));
    Bench1->setObjectName(QStringLiteral("Bench1"));
    connect(Bench1, &QAction::triggered, this, Guarded(this, &TfrmMain::Call_Bench));
    // The alarm rules of the next run.
    Alarms1 = BcBarPopupMenu1->addAction(QStringLiteral("Alarms..."));
    Alarms1->setObjectName(QStringLiteral("Alarms1"));
    connect(Alarms1, &QAction::triggered, this, Guarded(this, &TfrmMain::Call_Alarms));
    // Configuration works as the tool button beside it does.
    Configuratio1 = addItem(BcBarPopupMenu1, "Configuratio1", QStringLiteral("Configuration"), 1, true);
    BcBarPopupMenu1->addSeparator();
    Start1 = addItem(BcBarPopupMenu1, "Start1", QStringLiteral("Start"), 2, true);
    Stop1 = addItem(BcBarPopupMenu1, "Stop1", QStringLiteral("Stop"), 3, true);
    BcBarPopupMenu1->addSeparator();
    FileOpen1 = addItem(BcBarPopupMenu1, "FileOpen1", QStringLiteral("File Open"), 4, true);
    // The journal's runs, newest first; filled each time the menu opens.
    RecentRuns = new QMenu(QStringLiteral("Recent Runs"), BcBarPopupMenu1);
    RecentRuns1 = BcBarPopupMenu1->addMenu(RecentRuns);
    RecentRuns1->setObjectName(QStringLiteral("RecentRuns1"));
    // The Recent Runs submenu is refilled on each opening rather than built once, so a run
    // finished since the last opening already appears.
    connect(RecentRuns, &QMenu::aboutToShow, this, Guarded(this, &TfrmMain::FillRecentRuns));
    FileSave1 = addItem(BcBarPopupMenu1, "FileSave1", QStringLiteral("File Save"), 6, true);
    DataClear1 = addItem(BcBarPopupMenu1, "DataClear1", QStringLiteral("Data Clear"), 5, true);
    // For analysis elsewhere: the sheet as CSV, the active graph as a picture.
    ExportCsv1 = BcBarPopupMenu1->addAction(QStringLiteral("Export CSV"));
    ExportCsv1->setObjectName(QStringLiteral("ExportCsv1"));
    connect(ExportCsv1, &QAction::triggered, this, Guarded(this, &TfrmMain::Export_Csv));
    SavePicture1 = BcBarPopupMenu1->addAction(QStringLiteral("Save Picture"));
    SavePicture1->setObjectName(QStringLiteral("SavePicture1"));
    connect(SavePicture1, &QAction::triggered, this, Guarded(this, &TfrmMain::Save_Picture));
    BcBarPopupMenu1->addSeparator();
    auto *printMenu = new QMenu(QStringLiteral("Print"), BcBarPopupMenu1);
    Printdatasheet1 = BcBarPopupMenu1->addMenu(printMenu);
    Printdatasheet1->setObjectName(QStringLiteral("Printdatasheet1"));
    DataSheet1 = addItem(printMenu, "DataSheet1", QStringLiteral("Data-Sheet"), 8, true);
    Graph1 = addItem(printMenu, "Graph1", QStringLiteral("Graph"), 9, true);
    BcBarPopupMenu1->addSeparator();
    Exit1 = addItem(BcBarPopupMenu1, "Exit1", QStringLiteral("Exit"), 0, true);

    // The keys a desktop user expects, shown beside the items; on the frame too, so that they
    // work while the menu is closed.
    const std::pair<QAction *, QKeySequence> keys[] = {
        {FileOpen1, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {FileSave1, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {Start1, QKeySequence(Qt::Key_F5)},
        {Stop1, QKeySequence(Qt::SHIFT | Qt::Key_F5)},
        {Graph1, QKeySequence(Qt::CTRL | Qt::Key_P)},
    };
    // Each shortcut is set on the action and the action is also added to the frame. With
    // WindowShortcut context the key then fires whenever the frame's window is active, even while
    // the popup is closed. Ctrl+P triggers Graph1, the print-graph item with tag 9.
    for (const auto &[action, key] : keys) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    // The readme has no menu item; F1 does what the help button does.
    auto *help = new QAction(QStringLiteral("Readme"), this);
    help->setObjectName(QStringLiteral("Help1"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    help->setShortcutContext(Qt::WindowShortcut);
    help->setProperty("Tag", 98);
    connect(help, &QAction::triggered, this, Guarded([this, help] { Start1Click(help); }));
    addAction(help);
}

// The status bar is fixed at 23 pixels tall. The lights panel, port cell and date cell have fixed
// widths, so stFilename, with stretch 1, absorbs any change in the frame's width.
void TfrmMain::buildStatusBar(QVBoxLayout *outer)
{
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setFixedHeight(23);
    // Arial's metrics (Liberation Sans here) keep the port text inside its 104 pixels.
    QFont small(QStringLiteral("Arial"));
    small.setPixelSize(11);
    bar->setFont(small);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(2);
    auto *lights = new QFrame(bar);
    lights->setFrameShape(QFrame::Panel);
    lights->setFrameShadow(QFrame::Sunken);
    auto *lr = new QHBoxLayout(lights);
    lr->setContentsMargins(3, 0, 3, 0);
    lr->setSpacing(3);
    lightTX = new TStatusLight(QColor(255, 40, 40), lights);
    lightTX->setObjectName(QStringLiteral("lightTX"));
    lightTX->setToolTip(QStringLiteral("TX"));
    lightRX = new TStatusLight(QColor(40, 230, 40), lights);
    lightRX->setObjectName(QStringLiteral("lightRX"));
    lightRX->setToolTip(QStringLiteral("RX"));
    lr->addWidget(lightTX);
    lr->addWidget(lightRX);
    row->addWidget(lights);
    stComm = statusPanel(QString(), QFrame::Sunken, bar);
    stComm->setObjectName(QStringLiteral("stComm"));
    stComm->setFixedWidth(104);
    row->addWidget(stComm);
    lblFileName = statusPanel(QStringLiteral("File name"), QFrame::Raised, bar);
    row->addWidget(lblFileName);
    stFilename = statusPanel(QString(), QFrame::Sunken, bar);
    stFilename->setObjectName(QStringLiteral("stFilename"));
    stFilename->setMinimumWidth(40);
    // The Ignored horizontal policy lets a long file path be cut off instead of widening the bar.
    // The cell can shrink down to its 40-pixel minimum.
    stFilename->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(stFilename, 1);
    // Shown while the run cannot be journaled.
    stJournal = statusPanel(QStringLiteral("Not journaled"), QFrame::Sunken, bar);
    stJournal->setObjectName(QStringLiteral("stJournal"));
    stJournal->setStyleSheet(QStringLiteral("color: #c00000;"));
    // The journal, wait and outages cells start hidden but already hold their places in the row.
    // Showing one later puts it between the file name and the date, in that order.
    stJournal->hide();
    row->addWidget(stJournal);
    stWait = statusPanel(QString(), QFrame::Sunken, bar);
    stWait->setObjectName(QStringLiteral("stWait"));
    stWait->setStyleSheet(QStringLiteral("color: #a05000;"));
    stWait->hide();
    row->addWidget(stWait);
    stOutages = statusPanel(QString(), QFrame::Sunken, bar);
    stOutages->setObjectName(QStringLiteral("stOutages"));
    stOutages->hide();
    row->addWidget(stOutages);
    // The placeholder text shows the date layout. The fixed 143-pixel width keeps the cells to its
    // left from shifting as the time text changes.
    stDate = statusPanel(QStringLiteral("YYYY/mm/DD HH:NN:SS"), QFrame::Sunken, bar);
    stDate->setObjectName(QStringLiteral("stDate"));
    stDate->setFixedWidth(143);
    row->addWidget(stDate);
    row->addWidget(new QSizeGrip(bar), 0, Qt::AlignBottom | Qt::AlignRight);
    outer->addWidget(bar);
}

void TfrmMain::paintEvent(QPaintEvent *)
{
    // The thin edges down both sides of the frame.
    QPainter p(this);
    // The left edge runs from dark blue at the outside to teal at the inside. The right edge at
    // width() - kEdge is the mirror image, and the bottom edge is solid dark blue. No top edge is
    // painted, which matches edgesAt never reporting a top edge.
    QLinearGradient g(0, 0, kEdge, 0);
    g.setColorAt(0, QColor(0, 40, 90));
    g.setColorAt(1, QColor(64, 128, 128));
    p.fillRect(QRect(0, 0, kEdge, height()), g);
    QLinearGradient g2(width() - kEdge, 0, width(), 0);
    g2.setColorAt(0, QColor(64, 128, 128));
    g2.setColorAt(1, QColor(0, 40, 90));
    p.fillRect(QRect(width() - kEdge, 0, kEdge, height()), g2);
    p.fillRect(QRect(0, height() - kEdge, width(), kEdge), QColor(0, 40, 90));
}

// Returns the frame edges under pos, as flags that can combine. Example with a width of 800: x =
// 797 meets 797 >= 796 and gives RightEdge, while x = 795 gives nothing. A point with x < 4 and y
// >= height() - 4 gives Left and Bottom together. A point inside all the bands returns an empty
// set.
Qt::Edges TfrmMain::edgesAt(const QPoint &pos) const
{
    Qt::Edges e;
    if (pos.x() < kEdge)
        e |= Qt::LeftEdge;
    if (pos.x() >= width() - kEdge)
        e |= Qt::RightEdge;
    if (pos.y() >= height() - kEdge)
        e |= Qt::BottomEdge;
    return e;
}

} // namespace Zentrix
