#include "views/TfrmGraph.h"
#include "settings/Sections.h"
#include "base/ReadingLine.h"

#include "views/Chart.h"
#include "views/ChartMarks.h"
#include "views/StatsTable.h"
#include "ui/Controls.h"
#include "model/DataSheetRules.h"
#include "settings/Global.h"
#include "ui/Guarded.h"
#include "base/LocaleFormat.h"
#include "base/Sample.h"
#include "ui/MessageBox.h"
#include "datafile/TextGrid.h"
#include "base/ValueRules.h"
#include "views/ViewIcons.h"
#include "views/ViewHost.h"
#include "model/SheetCursor.h"
#include "ui/FramePacer.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <climits>
#include <cmath>

namespace Zentrix {

namespace {

// Closing the sub-window is the window's close: it stores its place, then goes.
class GraphSubWindow : public QMdiSubWindow
{
public:
    explicit GraphSubWindow(TfrmGraph *graph) : m_graph(graph) { setAttribute(Qt::WA_DeleteOnClose); }

protected:
    void closeEvent(QCloseEvent *e) override
    {
        e->accept();
        // A place that cannot be stored is shown; the window closes all the same.
        Guard([this] { m_graph->FormDestroy(); });
    }

private:
    TfrmGraph *m_graph;
};

double trunc0(double v) { return std::trunc(v); }

} // namespace

QString TfrmGraph::RangeWarningText()
{
    return QStringList({
                           QStringLiteral("The Meter Setting has been Changed"),
                           QStringLiteral("Data displayed on the Graph may be scaled incorrectly."),
                           QStringLiteral("It is recommended not to disturb the meter setting"),
                           QStringLiteral("when the scope is running a trace."),
                           QStringLiteral("For Meter Model QX70, pressing the \"Function\" button"),
                           QStringLiteral("until \"R-H\" is displayed will prevent the meter from"),
                           QStringLiteral("automatically switching ranges. Refer to your meter"),
                           QStringLiteral("manual for further details of the Range Hold mode."),
                       })
        .join(QChar('\r'));
}

TfrmGraph::TfrmGraph(QMdiArea *area, ViewHost *host) : m_host(host)
{
    setObjectName(QStringLiteral("frmGraph"));
    buildLayout();
    m_sub = new GraphSubWindow(this);
    m_sub->setWidget(this);
    m_sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_sub->setWindowTitle(QStringLiteral("Graph Window"));
    m_sub->setWindowIcon(GraphIcon());
    area->addSubWindow(m_sub);

    connect(cbChannel, &QComboBox::currentIndexChanged, this, Guarded(this, &TfrmGraph::cbChannelChange));
    connect(CbBackColor, &QComboBox::currentIndexChanged, this, Guarded(this, &TfrmGraph::CbBackColorChange));
    connect(CbLineColor, &QComboBox::currentIndexChanged, this, Guarded(this, &TfrmGraph::CbLineColorChange));
    connect(ChkGridX, &QCheckBox::clicked, this, Guarded([this] { ChkGridXClick(ChkGridX); }));
    connect(ChkGridY, &QCheckBox::clicked, this, Guarded([this] { ChkGridXClick(ChkGridY); }));
    connect(chkRange, &QCheckBox::clicked, this, Guarded(this, &TfrmGraph::chkRangeClick));
    connect(eYhigh, &TNumEdit::Changed, this, Guarded(this, &TfrmGraph::eYhighChange));
    connect(eYLow, &TNumEdit::Changed, this, Guarded(this, &TfrmGraph::eYLowChange));
    connect(RxSpinButton1, &TSpinButton::TopClick, this, Guarded(this, &TfrmGraph::RxSpinButton1TopClick));
    connect(RxSpinButton1, &TSpinButton::BottomClick, this, Guarded(this, &TfrmGraph::RxSpinButton1BottomClick));
    connect(RxSpinButton2, &TSpinButton::TopClick, this, Guarded(this, &TfrmGraph::RxSpinButton2TopClick));
    connect(RxSpinButton2, &TSpinButton::BottomClick, this, Guarded(this, &TfrmGraph::RxSpinButton2BottomClick));
    connect(TrackBar1, &QSlider::valueChanged, this, Guarded(this, &TfrmGraph::TrackBar1Change));
    connect(Chart1, &TChart::Zoomed, this, Guarded(this, &TfrmGraph::Chart1Zoom));
    Marks = new TChartMarks(Chart1);
    // At most about four times a second, however fast the view changes.
    StatsTimer = new QTimer(this);
    StatsTimer->setSingleShot(true);
    StatsTimer->setInterval(250);
    connect(btnStats, &QToolButton::toggled, this, Guarded(this, &TfrmGraph::btnStatsClick));
    connect(StatsTimer, &QTimer::timeout, this, Guarded(this, &TfrmGraph::StatsTimerTimer));
    connect(Marks, &TChartMarks::ViewChanged, this, [this] { statisticsDue(); });
    for (QWidget *w : {static_cast<QWidget *>(cbChannel), static_cast<QWidget *>(eYhigh),
                       static_cast<QWidget *>(eYLow)})
        w->installEventFilter(this);
    // A fast run's samples are painted a frame at a time (the chart's replots join in).
    m_pacer = new FramePacer(this);

    FormCreate();
}

TfrmGraph::~TfrmGraph() = default;

void TfrmGraph::FormCreate()
{
    GraphCount += 1;
    ReadWriteGraphPlace(true);
    m_sub->setGeometry(GraphRect);
    {
        const QSignalBlocker quiet(cbChannel);
        cbChannel->setCurrentIndex(Settings.CHANNEL >= 0 && Settings.CHANNEL <= 3 ? Settings.CHANNEL : -1);
    }
    setMaxLabel(QString());
    setMinLabel(QString());
    m_sub->setWindowTitle(cbChannel->currentText() + QStringLiteral(" Graph"));
    ResetScale(Scale);
    Scale.RangeMin = -4;
    Scale.RangeMax = 4;
    Scale.VisibleSpan = 100;
    DrawCursor(0);
    TChartAxis &left = Chart1->LeftAxis();
    left.SetLabelFormat(QStringLiteral("###0.00"));
    left.SetMinimum(Scale.RangeMin - 0.1);
    left.SetMaximum(Scale.RangeMax);
    left.SetIncrement((Scale.RangeMax - Scale.RangeMin) / 8);
    Chart1->SetBackColor(CbBackColor->Color());
    TChartAxis &bottom = Chart1->BottomAxis();
    bottom.SetIncrement(10);
    bottom.SetLabelFormat(QStringLiteral("#0"));
    bottom.SetMaximum(SampleCounter + 100);
    bottom.SetMinimum(bottom.Maximum() - 100);
    Chart1->SetSeriesColor(CbLineColor->Color());
}

void TfrmGraph::FormDestroy()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    const QRect g = m_sub->geometry();
    // The window goes whether or not its place could be stored.
    struct CountOut
    {
        ~CountOut() { GraphCount -= 1; }
    } countOut;
    ReadWriteGraphPlace(false, g.left(), g.top(), g.width(), g.height());
}

