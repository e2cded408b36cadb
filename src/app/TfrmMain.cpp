#include "app/TfrmMain.h"
#include "model/SheetCursor.h"

#include "datafile/Journal.h"
#include "labfeed/LabFeed.h"

#include "base/AppError.h"
#include "model/DataSheetRules.h"
#include "model/SheetReplay.h"
#include "model/SheetSummary.h"
#include "settings/Global.h"
#include "settings/Sections.h"
#include "datafile/GridTextFile.h"
#include "ui/Guarded.h"
#include "base/LocaleFormat.h"
#include "ui/ModalDialog.h"
#include "dialogs/TfrmConfig.h"
#include "ui/SideBarMenu.h"
#include "acquisition/SerialPort.h"
#include "acquisition/SigrokSource.h"
#include "ui/StatusLight.h"
#include "datafile/TextGrid.h"
#include "datafile/DataFilePair.h"
#include "datasheet/TfrmData.h"
#include "views/TfrmDebug.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"
#include "views/TfrmStats.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QScreen>
#include <QStyleOption>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace Zentrix {

TfrmMain *frmMain = nullptr;
TfrmData *frmData = nullptr;
QPointer<TfrmGraph> frmGraph;
QPointer<TfrmGauge> frmGauge;
QPointer<TfrmDebug> frmDebug;

namespace {
const QString kDmmFilter = QStringLiteral("DMM files (*.DMM)");
// Replays from this many rows on show their progress.
constexpr int kReplayProgressRows = 100000;
// Rows replayed between two looks at the progress box: a few hundredths of a second.
constexpr int kReplayProgressStep = 65536;
// Saves from this many rows on (about a second's work) show theirs.
constexpr int kSaveProgressRows = 500000;
// Files from this size on (about a second to read) show their reading.
constexpr qint64 kOpenProgressBytes = 64LL << 20;
}

TfrmMain::TfrmMain()
    : MessageDlg1(this), Core(new TRunCore(this)), RTimer(Core->PollTimer()), Link(Core->Link),
      RowLimit(DefaultRowLimit())
{
    setObjectName(QStringLiteral("frmMain"));
    m_cursor = new SheetCursor([this] { return DataSheet(); }, this);
    setWindowTitle(QStringLiteral("DMM -"));
    // The title strip takes the place of the system's title bar; the frame stays resizable.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setMouseTracking(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 0, 4, 4);
    outer->setSpacing(0);
    buildTitleStrip(outer);
    buildToolBar(outer);
    MdiArea = new QMdiArea(this);
    MdiArea->setObjectName(QStringLiteral("MdiArea"));
    MdiArea->setBackground(QColor(128, 128, 128));
    outer->addWidget(MdiArea, 1);
    // The windows' list is made again only when a window comes or goes.
    MdiArea->viewport()->installEventFilter(this);
    buildStatusBar(outer);
    buildMenu();
    auto *sunken = new QGraphicsDropShadowEffect(lblTitle);
    sunken->setOffset(-1, -1);
    sunken->setBlurRadius(0);
    sunken->setColor(QColor(0, 0, 0, 200));
    lblTitle->setGraphicsEffect(sunken);

    connect(Core, &TRunCore::Polled, lightTX, &TStatusLight::Toggle);
    connect(Core, &TRunCore::Answered, lightRX, &TStatusLight::Toggle);
    // The windows' errors stop at the frame: the run goes on counting and journaling.
    connect(Core, &TRunCore::SampleTaken, this, Guarded(this, &TfrmMain::CoreSample));
    connect(Core, &TRunCore::RunEnded, this, Guarded(this, &TfrmMain::CoreRunEnded));
    connect(Core, &TRunCore::JournalFailed, this, Guarded(this, &TfrmMain::CoreJournalFailed));
    connect(Core, &TRunCore::WaitChanged, this, Guarded(this, &TfrmMain::CoreWaitChanged));
    Watch = new TRunWatch(Core, this);
    connect(Watch, &TRunWatch::AlarmChanged, this, Guarded(this, &TfrmMain::alarmChanged));
    connect(Watch, &TRunWatch::Warning, this, [this](const QString &text) {
        QTimer::singleShot(0, this, [this, text] { TMessageDlg::show(this, TMessageDlg::Warning, text); });
    });
    Core->OnError = [](const QString &text) { ShowError(text); };
    // Lines reach the trace window while it is open.
    Core->Trace = [](const QString &line) {
        if (Settings.DEBUG && frmDebug)
            frmDebug->AddLine(line);
    };

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, Guarded(this, &TfrmMain::Timer1Timer));

    resize(783, 540);
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    frmMain = this;
    FormCreate();
    Timer1->start();

    // Samples also go to the lab's broker when section MQTT of the settings file names one.
    try {
        if (TLabFeed *feed = TLabFeed::FromSettings(this)) {
            connect(Core, &TRunCore::SampleTaken, feed, &TLabFeed::Publish);
            connect(Core, &TRunCore::WaitChanged, feed, &TLabFeed::SetWaiting);
            Watch->SetFeed(feed);
        }
    } catch (const AppError &e) {
        QTimer::singleShot(0, this, [this, text = e.text()] { TMessageDlg::show(this, TMessageDlg::Warning, text); });
    }
}

