#pragma once

#include "model/GraphTrace.h"
#include "model/RunStatistics.h"
#include "base/ValueRules.h"

#include "views/ChannelChoice.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QSlider;
class QTimer;
class QToolButton;

namespace Zentrix {

struct RowBytes;
struct TSample;
class TChart;
class TChartMarks;
class TColorComboBox;
class TNumEdit;
class TPanel;
class TSpinButton;
class ViewHost;
class FramePacer;

// A Graph window: one channel of the meter as a line over the sample number.
class TfrmGraph : public QWidget
{
    Q_OBJECT

public:
    TfrmGraph(QMdiArea *area, ViewHost *host);
    ~TfrmGraph() override;

    QMdiSubWindow *subWindow() const { return m_sub; }

    // judgedLines, when given, are the four lines' values judged already (main, sub1, sub2, sub3).
    void AddSample(bool accepted, const QString &main, const QString &sub1, const QString &sub2,
                   const QString &sub3, const ValueJudge *judgedLines = nullptr);
    // A sample of the run, judged already, plotted at its own number.
    void AddSample(const TSample &s);
    void ClearGraph();
    // In a replay, the common row from its bytes (row sheetRow of the sheet the replay reads): a
    // readable line of the shape worked out last. False, with nothing changed, for any other row:
    // that one goes to AddSample.
    bool ReplayPlain(const RowBytes &row, int sheetRow);
    void EnableControls(bool enable);
    void DrawCursor(int pos);
    // Stores the window's rectangle and counts it out; once, when it closes or the program ends.
    void FormDestroy();

    // Handlers
    void cbChannelChange();
    void CbBackColorChange();
    void CbLineColorChange();
    void ChkGridXClick(QCheckBox *box);
    void chkRangeClick();
    void eYhighChange();
    void eYLowChange();
    void RxSpinButton1TopClick();
    void RxSpinButton1BottomClick();
    void RxSpinButton2TopClick();
    void RxSpinButton2BottomClick();
    void TrackBar1Change();
    void Chart1Zoom();
    void btnStatsClick();
    void StatsTimerTimer();

    // Where the statistics panel's figures come from: those of the samples with numbers from xFrom
    // to xTo (the chart's horizontal range) of channel (cbChannel's index: 0 MAIN .. 3 SUB3, a
    // bench channel after them). Nothing, or no function, shows "No statistics".
    using StatisticsSource = std::function<std::optional<StatFigures>(int channel, double xFrom, double xTo)>;
    void SetStatistics(StatisticsSource statistics);
    // A line on the chart at a sample: red for an alarm raised, green for one cleared, its label
    // at the top. Marks stay through zooms and new points; ClearGraph removes them.
    void AddAlarmMark(int sampleNumber, bool raised, const QString &label);

    // The channel's trace as data; Scale and LastMainLine are its own.
    GraphTrace Trace;
    ChannelScale &Scale = Trace.Scale;
    QString &LastMainLine = Trace.LastMainLine;

    QComboBox *cbChannel;
    // The list's bench channels after the meter's four, and which line of whose samples is shown.
    TChannelChoice &Choice() { return m_choice; }
    void SetBenchChannels(const QList<TViewChannel> &channels) { m_choice.SetBench(channels); }
    TPanel *pnlFunc;
    TPanel *pnlData;
    TPanel *pnlUnit;
    TPanel *lblMax;
    TPanel *lblMin;
    TChart *Chart1;
    QWidget *pnlPosition;
    QSlider *TrackBar1;
    TColorComboBox *CbBackColor;
    TColorComboBox *CbLineColor;
    QCheckBox *ChkGridX;
    QCheckBox *ChkGridY;
    QCheckBox *chkRange;
    TNumEdit *eYhigh;
    TNumEdit *eYLow;
    TSpinButton *RxSpinButton1;
    TSpinButton *RxSpinButton2;
    // The statistics of the view: the toggle beside the track bar and the line under the chart.
    QToolButton *btnStats;
    TPanel *pnlStats;
    // Asks for the figures a while after the view changed, so a burst of points asks once.
    QTimer *StatsTimer;
    TChartMarks *Marks;