void TfrmGraph::ClearGraph()
{
    ShowPending();
    ResetSampleCounter();
    DrawCursor(0);
    Chart1->ClearSeries();
    Chart1->BottomAxis().SetMinimum(0);
    Chart1->BottomAxis().SetMaximum(100);
    TrackBar1->setValue(0);
    setTrackMaximum(0);
    setMaxLabel(QString());
    setMinLabel(QString());
    ResetScale(Scale);
    Marks->Clear();
    statisticsDue();
}

bool TfrmGraph::SelectChannelLine(const QString &main, const QString &sub1, const QString &sub2,
                                  const QString &sub3, QString &line)
{
    switch (m_choice.Line()) {
    case 0:
        line = main;
        break;
    case 1:
        line = sub1;
        break;
    case 2:
        line = sub2;
        break;
    case 3:
        line = sub3;
        break;
    default:
        line.clear();
        break;
    }
    bool blank = true;
    for (QChar c : std::as_const(line))
        blank = blank && c.unicode() <= 32;
    if (blank) {
        showData(u" ERROR ");
        setFunc(QString());
        return false;
    }
    return true;
}

void TfrmGraph::ShowFunction(const QString &main, const QString &line)
{
    Trace.ShowFunction(m_choice.Line(), main, line);
    // A computed channel has no function code of a meter: its name stands there.
    const TViewChannel *bench = m_choice.Bench();
    pnlFunc->setText(bench && bench->Computed ? bench->Key : Trace.FuncText());
    pnlUnit->setText(Trace.UnitText());
}