TfrmMain::~TfrmMain()
{
    // The run ends first, its journal closed, while the windows it feeds still exist.
    delete Core;
    if (frmMain == this)
        frmMain = nullptr;
    frmData = nullptr;
}

void TfrmMain::FormCreate()
{
    InitPaths();
    ReadWriteSettings(true);
    ReadWriteModels(true);
    // No trace window is open at start, whatever the file says.
    Settings.DEBUG = TraceWindowOpen();
    // The data sheet keeps its placement in the same settings file (SettingsFileName()).
    GraphCount = 0;
    Link.CrCount = 0;
    Link.NoReplyCount = 0;
    CurrentFileName = QStringLiteral("Untitled");
    for (TFileDialog *d : {&OpenDialog1, &SaveDialog1}) {
        d->Filter = kDmmFilter;
        d->DefaultExt = QStringLiteral("DMM");
        d->InitialDir = DocumentsDir();
    }
    OpenDialog1.Title = QStringLiteral("Input Data filename");
    SaveDialog1.OverwritePrompt = true;
    DisplayStatus();
}

void TfrmMain::CreateChildWindows()
{
    // Start-up order: Graph, Data Sheet, Gauge.
    NewGraph();
    frmData = new TfrmData(MdiArea);
    frmData->subWindow()->show();
    NewGauge();
}

namespace {

// A child opened from the menu whose place the settings leave open goes one caption height
// below and to the right of the last child window, so that neither hides the other's caption.
// The windows of the start-up are placed by the area itself when the frame first shows.
void cascade(QMdiArea *area, QMdiSubWindow *sub)
{
    if (!area->isVisible())
        return;
    QMdiSubWindow *last = nullptr;
    for (QMdiSubWindow *w : area->subWindowList(QMdiArea::CreationOrder))
        if (w != sub && !w->isHidden())
            last = w;
    if (!last)
        return;
    QStyleOptionTitleBar opt;
    opt.initFrom(last);
    const int step = last->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt, last);
    sub->move(last->pos() + QPoint(step, step));
}

} // namespace

void TfrmMain::NewGraph()
{
    frmGraph = new TfrmGraph(MdiArea, this);
    offerBenchChannels(frmGraph);
    frmGraph->SetStatistics([this, graph = QPointer<TfrmGraph>(frmGraph)](int channel, double xFrom, double xTo) {
        return graphFigures(graph, channel, xFrom, xTo);
    });
    // A graph window without its own GRAPHn key would open on top of the first one.
    if (!GraphPlaceStored(GraphCount))
        cascade(MdiArea, frmGraph->subWindow());
    frmGraph->subWindow()->show();
}