    // A replay of many rows: the per-row work that only its end shows (automatic range, track bar,
    // cursor) is done once, when it ends.
    void BeginReplay();
    // About this many rows are coming in the replay: room for their points is made ahead.
    void ExpectRows(size_t rows);
    void EndReplay();
    // Shows now what the run's samples since the window's last turn changed.
    void ShowPending();

    // All the window shows, to be put back after a clear and a replay that is then cancelled; a
    // replay still running ends without showing anything of its own. The points are held, not copied.
    struct Kept;
    std::shared_ptr<const Kept> Keep();
    void PutBack(const Kept &kept);

    // The function and unit the panels show, and the channel chosen, for the report.
    const QString &FunctionText() const { return Trace.FuncText(); }
    const QString &UnitText() const { return Trace.UnitText(); }
    QString ChannelName() const;

    // The range warning's text: eight lines joined by carriage returns.
    static QString RangeWarningText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The track bar's maximum with a tick interval that keeps the ticks few.
    void setTrackMaximum(int last);
    void FormCreate();
    void buildLayout();
    bool SelectChannelLine(const QString &main, const QString &sub1, const QString &sub2, const QString &sub3,
                           QString &line);
    void ShowFunction(const QString &main, const QString &line);
    void setCursorHeights();
    // "Auto Graph": the vertical axis from the scale, up to maximum.
    void applyAutoRange(double maximum);
    // The sample number of the point at a track bar position.
    int SampleAtPoint(int index) const;

    void endBatch(bool live);
    // The statistics panel's figures are out of date: asked for again when StatsTimer runs out.
    void statisticsDue();
    // A sample at number at came: due when it lies in the view.
    void sampleAt(int at);
    void showStatistics();
    // The cursor line at sample pos, the horizontal view moved to it where it lies outside.
    void placeCursor(int pos);

    ViewHost *m_host;
    FramePacer *m_pacer = nullptr;
    // A run's samples are waiting to be shown; whether one of them was plotted, and where the
    // cursor then goes.
    bool m_live = false;
    bool m_livePlotted = false;
    int m_liveCursor = 0;
    QMdiSubWindow *m_sub = nullptr;
    bool m_destroyed = false;
    bool m_bulk = false;
    void setMinLabel(const QString &t);
    void setMaxLabel(const QString &t);
    void showData(QStringView text);
    template <class Line> bool sameShapeAsLast(const Line &main, const Line &line) const;
    // A sample whose point, if it gets one, goes at sample number at; counted as TSample::Counted.
    void addSample(bool accepted, const QString &main, const QString &sub1, const QString &sub2, const QString &sub3,
                   const ValueJudge *judgedLines, int at, bool counted);
    // A judged value's labels and its point at sample number at; fieldText() gives the value
    // field's text when a label takes it.
    template <class FieldText> void plotValue(const ValueJudge &judged, FieldText fieldText, bool accepted, int at);
    void setFunc(const QString &t);
    void setUnit(const QString &t);
    // The lines of the replay's last row whose shape was worked out in full.
    QString m_shapeMain, m_shapeLine;
    bool m_shapeKnown = false;
    // The channel's line of the replay's last row that was not blank (its main line is
    // LastMainLine), if there was one; whether such a row came after the last point, and whether
    // the last row of all was blank (" ERROR ").
    QString m_tailLine;
    // When not -1, the sheet row whose lines LastMainLine and m_tailLine are, still to be read.
    int m_tailRow = -1;
    bool m_tailLineSet = false, m_tailShown = false, m_tailError = false;
    bool m_bulkScaled = false;
    double m_bulkMin = 0, m_bulkMax = 0; // the horizontal view while a replay runs
    TChannelChoice m_choice{nullptr};
    StatisticsSource m_statistics;
    bool m_statsOn = false;
};

} // namespace Zentrix