namespace {
// Written over the old text: a replay allocates nothing for it per row.
void copyInto(QString &to, QStringView from)
{
    to.resize(from.size());
    std::copy(from.begin(), from.end(), to.data());
}

char16_t charAt(const QString &s, qsizetype i) { return i < s.size() ? s[i].unicode() : char16_t(0xFFFF); }
char16_t charAt(const GridCell &line, qsizetype i) { return LineChar(line, static_cast<size_t>(i)); }
} // namespace

template <class Line> bool TfrmGraph::sameShapeAsLast(const Line &main, const Line &line) const
{
    // What the function panels, the range warning and the scale read from the lines: the two
    // function codes, the unit and the decimal place of the value. Compared character by
    // character, as this runs for every row of a replay.
    for (qsizetype i : {0, 1})
        if (charAt(main, i) != charAt(m_shapeMain, i) || charAt(line, i) != charAt(m_shapeLine, i))
            return false;
    for (qsizetype i = 9; i < 13; ++i)
        if (charAt(line, i) != charAt(m_shapeLine, i))
            return false;
    const char16_t sep = DecimalSeparator().unicode();
    for (qsizetype i = 2; i < 9; ++i)
        if ((charAt(line, i) == sep) != (charAt(m_shapeLine, i) == sep))
            return false;
    return true;
}

void TfrmGraph::showData(QStringView text)
{
    // A replay shows its last row's at its end.
    if (!m_bulk)
        pnlData->setText(text);
}

void TfrmGraph::AddSample(const TSample &s)
{
    // A run's samples are shown when the window next gets its turn: samples that come faster than
    // that are plotted as a replay plots its rows, and the labels, axes and track bar are set once.
    // A sample read back (a replay's row) is plotted at once, as the replay goes.
    if (s.Replayed || (!m_live && (m_bulk || !m_host->LinkOpen()))) {
        ShowPending();
        addSample(s.Accepted, s.Main, s.Sub1, s.Sub2, s.Sub3, s.Values.data(), s.Number, s.Counted);
        return;
    }
    m_pacer->Touch();
    if (!m_live) {
        BeginReplay();
        m_live = true;
        m_livePlotted = false;
        QMetaObject::invokeMethod(this, Guarded([this] { ShowPending(); }), Qt::QueuedConnection);
    }
    addSample(s.Accepted, s.Main, s.Sub1, s.Sub2, s.Sub3, s.Values.data(), s.Number, s.Counted);
}

void TfrmGraph::AddSample(bool accepted, const QString &main, const QString &sub1, const QString &sub2,
                          const QString &sub3, const ValueJudge *judgedLines)
{
    ShowPending();
    addSample(accepted, main, sub1, sub2, sub3, judgedLines, SampleCounter, CountedDisplay);
}

void TfrmGraph::ShowPending()
{
    if (!m_live)
        return;
    m_live = false;
    endBatch(true);
}