void TfrmMain::NewStatistics()
{
    auto *window = new TfrmStats(MdiArea);
    window->SetSource([this] {
        ensureSheetFigures();
        QList<TStatsRow> rows;
        for (int c = 0; c < Watch->Statistics().Channels(); ++c)
            rows.append({Watch->Channels().value(c).Name, Watch->Channels().value(c).Unit, Watch->Statistics().Run(c)});
        return rows;
    });
    cascade(MdiArea, window->subWindow());
    // A table of twelve columns is wide: it is kept within the frame.
    QMdiSubWindow *sub = window->subWindow();
    const QRect area = MdiArea->viewport()->rect();
    QRect place = sub->geometry();
    place.setSize(place.size().boundedTo(area.size()));
    if (place.right() > area.right())
        place.moveRight(area.right());
    if (place.bottom() > area.bottom())
        place.moveBottom(area.bottom());
    sub->setGeometry(place);
    sub->show();
}

std::optional<StatFigures> TfrmMain::graphFigures(const TfrmGraph *graph, int channel, double xFrom, double xTo)
{
    if (!graph)
        return std::nullopt;
    ensureSheetFigures();
    // A bench channel by its name; the meter's four are the run's first four.
    if (const TViewChannel *bench = const_cast<TfrmGraph *>(graph)->Choice().Bench()) {
        channel = -1;
        for (int c = 0; c < Watch->Channels().size(); ++c)
            if (Watch->Channels()[c].Name == bench->Key)
                channel = c;
    }
    if (channel < 0 || channel >= Watch->Statistics().Channels() || Watch->Statistics().Size() == 0)
        return std::nullopt;
    // The samples whose numbers the view spans, its ends included.
    const double first = std::max(0.0, std::ceil(xFrom)), last = std::floor(xTo);
    if (last < first)
        return StatFigures{};
    return Watch->Range(channel, static_cast<size_t>(first), static_cast<size_t>(last) + 1);
}

void TfrmMain::NewGauge()
{
    frmGauge = new TfrmGauge(MdiArea, m_cursor);
    offerBenchChannels(frmGauge);
    cascade(MdiArea, frmGauge->subWindow());
    frmGauge->subWindow()->show();
}

void TfrmMain::forEachChild(const std::function<void(QWidget *)> &f)
{
    if (m_childrenStale) {
        m_children.clear();
        for (QMdiSubWindow *sub : MdiArea->subWindowList(QMdiArea::CreationOrder))
            m_children << QPointer<QMdiSubWindow>(sub);
        m_childrenStale = false;
    }
    // In the frame's child order, over the list as it is now (a shared copy): a window deleted
    // meanwhile is skipped, and a closed one waits for its deletion hidden and takes part in
    // nothing more.
    const QList<QPointer<QMdiSubWindow>> children = m_children;
    for (const QPointer<QMdiSubWindow> &sub : children)
        if (sub && !sub->isHidden())
            if (QWidget *w = sub->widget())
                f(w);
}

bool TfrmMain::LinkOpen() const { return Core->LinkOpen(); }

const TextGrid *TfrmMain::DataSheet() const
{
    if (m_replaySheet)
        return m_replaySheet;
    return frmData ? frmData->SG1 : nullptr;
}

void TfrmMain::DisplayStatus()
{
    lblTitle->setText(QStringLiteral("DMM - ") + ModelName(Settings.MODEL));
    setWindowTitle(lblTitle->text());
    // A meter on libsigrok is named by its driver and connection instead of the serial line.
    const TMeterSection meter = ReadMeterSection();
    CountedDisplay = meter.Driver.isEmpty();
    if (meter.Driver.isEmpty()) {
        stComm->setText(QStringLiteral("COM%1-9600-N-7-2").arg(Settings.PORT));
        stComm->setFixedWidth(104);
    } else {
        stComm->setText(QStringList{meter.Driver, meter.Conn, meter.SerialComm}.filter(QRegularExpression("\\S")).join(' '));
        stComm->setFixedWidth(std::max(104, stComm->fontMetrics().horizontalAdvance(stComm->text()) + 12));
    }
    stFilename->setText(CurrentFileName);
}

