#pragma once

#include "ui/FileDialogs.h"
#include "reports/AsciiTable.h"
#include "acquisition/MeterLink.h"
#include "acquisition/RunCore.h"
#include "labfeed/RunWatch.h"
#include "views/ViewHost.h"
#include "ui/MessageBox.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QHBoxLayout;
class QMenu;
class QProgressDialog;
class QVBoxLayout;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QTimer;
class QToolButton;

namespace Zentrix {

class SideBarMenu;
class TStatusLight;
class TfrmData;
class TfrmGauge;
class TfrmGraph;
class TextGrid;
class TSerialPort;

class TBench;
struct TBenchSpec;
struct TBenchValues;

// The MDI frame: title strip, tool bar, pop-up menu, status bar, and the commands.
// The data sheet's rows for a run, from this computer's memory.
qint64 DefaultRowLimit();

class TfrmMain : public QWidget, public ViewHost
{
    Q_OBJECT

public:
    TfrmMain();
    ~TfrmMain() override;

    // The child windows of start-up, in their order.
    void CreateChildWindows();

    void FormCreate();
    void DisplayStatus();
    void btnConfigClick(QToolButton *button);
    void Start1Click(QAction *item);
    virtual void MenuProcess(int command);
    void MenuControl(bool acquiring);
    void Call_Config();
    void Open_File();
    void Save_File();
    void Data_Clear();
    void DataToGraph();
    void ReplayRow(int row, bool toGraphs, bool toGauges, bool updateSummary);
    SheetCursor *Cursor() override { return m_cursor; }
    virtual void DispatchSample(bool accepted, const QString &main, const QString &sub1, const QString &sub2,
                        const QString &sub3, bool toGraphs, bool toGauges);
    // A sample of the run, judged already: to every Graph and Gauge window.
    virtual void DispatchSample(const TSample &s);
    void Timer1Timer();
    void SpeedButton1Click(QToolButton *button);
    void SetAcquisition(bool on) override;
    bool LinkOpen() const override;
    const TextGrid *DataSheet() const override;
    // Opens one more Graph or Gauge window.
    void NewGraph();
    void NewGauge();
    void Print_Graph();
    void Print_Datasheet();
    // The data sheet as CSV, and a picture of the active graph.
    void Export_Csv();
    void Save_Picture();
    TFileDialog CsvDialog1{TFileDialog::Save};
    TFileDialog PictureDialog1{TFileDialog::Save};
    void ShowReadme();

    // Title strip
    QLabel *Image2;
    QLabel *Image1;
    QWidget *TitleBar1;
    QLabel *lblTitle;
    QToolButton *SpeedButton1;
    QToolButton *SpeedButton2;
    // Tool bar
    QToolButton *btnConfig;
    QToolButton *btnOnline;
    QToolButton *btnOffline;
    QToolButton *btnOpen;
    QToolButton *btnClear;
    QToolButton *btnSave;
    QToolButton *btnPrintGraph;
    QToolButton *SpeedButton7;
    QToolButton *SpeedButton3;
    QToolButton *btnHelp;
    QToolButton *btnExit;
    // Pop-up menu
    SideBarMenu *BcBarPopupMenu1;
    QAction *ExportCsv1, *SavePicture1, *Bench1, *Alarms1, *Statistics1;
    QAction *New1, *Graph2, *Gauge1, *Configuratio1, *Start1, *Stop1, *FileOpen1, *FileSave1, *DataClear1,
        *Printdatasheet1, *DataSheet1, *Graph1, *Exit1;
    // Status bar
    TStatusLight *lightTX;
    TStatusLight *lightRX;
    QLabel *stComm;
    QLabel *lblFileName;
    QLabel *stFilename;
    QLabel *stDate;
    // Non-visual members
    QTimer *Timer1;
    TFileDialog OpenDialog1{TFileDialog::Open};
    TFileDialog SaveDialog1{TFileDialog::Save};
    TMessageDlg MessageDlg1;
    TAsciiTable TmpData;

    QMdiArea *MdiArea;

    // The run: the frame drives it and shows what it tells; the handlers below forward to it.
    TRunCore *Core;
    // The run's figures and alarms.
    TRunWatch *Watch;
    QTimer *RTimer;
    MeterLink &Link;
    // Tests put a port of their own in place of the real one.
    void SetComm(std::unique_ptr<TSerialPort> port);
    void RTimerTimer();
    void Comm1TriggerAvail(int count);
    void OnePacket_Parser();
    bool TriggerCheck(const QString &line);
    bool CaptureCheck(const QString &line);
    // The rows the data sheet may hold before this computer's memory runs short (a run at a fast
    // meter's pace for days): the operator is warned once at nine tenths, and the run ends there.
    qint64 RowLimit;
    // The warning shown, while it is up.
    QWidget *RowWarning() const { return m_rowWarning; }
    // What the run tells.
    void CoreSample(const TSample &s);
    void CoreRunEnded(RunEnd why, const QString &text);
    void CoreJournalFailed(const QString &text);
    void CoreWaitChanged(bool waiting);
    // The wait panel's text while the run waits for its meter, how long so far at the second.
    void ShowWait();
    // At start-up: offers the runs that a program which died left unsaved.
    void OfferUnsavedRuns();
    // Opens a data file pair and replays it into the graphs.
    void OpenDataFile(const QString &fileName);
    // "Recent Runs" of the pop-up menu, filled as it opens.
    QMenu *RecentRuns;
    QAction *RecentRuns1;
    void FillRecentRuns();
    // Set by the program: closing the frame ends it, even from inside a dialog's loop.
    bool QuitOnClose = false;
    QLabel *stJournal;
    // Shown while the run waits for its meter; and how many outages the run had, when it had any.
    QLabel *stWait;
    QLabel *stOutages;
    bool Acquiring() const;
    bool TraceWindowOpen() const;
    // Command 77: opens the trace window, or closes the one that is open.
    void ToggleTraceWindow();