void TfrmGraph::addSample(bool accepted, const QString &main, const QString &sub1, const QString &sub2,
                          const QString &sub3, const ValueJudge *judgedLines, int at, bool counted)
{
    sampleAt(at);
    QString line;
    if (!SelectChannelLine(main, sub1, sub2, sub3, line)) {
        m_shapeKnown = false;
        m_tailError = true;
        return;
    }
    if (m_bulk) {
        copyInto(LastMainLine, main);
        // Until a point is plotted, this row is what the panels show at the end.
        copyInto(m_tailLine, line);
        m_tailRow = -1;
        m_tailLineSet = m_tailShown = true;
        m_tailError = false;
    } else {
        LastMainLine = main;
    }
    const QStringView code = CodeOf(line);
    const QStringView field = FieldOf(line);
    // A replay's rows mostly share the shape of the row before, and with it the function panels,
    // the warning's verdict and the scale: those are worked out again only when it changes.
    if (m_bulk && m_shapeKnown && sameShapeAsLast(main, line)) {
        showData(field);
    } else {
        m_shapeKnown = false;
        ShowFunction(main, line);
        showData(field);

        // A further meter's change of function stops nobody's run.
        if (!m_choice.Bench() && Trace.RangeWarningDue(code)) {
            // The warning stops the run here: what came before it is shown first, as is this line.
            if (m_live) {
                ShowPending();
                showData(field);
            }
            QApplication::beep();
            m_host->SetAcquisition(false);
            TMessageDlg::show(this, TMessageDlg::Warning, RangeWarningText());
            return;
        }
        ComputeScale(m_choice.Line(), main, sub1, sub2, sub3, Scale, m_choice.Bench() ? m_choice.Bench()->Type : Settings.TYPE, counted);
        if (m_bulk) {
            // The next row of this shape would pass the warning only if this scale lets it; a
            // scale taken from the value's own digits is not the shape's.
            m_shapeKnown = !Trace.RangeWarningDue(code) && counted;
            copyInto(m_shapeMain, main);
            copyInto(m_shapeLine, line);
        }
    }

    const int ch = m_choice.Line();
    const ValueJudge judged = judgedLines && ch >= 0 && ch <= 3 ? judgedLines[ch] : JudgeValue(field);
    plotValue(judged, [&] { return field.toString(); }, accepted, at);
}

template <class FieldText>
void TfrmGraph::plotValue(const ValueJudge &judged, FieldText fieldText, bool accepted, int at)
{
    double y = 0;
    int changed = GraphTrace::NoChange;
    const bool plot = Trace.Fold(judged, fieldText, y, changed);
    // A replay shows the extremes at its end.
    if (!m_bulk) {
        if (changed & GraphTrace::MinChanged)
            lblMin->setText(Trace.MinText());
        if (changed & GraphTrace::MaxChanged)
            lblMax->setText(Trace.MaxText());
    }

    if (chkRange->isChecked()) {
        if (m_bulk) {
            m_bulkScaled = true;
        } else {
            applyAutoRange(Scale.RangeMax + 0.1);
        }
    }

    if (plot && accepted) {
        const int n = at;
        if (m_bulk) {
            m_tailShown = false;
            // The view scrolls as it would sample by sample; the axis takes its end once.
            if (n >= m_bulkMax) {
                m_bulkMax += 1;
                m_bulkMin = m_bulkMax - Scale.VisibleSpan;
            }
            Chart1->AddXY(n, y);
            if (m_live) {
                m_livePlotted = true;
                m_liveCursor = SampleCounter;
            }
            return;
        }
        TChartAxis &bottom = Chart1->BottomAxis();
        if (n >= bottom.Maximum()) {
            bottom.SetMaximum(bottom.Maximum() + 1);
            bottom.SetMinimum(bottom.Maximum() - Scale.VisibleSpan);
        }
        Chart1->AddXY(n, y);
        const int last = Chart1->Count() - 1;
        setTrackMaximum(last);
        TrackBar1->setValue(last);
        DrawCursor(n);
    }
}