void TfrmMain::btnConfigClick(QToolButton *button) { MenuProcess(button->property("Tag").toInt()); }

void TfrmMain::Start1Click(QAction *item) { MenuProcess(item->property("Tag").toInt()); }

void TfrmMain::MenuProcess(int command)
{
    switch (command) {
    case 1:
        Call_Config();
        break;
    case 2:
        Data_Clear();
        SetAcquisition(true);
        break;
    case 3:
        SetAcquisition(false);
        break;
    case 4:
        Open_File();
        break;
    case 5:
        Data_Clear();
        break;
    case 6:
        Save_File();
        break;
    case 7:
    case 9: // "Print" > "Graph" of the pop-up menu
        Print_Graph();
        break;
    case 8:
        Print_Datasheet();
        break;
    case 11:
        NewGraph();
        break;
    case 12:
        NewGauge();
        break;
    case 77:
        ToggleTraceWindow();
        break;
    case 98:
        ShowReadme();
        break;
    case 0: // the pop-up menu's "Exit"
    case 99:
        close();
        break;
    default:
        break;
    }
}

void TfrmMain::MenuControl(bool acquiring)
{
    btnOffline->setEnabled(acquiring);
    btnOnline->setEnabled(!acquiring);
}

void TfrmMain::Call_Config()
{
    // The dialog lives for this one use, however it ends.
    std::unique_ptr<TfrmConfig> dialog = std::make_unique<TfrmConfig>(this);
    if (ExecModal(*dialog) == 1)
        ReadWriteSettings(false);
    // The Meter Driver dialog stores its choice even when this one is cancelled.
    DisplayStatus();
}

namespace {

// The windows' side of a replay: each graph window takes the rows, each graph and gauge window is
// put back as it was when the replay is not committed. A window closed meanwhile is passed over.
class GraphReplay : public ReplayGraph
{
public:
    explicit GraphReplay(TfrmGraph *g) : m_g(g) {}
    void Clear() override { if (m_g) m_g->ClearGraph(); }
    void Begin() override { if (m_g) m_g->BeginReplay(); }
    void ExpectRows(size_t rows) override { if (m_g) m_g->ExpectRows(rows); }
    bool PlainRow(const RowBytes &row, int sheetRow) override { return !m_g || m_g->ReplayPlain(row, sheetRow); }
    void Row(const JudgedRow &t) override
    {
        if (!m_g)
            return;
        // The row as a sample read back, at the number the counter gives its row.
        m_sample.Number = SampleCounter;
        m_sample.Main = t.lines.main;
        m_sample.Sub1 = t.lines.sub1;
        m_sample.Sub2 = t.lines.sub2;
        m_sample.Sub3 = t.lines.sub3;
        m_sample.Time = t.lines.time;
        std::copy(std::begin(t.judged), std::end(t.judged), m_sample.Values.begin());
        m_sample.Replayed = true;
        m_sample.Counted = CountedDisplay;
        m_g->AddSample(m_sample);
    }
    void End() override { if (m_g) m_g->EndReplay(); }

private:
    QPointer<TfrmGraph> m_g;
    TSample m_sample;
};

template <class Window, class Kept> class WindowKept : public ReplayKept
{
public:
    WindowKept(Window *w, Kept kept) : m_w(w), m_kept(std::move(kept)) {}
    void PutBack() override
    {
        if (m_w)
            m_w->PutBack(deref(m_kept));
    }

private:
    template <class T> static const T &deref(const std::shared_ptr<const T> &p) { return *p; }
    template <class T> static const T &deref(const T &v) { return v; }
    QPointer<Window> m_w;
    Kept m_kept;
};

} // namespace

// A replay into the windows open now; while it runs, the windows read the rows from the sheet
// it replays (a clear shows the first row).
class TfrmMain::WindowReplay
{
public:
    WindowReplay(TfrmMain &frame, bool fromEmptySummary) : WindowReplay(frame, windows(frame), fromEmptySummary) {}
    ~WindowReplay() { m_frame.m_replaySheet = nullptr; }
    WindowReplay(const WindowReplay &) = delete;
    WindowReplay &operator=(const WindowReplay &) = delete;