    // The run's bench (section BENCH; none for one meter): its further meters, each with a data
    // sheet of its own (MeterSheets[0] is meter 2's; shown from "New"), and the computed channels.
    TBench *Bench = nullptr;
    QList<QPointer<TfrmData>> MeterSheets;
    // The Bench dialog; what it stores is the next run's bench and the windows' channel lists.
    void Call_Bench();
    void Call_Alarms();
    // A Statistics window of the run's (or the file's) every channel.
    void NewStatistics();
    // Shows further meter k's data sheet (2 on).
    void ShowMeterSheet(int meter);
    // The bench's files beside meter 1's pair saved as dataFile: each further meter's pair, the bench
    // file and the computed channels' file; nothing without a bench.
    void SaveBenchFiles(const QString &dataFile);

    QList<QToolButton *> toolButtons() const;
    QList<QAction *> menuItems() const;

protected:
    void contextMenuEvent(QContextMenuEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_rowWarning;
    bool m_rowWarned = false;
    class WindowReplay;
    // The bench of section BENCH made for a run about to start (throws AppError for one it refuses),
    // or none; its ticks, its files beside a saved or opened pair, and the "New" items of its sheets.
    void startBench();
    // The figures and alarm rules (section ALARMS) of a run about to start; rules left off are told.
    void startWatch();
    // A channel's sample read back from the sheets, for the figures of a stretch of the run.
    StatSample sheetReading(int channel, size_t index) const;
    // The figures are the sheet's: after a file was opened, worked out from its rows when first
    // asked for (a big file opens no slower for them).
    void ensureSheetFigures();
    bool m_sheetFiguresStale = false;
    // A raise or clear marked on the Graph windows and the data sheet.
    void alarmChanged(const TAlarmEvent &e);
    // The figures of a Graph window's view, of the channel it shows.
    std::optional<StatFigures> graphFigures(const TfrmGraph *graph, int channel, double xFrom, double xTo);
    void benchTick(const TBenchValues &v);
    TfrmData *meterSheet(int meter, const QString &name);
    void openBenchFiles(const QString &dataFile);
    // Graph and Gauge windows on a bench channel show its rows of the bench opened.
    void replayBenchWindows(const QString &dataFile, const TBenchSpec &spec);
    void fillNewMenu();
    // Gives a new window (or, with none, every Graph and Gauge window) the channels of the bench
    // given, else of the run's, else of section BENCH as it is now.
    void offerBenchChannels(QWidget *window, const TBenchSpec *spec = nullptr);
    QMenu *m_newMenu = nullptr;
    QList<QAction *> m_sheetItems;
    // The sheet a replay reads while it runs, when that is not yet the data sheet shown.
    const TextGrid *m_replaySheet = nullptr;
    SheetCursor *m_cursor = nullptr;
    void forEachChild(const std::function<void(QWidget *)> &f);
    QList<QPointer<QMdiSubWindow>> m_children;
    bool m_childrenStale = true;
    void enableChildControls(bool enable);
    void buildTitleStrip(QVBoxLayout *outer);
    void buildToolBar(QVBoxLayout *outer);
    void buildMenu();
    void buildStatusBar(QVBoxLayout *outer);
    QToolButton *addTool(QHBoxLayout *row, const char *name, const QString &hint, int tag);
    QAction *addItem(QMenu *menu, const char *name, const QString &caption, int tag, bool handled);
    Qt::Edges edgesAt(const QPoint &pos) const;
    // The progress box of a long open, replay, save or export over this window; no Cancel button
    // when cancelText is empty.
    // The sheet holds the run's rows: nothing was opened since, or the file it was saved to while
    // the run went on holds the first of them (the dates and side files are then the run's).
    bool sheetIsRuns() const;
    // The figures beside the CSV just exported, NAME.stats.json; throws AppError when not written.
    void writeFigures(const QByteArray &figures);
    // The data file whose side files (full numbers) go with the sheet: the run's journal when the
    // sheet is the run's, else the file it was read from or saved to; empty when there is none.
    QString sheetSource() const;
    std::unique_ptr<QProgressDialog> makeProgress(const QString &text, const QString &cancelText, int maximum,
                                                  int minimumDurationMs = 500);
};

// The most recently created window of each class.
extern TfrmMain *frmMain;
extern TfrmData *frmData;
extern QPointer<TfrmGraph> frmGraph;
extern QPointer<TfrmGauge> frmGauge;
extern QPointer<class TfrmDebug> frmDebug;

} // namespace Zentrix