bool TfrmGraph::ReplayPlain(const RowBytes &row, int sheetRow)
{
    // Only a readable line of the shape worked out last, in a replay; the rest takes AddSample.
    const int ch = m_choice.Line();
    if (!m_bulk || !m_shapeKnown || ch < 0 || ch > 3)
        return false;
    const GridCell &line = row.line[ch], &main = row.line[0];
    bool blank = true;
    for (size_t i = 0; i < line.size && blank; ++i)
        blank = static_cast<unsigned char>(line.data[i]) <= 32;
    if (blank || !sameShapeAsLast(main, line))
        return false;
    // The row's texts are read from the sheet at the end, if it is still the last readable one.
    m_tailRow = sheetRow;
    m_tailLineSet = m_tailShown = true;
    m_tailError = false;
    sampleAt(SampleCounter);
    plotValue(row.judged[ch], [&] { return LineField(line); }, true, SampleCounter);
    return true;
}

void TfrmGraph::applyAutoRange(double maximum)
{
    // The minimum goes first: the axis refuses a minimum above its maximum and the reverse.
    TChartAxis &left = Chart1->LeftAxis();
    left.SetLabelFormat(Scale.ValueFormat);
    left.SetMinimum(Scale.RangeMin - 0.1);
    left.SetMaximum(maximum);
    left.SetIncrement((Scale.RangeMax - Scale.RangeMin) / 8);
}

void TfrmGraph::BeginReplay()
{
    ShowPending();
    m_bulk = true;
    m_bulkScaled = false;
    m_shapeKnown = false;
    m_tailLineSet = m_tailShown = m_tailError = false;
    m_tailRow = -1;
    // A replay that shows its progress must not redraw a growing plot at each step.
    Chart1->HoldRepaints(true);
    m_bulkMin = Chart1->BottomAxis().Minimum();
    m_bulkMax = Chart1->BottomAxis().Maximum();
}

void TfrmGraph::ExpectRows(size_t rows) { Chart1->ReserveSeries(static_cast<size_t>(Chart1->Count()) + rows); }

void TfrmGraph::EndReplay() { endBatch(false); }

void TfrmGraph::endBatch(bool live)
{
    m_bulk = false;
    if (m_tailRow >= 0) {
        if (const TextGrid *sheet = m_host->DataSheet()) {
            const ReplayedRow r = ReplayRowLines(*sheet, m_tailRow);
            const QString *lines[] = {&r.main, &r.sub1, &r.sub2, &r.sub3};
            LastMainLine = r.main;
            m_tailLine = *lines[m_choice.Line()];
        }
        m_tailRow = -1;
    }
    // The panels show what the last row left in them (a blank last row is shown below).
    if (m_tailLineSet && !m_tailError)
        pnlData->setText(FieldOf(m_tailLine));
    lblMin->setText(Trace.MinText());
    lblMax->setText(Trace.MaxText());
    Chart1->HoldRepaints(false);
    TChartAxis &bottom = Chart1->BottomAxis();
    // Whichever end keeps the axis in order goes first.
    if (m_bulkMax >= bottom.Minimum()) {
        bottom.SetMaximum(m_bulkMax);
        bottom.SetMinimum(m_bulkMin);
    } else {
        bottom.SetMinimum(m_bulkMin);
        bottom.SetMaximum(m_bulkMax);
    }
    // The last sample's automatic range, then the track bar and the cursor on the last point.
    if (m_bulkScaled && chkRange->isChecked())
        applyAutoRange(Scale.RangeMax + 0.1);
    const int last = Chart1->Count() - 1;
    if (live) {
        // As the run's last point left them: the track bar on it, the cursor at its sample.
        if (m_livePlotted) {
            setTrackMaximum(last);
            const QSignalBlocker quiet(TrackBar1);
            TrackBar1->setValue(last);
            if (last >= 1)
                placeCursor(m_liveCursor);
        }
    } else if (last >= 0) {
        setTrackMaximum(last);
        TrackBar1->setValue(last);
        DrawCursor(SampleAtPoint(last));
    }
    // Rows after the last point change the panels after the cursor did, as one by one they would.
    if (m_tailShown) {
        ShowFunction(LastMainLine, m_tailLine);
        pnlData->setText(FieldOf(m_tailLine));
    }
    if (m_tailError) {
        pnlData->setText(QStringLiteral(" ERROR "));
        setFunc(QString());
    }
}