    bool Wanted() const { return m_replay.Wanted(); }
    bool Begun() const { return m_replay.Begun(); }
    void Begin(const TextGrid *sheet)
    {
        if (sheet != frmData->SG1)
            m_frame.m_replaySheet = sheet;
        m_replay.Begin();
    }
    void Row(const char *record, int cols) { m_replay.Row(record, cols); }
    int Rows() const { return m_replay.Rows(); }
    void ExpectRows(size_t rows) { m_replay.ExpectRows(rows); }
    // The rows it read must be the data sheet's by now.
    void Commit()
    {
        m_frame.m_replaySheet = nullptr;
        m_replay.Commit();
    }

private:
    // The graphs that take the rows, and what every graph and gauge shows now: one walk.
    struct Windows
    {
        std::vector<std::unique_ptr<ReplayGraph>> graphs;
        std::vector<std::unique_ptr<ReplayKept>> kept;
    };
    WindowReplay(TfrmMain &frame, Windows w, bool fromEmptySummary)
        : m_frame(frame), m_replay(std::move(w.graphs), std::move(w.kept), frmData->Summary(), fromEmptySummary)
    {
    }
    static Windows windows(TfrmMain &frame)
    {
        Windows out;
        std::vector<std::unique_ptr<ReplayKept>> gauges;
        frame.forEachChild([&](QWidget *w) {
            if (auto *g = qobject_cast<TfrmGraph *>(w)) {
                // A graph of a bench channel shows that channel's samples, not the sheet's rows.
                if (g->Choice().Bench())
                    return;
                out.graphs.push_back(std::make_unique<GraphReplay>(g));
                out.kept.push_back(std::make_unique<WindowKept<TfrmGraph, std::shared_ptr<const TfrmGraph::Kept>>>(g, g->Keep()));
            } else if (auto *g = qobject_cast<TfrmGauge *>(w)) {
                gauges.push_back(std::make_unique<WindowKept<TfrmGauge, TfrmGauge::Kept>>(g, g->Keep()));
            }
        });
        for (auto &g : gauges)
            out.kept.push_back(std::move(g));
        return out;
    }

    TfrmMain &m_frame;
    SheetReplay m_replay;
};

void TfrmMain::Open_File()
{
    if (!OpenDialog1.Execute(this))
        return;
    OpenDataFile(OpenDialog1.FileName);
}