struct TfrmGraph::Kept
{
    std::shared_ptr<const TChart::Kept> chart;
    GraphTrace trace;
    QString data;
    int trackMaximum, trackTicks, trackValue;
    std::vector<TChartMarks::Mark> marks;
};

std::shared_ptr<const TfrmGraph::Kept> TfrmGraph::Keep()
{
    ShowPending();
    return std::make_shared<const Kept>(Kept{Chart1->Keep(), Trace, pnlData->text(), TrackBar1->maximum(),
                                             TrackBar1->tickInterval(), TrackBar1->value(), Marks->Marks()});
}

void TfrmGraph::PutBack(const Kept &kept)
{
    ShowPending();
    m_bulk = false;
    Chart1->HoldRepaints(false);
    Chart1->PutBack(*kept.chart);
    Trace = kept.trace;
    lblMin->setText(Trace.MinText());
    lblMax->setText(Trace.MaxText());
    pnlFunc->setText(Trace.FuncText());
    pnlData->setText(kept.data);
    pnlUnit->setText(Trace.UnitText());
    // Quietly: the track bar's move would show its sample on the gauges.
    const QSignalBlocker quiet(TrackBar1);
    TrackBar1->setMaximum(kept.trackMaximum);
    TrackBar1->setTickInterval(kept.trackTicks);
    TrackBar1->setValue(kept.trackValue);
    Marks->SetMarks(kept.marks);
}

void TfrmGraph::setMinLabel(const QString &t)
{
    Trace.SetMin(t);
    if (!m_bulk)
        lblMin->setText(t);
}

void TfrmGraph::setMaxLabel(const QString &t)
{
    Trace.SetMax(t);
    if (!m_bulk)
        lblMax->setText(t);
}

QString TfrmGraph::ChannelName() const { return cbChannel->currentText(); }

void TfrmGraph::setFunc(const QString &t)
{
    Trace.SetFunc(t);
    pnlFunc->setText(t);
}

void TfrmGraph::setUnit(const QString &t)
{
    Trace.SetUnit(t);
    pnlUnit->setText(t);
}

int TfrmGraph::SampleAtPoint(int index) const
{
    // With refused samples the points and the sample numbers part: a point knows its sample.
    if (index < 0 || index >= Chart1->Count())
        return index;
    return static_cast<int>(Chart1->XValue(index));
}

void TfrmGraph::DrawCursor(int pos)
{
    ShowPending();
    const int count = Chart1->Count();
    if (count < 2 || pos > SampleAtPoint(count - 1))
        return;
    if (m_host->LinkOpen()) {
        pos = SampleCounter;
    } else if (const TextGrid *sheet = m_choice.Bench() ? nullptr : m_host->DataSheet()) {
        const QString cell = sheet->Cell(m_choice.Line() + 1, pos + 1);
        const QString main = sheet->Cell(1, pos + 1);
        ShowFunction(main, cell);
        pnlData->setText(FieldOf(cell));
        setUnit(TrimControls(UnitOf(cell)).toString());
    }
    placeCursor(pos);
}

void TfrmGraph::placeCursor(int pos)
{
    const TChartAxis &left = Chart1->LeftAxis();
    Chart1->SetCursor(pos, pos, left.Maximum(), left.Minimum());
    TChartAxis &bottom = Chart1->BottomAxis();
    if (pos < bottom.Minimum()) {
        if (bottom.Minimum() > 0)
            bottom.SetMinimum(pos);
        bottom.SetMaximum(bottom.Minimum() + Scale.VisibleSpan);
    } else if (pos > bottom.Maximum()) {
        if (Chart1->Count() > bottom.Maximum())
            bottom.SetMaximum(pos);
        bottom.SetMinimum(bottom.Maximum() - Scale.VisibleSpan);
    }
}

void TfrmGraph::setTrackMaximum(int last)
{
    TrackBar1->setMaximum(last);
    // A tick every ten samples as for short runs, but never more than about fifty ticks: each one is
    // drawn at every repaint, and a long run would draw hundreds of thousands.
    qint64 interval = 10;
    for (int step = 0; last / interval > 50; ++step)
        interval = interval / 10 * 10 == interval && step % 3 == 2 ? interval * 5 / 2 : interval * 2;
    TrackBar1->setTickInterval(static_cast<int>(std::min<qint64>(interval, INT_MAX)));
}

void TfrmGraph::TrackBar1Change()
{
    ShowPending();
    const int sample = SampleAtPoint(TrackBar1->value());
    // During a run the gauges follow the live samples; the row of the newest point is not stored yet.
    if (!m_host->LinkOpen())
        m_host->Cursor()->Move(sample + 1);
    DrawCursor(sample);
}

void TfrmGraph::setCursorHeights()
{
    const TChartAxis &left = Chart1->LeftAxis();
    Chart1->SetCursor(Chart1->CursorX(), Chart1->CursorX(), left.Maximum(), left.Minimum());
}

void TfrmGraph::chkRangeClick()
{
    ShowPending();
    TChartAxis &left = Chart1->LeftAxis();
    if (chkRange->isChecked()) {
        left.SetMinimum(Scale.RangeMin - 0.1);
        left.SetMaximum(Scale.RangeMax);
    } else {
        eYhigh->SetValue(trunc0(left.Maximum()));
        eYLow->SetValue(trunc0(left.Minimum()));
        left.SetMinimum(eYLow->Value() - 0.1);
        left.SetMaximum(eYhigh->Value());
    }
}

void TfrmGraph::eYhighChange()
{
    ShowPending();
    Settings.GMAX = static_cast<int>(trunc0(eYhigh->Value()));
    if (chkRange->isChecked())
        return;
    TChartAxis &left = Chart1->LeftAxis();
    left.SetMaximum(eYhigh->Value() + 0.1);
    left.SetIncrement((eYhigh->Value() - eYLow->Value()) / 8);
    setCursorHeights();
}

void TfrmGraph::eYLowChange()
{
    ShowPending();
    Settings.GOFFSET = static_cast<int>(trunc0(eYLow->Value()));
    if (chkRange->isChecked())
        return;
    Chart1->LeftAxis().SetMinimum(eYLow->Value() - 0.1);
    setCursorHeights();
}

void TfrmGraph::RxSpinButton1TopClick()
{
    if (!m_host->LinkOpen())
        eYhigh->SetValue(eYhigh->Value() + 1);
}

void TfrmGraph::RxSpinButton1BottomClick()
{
    if (!m_host->LinkOpen() && eYLow->Value() < eYhigh->Value() - 1)
        eYhigh->SetValue(eYhigh->Value() - 1);
}

void TfrmGraph::RxSpinButton2TopClick()
{
    if (eYhigh->Value() > eYLow->Value() + 1)
        eYLow->SetValue(eYLow->Value() + 1);
}

void TfrmGraph::RxSpinButton2BottomClick() { eYLow->SetValue(eYLow->Value() - 1); }

void TfrmGraph::CbBackColorChange()
{
    Chart1->SetBackColor(CbBackColor->Color());
    Chart1->Repaint();
}