void TfrmMain::OpenDataFile(const QString &fileName)
{
    // The data file is read on a second thread while the rows read so far are replayed into the
    // windows here: read and replay each take about as long as a big open may take in all. The
    // reading thread touches only the scratch pair; finished rows cross over in batches. Until the
    // file is shown, a cancel or a failure leaves everything as it was.
    std::unique_ptr<TfrmData::ReadPair> pair = frmData->NewReadPair();
    // The companion first, as the replay sees the settings it carries; its error comes after the
    // data file's, as both are reported in that order.
    std::exception_ptr companionError;
    try {
        ReadCompanionFile(fileName, *pair);
    } catch (...) {
        companionError = std::current_exception();
    }
    // Taken before the read starts: a line with more cells widens the scratch sheet meanwhile.
    const int cols = pair->sheet.ColCount();
    DataFileRead feed(fileName, *pair);

    const TSettings keptSettings = Settings;
    auto restore = qScopeGuard([&] { Settings = keptSettings; });
    Settings = pair->settings;
    // A companion cannot open or close the trace window.
    Settings.DEBUG = TraceWindowOpen();
    // A big file shows its progress at once: the open takes a second or more.
    std::unique_ptr<QProgressDialog> progress;
    if (QFileInfo(fileName).size() >= kOpenProgressBytes) {
        progress = makeProgress(QStringLiteral("Reading the data file..."), QStringLiteral("Cancel"), 1000, 0);
    }
    WindowReplay replay(*this, true);
    // What the windows read of the rows while the rest is read: the first one.
    TextGrid first(cols, 2, 1, 1);
    std::vector<const char *> records;
    bool reserved = false;
    while (feed.Take(records)) {
        if (replay.Wanted() && !replay.Begun() && !records.empty()) {
            TextGrid::ForEachRecordCell(records.front(), cols, [&](int c, TextGrid::Bytes b) {
                first.SetCell(c, 1, QString::fromUtf8(b.data, static_cast<qsizetype>(b.size)));
            });
            replay.Begin(&first);
        }
        if (replay.Wanted())
            for (const char *record : records)
                replay.Row(record, cols);
        // Room for the rest of the points, once the file's length in rows can be told.
        if (!reserved && replay.Begun() && feed.ExpectedRows() > 0) {
            reserved = true;
            replay.ExpectRows(static_cast<size_t>(std::max<qint64>(feed.ExpectedRows() * 51 / 50 - replay.Rows(), 0)));
        }
        if (progress) {
            progress->setValue(std::min(static_cast<int>(feed.Done() * 1000), 999));
            if (progress->wasCanceled())
                return;
        }
    }
    if (companionError)
        std::rethrow_exception(companionError);
    progress.reset();
    // A file of a line or none still has its first row, empty, as the sheet shows it.
    for (int row = replay.Rows() + 1; replay.Wanted() && row < pair->sheet.RowCount(); ++row) {
        if (!replay.Begun())
            replay.Begin(&pair->sheet);
        replay.Row(pair->sheet.RecordOf(row), cols);
    }
    frmData->ShowFile(*pair);
    restore.dismiss();
    CurrentFileName = Cut255(fileName);
    m_sheetFiguresStale = true;
    replay.Commit();
    stFilename->setText(CurrentFileName);
    // A bench's further meters come with meter 1's pair; what the sheets held before goes.
    for (TfrmData *sheet : std::as_const(MeterSheets))
        if (sheet) {
            sheet->ClearRows();
            sheet->ClearSummary();
            sheet->subWindow()->hide();
        }
    openBenchFiles(DeriveDataFileNames(fileName).data);
}

namespace {
QString samplesText(int n) { return n == 1 ? QStringLiteral("1 sample") : QStringLiteral("%1 samples").arg(n); }
} // namespace

void TfrmMain::OfferUnsavedRuns()
{
    for (const RunInfo &run : UnsavedRuns(Core->JournalDir())) {
        const bool open = TMessageDlg::ask(
            this, QStringLiteral("The run of %1 with %2 was not saved.\rOpen it now?")
                      .arg(run.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), samplesText(run.samples)));
        // Asked once: declined, it stays among the kept runs.
        MarkOffered(run);
        if (open) {
            OpenDataFile(run.dataPath);
            return;
        }
    }
}

void TfrmMain::FillRecentRuns()
{
    RecentRuns->clear();
    // Only the runs shown are read for their counts, not every kept run.
    const QList<RunInfo> runs = ListRuns(Core->JournalDir(), 10);
    for (const RunInfo &run : runs) {
        QAction *a = RecentRuns->addAction(QStringLiteral("%1  (%2)").arg(
            run.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), samplesText(run.samples)));
        const QString path = run.dataPath;
        connect(a, &QAction::triggered, this, Guarded([this, path] { OpenDataFile(path); }));
    }
    if (!runs.isEmpty())
        RecentRuns->addSeparator();
    QAction *more = RecentRuns->addAction(QStringLiteral("Open a Run..."));
    more->setObjectName(QStringLiteral("OpenRun1"));
    connect(more, &QAction::triggered, this, Guarded([this] {
        const QString dir = OpenDialog1.InitialDir;
        OpenDialog1.InitialDir = Core->JournalDir();
        struct Restore
        {
            TFileDialog &d;
            QString dir;
            ~Restore() { d.InitialDir = dir; }
        } restore{OpenDialog1, dir};
        Open_File();
    }));
}