void TfrmGraph::CbLineColorChange()
{
    Chart1->SetSeriesColor(CbLineColor->Color());
    Chart1->Repaint();
}

void TfrmGraph::ChkGridXClick(QCheckBox *box)
{
    if (box->property("Tag").toInt() == 1)
        Chart1->LeftAxis().SetGridVisible(box->isChecked());
    else
        Chart1->BottomAxis().SetGridVisible(box->isChecked());
    Chart1->Repaint();
}

void TfrmGraph::Chart1Zoom()
{
    ShowPending();
    if (chkRange->isChecked())
        applyAutoRange(Scale.RangeMax);
    const TChartAxis &bottom = Chart1->BottomAxis();
    Scale.VisibleSpan = static_cast<int>(trunc0(bottom.Maximum() - bottom.Minimum()));
}

void TfrmGraph::cbChannelChange()
{
    ShowPending();
    m_choice.Remember();
    m_sub->setWindowTitle(cbChannel->currentText() + QStringLiteral(" Graph"));
    statisticsDue();
}

void TfrmGraph::btnStatsClick()
{
    ShowPending();
    m_statsOn = btnStats->isChecked();
    pnlStats->setVisible(m_statsOn);
    if (m_statsOn)
        showStatistics();
    else
        StatsTimer->stop();
}

void TfrmGraph::StatsTimerTimer()
{
    ShowPending();
    showStatistics();
}

void TfrmGraph::SetStatistics(StatisticsSource statistics)
{
    m_statistics = std::move(statistics);
    showStatistics();
}

void TfrmGraph::statisticsDue()
{
    if (m_statsOn && !StatsTimer->isActive())
        StatsTimer->start();
}

void TfrmGraph::sampleAt(int at)
{
    if (!m_statsOn)
        return;
    // While a replay or a run's batch goes on, the view it will end with.
    const double from = m_bulk ? m_bulkMin : Chart1->BottomAxis().Minimum();
    const double to = m_bulk ? m_bulkMax : Chart1->BottomAxis().Maximum();
    if (at >= from && at <= to)
        statisticsDue();
}

void TfrmGraph::showStatistics()
{
    StatsTimer->stop();
    if (!m_statsOn)
        return;
    const TChartAxis &bottom = Chart1->BottomAxis();
    const int channel = cbChannel->currentIndex();
    std::optional<StatFigures> f;
    if (m_statistics && channel >= 0)
        f = m_statistics(channel, bottom.Minimum(), bottom.Maximum());
    pnlStats->setText(f ? StatsLine(*f) : QStringLiteral("No statistics"));
    pnlStats->setToolTip(f ? StatsLines(*f) : QString());
}

void TfrmGraph::AddAlarmMark(int sampleNumber, bool raised, const QString &label)
{
    Marks->Add({static_cast<double>(sampleNumber), raised ? QColor(255, 0, 0) : QColor(0, 210, 0), label});
}

void TfrmGraph::EnableControls(bool enable)
{
    // At a run's end its last samples are shown at once.
    ShowPending();
    // The track bar alone of its strip: the statistics stay at hand during a run.
    for (QWidget *w : {static_cast<QWidget *>(TrackBar1), static_cast<QWidget *>(cbChannel),
                       static_cast<QWidget *>(chkRange), static_cast<QWidget *>(eYhigh),
                       static_cast<QWidget *>(eYLow), static_cast<QWidget *>(RxSpinButton1),
                       static_cast<QWidget *>(RxSpinButton2)})
        w->setEnabled(enable);
}

bool TfrmGraph::eventFilter(QObject *watched, QEvent *event)
{
    // NextControl: Enter moves on; typed characters never reach the list or the fields.
    if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
        if ((!k->text().isEmpty() && k->text().at(0).isPrint()) || k->key() == Qt::Key_Backspace
            || k->key() == Qt::Key_Delete)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Zentrix