std::unique_ptr<QProgressDialog> TfrmMain::makeProgress(const QString &text, const QString &cancelText, int maximum,
                                                        int minimumDurationMs)
{
    auto progress = std::make_unique<QProgressDialog>(text, cancelText, 0, maximum, this);
    progress->setWindowTitle(QStringLiteral("Zentrix"));
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(minimumDurationMs);
    return progress;
}

void TfrmMain::Save_File()
{
    if (!SaveDialog1.Execute(this))
        return;
    // A long sheet shows its progress and can be cancelled, the pair on disk left as it was.
    const int rows = frmData->SG1->RowCount();
    // Asked before the save, which may write over the file the sheet came from.
    const QString source = sheetSource();
    std::unique_ptr<QProgressDialog> progress;
    if (rows >= kSaveProgressRows) {
        progress = makeProgress(QStringLiteral("Saving the data sheet..."), QStringLiteral("Cancel"), rows);
    }
    const bool saved = frmData->SaveFile(SaveDialog1.FileName, [&](int done) {
        if (!progress)
            return true;
        progress->setValue(done);
        return !progress->wasCanceled();
    });
    if (!saved)
        return;
    const QString dataFile = DeriveDataFileNames(SaveDialog1.FileName).data;
    try {
        CopyRunFull(source, dataFile);
    } catch (...) {
        // The pair is saved; only the digits beyond its lines are not.
        MessageDlg1.setKind(TMessageDlg::Error);
        MessageDlg1.execute(CurrentErrorText());
    }
    SaveBenchFiles(dataFile);
    CurrentFileName = Cut255(SaveDialog1.FileName);
    stFilename->setText(CurrentFileName);
}

bool TfrmMain::TraceWindowOpen() const { return frmDebug && !frmDebug->isHidden(); }

void TfrmMain::ToggleTraceWindow()
{
    if (Settings.DEBUG && frmDebug) {
        frmDebug->close();
        Settings.DEBUG = false;
        return;
    }
    frmDebug = new TfrmDebug(this);
    frmDebug->show();
    Settings.DEBUG = true;
}

void TfrmMain::Data_Clear()
{
    frmData->ClearRows();
    for (TfrmData *sheet : std::as_const(MeterSheets))
        if (sheet) {
            sheet->ClearRows();
            sheet->ClearSummary();
        }
    forEachChild([](QWidget *w) {
        if (auto *g = qobject_cast<TfrmGraph *>(w))
            g->ClearGraph();
        else if (auto *g = qobject_cast<TfrmGauge *>(w))
            g->ClearGauge();
    });
    CurrentFileName = QStringLiteral("Untitled");
    stFilename->setText(CurrentFileName);
    ResetSampleCounter();
    Link.NoReplyCount = 0;
}

void TfrmMain::DataToGraph()
{
    WindowReplay replay(*this, false);
    if (!replay.Wanted())
        return;
    const TextGrid &sheet = *frmData->SG1;
    const int n = sheet.RowCount() - 1;
    // A long sheet shows its progress; the graphs take the rows in one go and draw at the end.
    std::unique_ptr<QProgressDialog> progress;
    if (n >= kReplayProgressRows)
        progress = makeProgress(QStringLiteral("Replaying the data sheet..."), QStringLiteral("Cancel"), n, 0);
    replay.Begin(&sheet);
    for (int row = 1; row <= n; ++row) {
        replay.Row(sheet.RecordOf(row), sheet.ColCount());
        if (progress && row % kReplayProgressStep == 0) {
            progress->setValue(row);
            if (progress->wasCanceled())
                return;
        }
    }
    replay.Commit();
}

void TfrmMain::ReplayRow(int row, bool toGraphs, bool toGauges, bool updateSummary)
{
    const ReplayedRow r = ReplayRowLines(*DataSheet(), row);
    DispatchSample(true, r.main, r.sub1, r.sub2, r.sub3, toGraphs, toGauges);
    if (updateSummary)
        frmData->UpdateSummary(r.main, r.sub1, r.sub2, r.sub3, r.time);
}

void TfrmMain::DispatchSample(bool accepted, const QString &main, const QString &sub1, const QString &sub2,
                              const QString &sub3, bool toGraphs, bool toGauges)
{
    forEachChild([&](QWidget *w) {
        if (toGraphs)
            if (auto *g = qobject_cast<TfrmGraph *>(w); g && !g->Choice().Bench())
                g->AddSample(accepted, main, sub1, sub2, sub3);
        if (toGauges)
            if (auto *g = qobject_cast<TfrmGauge *>(w); g && !g->Choice().Bench())
                g->ShowSample(main, sub1, sub2, sub3);
    });
}

void TfrmMain::Timer1Timer()
{
    stDate->setText(FormatClock(QDateTime::currentDateTime()));
    if (Core->Waiting())
        ShowWait();
}

void TfrmMain::SpeedButton1Click(QToolButton *button)
{
    if (button->property("Tag").toInt() == 1)
        showNormal();
    else
        showMaximized();
}

void TfrmMain::ShowReadme()
{
    const QString name = ShippedFile(QStringLiteral("README.md"));
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file %1").arg(name));
    // A window of its own, so that the operator can read it beside the program.
    auto *dlg = new QDialog(this);
    dlg->setObjectName(QStringLiteral("frmReadme"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(QStringLiteral("Zentrix - README"));
    dlg->resize(640, 480);
    auto *layout = new QVBoxLayout(dlg);
    auto *text = new QTextBrowser(dlg);
    text->setObjectName(QStringLiteral("readmeText"));
    text->setMarkdown(QString::fromUtf8(f.readAll()));
    layout->addWidget(text);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dlg);
    connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::close);
    layout->addWidget(buttons);
    dlg->show();
}

QList<QToolButton *> TfrmMain::toolButtons() const
{
    return {btnConfig,     btnOnline,    btnOffline,   btnOpen, btnClear, btnSave,
            btnPrintGraph, SpeedButton7, SpeedButton3, btnHelp, btnExit};
}

QList<QAction *> TfrmMain::menuItems() const
{
    return {Graph2, Gauge1, Configuratio1, Start1, Stop1, FileOpen1, FileSave1, DataClear1, DataSheet1, Graph1,
            Exit1};
}

void TfrmMain::contextMenuEvent(QContextMenuEvent *e) { BcBarPopupMenu1->popup(e->globalPos()); }

void TfrmMain::closeEvent(QCloseEvent *e)
{
    e->accept();
    // Closing the frame ends the program, also from inside a dialog's loop: every loop returns and
    // the program deletes the frame once none runs.
    if (QuitOnClose)
        QCoreApplication::quit();
    // Each Graph window stores its place as it goes; the data sheet keeps its own. A settings file
    // that cannot be written is told, and the program still ends.
    Guard([this] {
        forEachChild([](QWidget *w) {
            if (auto *g = qobject_cast<TfrmGraph *>(w))
                g->FormDestroy();
        });
        if (frmData)
            frmData->SavePlacement();
    });
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == MdiArea->viewport()) {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
            m_childrenStale = true;
        return false;
    }
    // Image1, Image2 and the title drag the frame like a caption does.
    if (event->type() == QEvent::MouseButtonPress && windowHandle()) {
        if (!isMaximized())
            windowHandle()->startSystemMove();
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        isMaximized() ? showNormal() : showMaximized();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmMain::mousePressEvent(QMouseEvent *e)
{
    const Qt::Edges edges = edgesAt(e->position().toPoint());
    if (edges && windowHandle() && e->button() == Qt::LeftButton)
        windowHandle()->startSystemResize(edges);
    else
        QWidget::mousePressEvent(e);
}

void TfrmMain::mouseMoveEvent(QMouseEvent *e)
{
    const Qt::Edges edges = edgesAt(e->position().toPoint());
    if (edges == (Qt::RightEdge | Qt::BottomEdge))
        setCursor(Qt::SizeFDiagCursor);
    else if (edges == (Qt::LeftEdge | Qt::BottomEdge))
        setCursor(Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges & Qt::BottomEdge)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(e);
}

} // namespace Zentrix
