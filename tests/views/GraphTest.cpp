/*
 * Tests the graph window: the defaults of a new window, how the bottom axis scrolls and the track
 * bar grows with samples, how overloads, refused and blank readings are plotted or left out, the
 * range warning, choosing a channel, the left axis under Auto Graph and the spin buttons, and
 * where a closed window's place is stored. The Graph fixture opens one window in an MDI area over
 * a fake host and a test program directory. Its poll hands the window a reading and only then
 * advances the global sample counter. The last tests feed judged TSample records and flush posted
 * meta-calls to compare a batch with samples shown one by one.
 */
#include "base/AppError.h"
#include "views/Chart.h"
#include "ui/Controls.h"
#include "ui/ErrorDisplay.h"
#include "FakeHost.h"
#include "Responders.h"
#include "TestDir.h"
#include "views/TfrmGraph.h"
#include "base/Sample.h"
#include "settings/Global.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QSlider>
#include <climits>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Builds a reading line from "DC", the value right-justified to seven characters and the unit
// padded to four: dc("1.000") is "DC", "  1.000" and "V   ", thirteen characters like kBlank. An
// empty unit gives four spaces, the reading the range-warning tests use.
QString dc(const QString &value, const QString &unit = "V") { return "DC" + value.rightJustified(7) + unit.leftJustified(4); }
// Thirteen spaces, the width of a whole reading: a channel line with nothing in it, which is not
// the same as an empty string (see BlankChannelShowsError).
const QString kBlank(13, ' ');

class Graph : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so the area and what it holds go
    // before the host, the responders and the program directory.
    TestProgramDir program;
    Responders answer;
    FakeHost host;
    QMdiArea area;
    // The fixture never deletes it; tests close it through its sub-window or leave it to the area.
    TfrmGraph *graph = nullptr;

    void SetUp() override
    {
        area.resize(900, 700);
        // Each test starts with exactly one window, which Creation checks through GraphCount.
        graph = new TfrmGraph(&area, &host);
    }
    // One poll: the graph sees it, then the pipeline numbers the next one.
    void poll(const QString &main, bool accepted = true, const QString &sub1 = kBlank)
    {
        // The window sees the sample while the counter still holds its number, then the counter
        // moves on; in the other order each point would stand one to the right, and the first
        // point after a clear would not sit at x 0.
        graph->AddSample(accepted, main, sub1, kBlank, kBlank);
        AdvanceSampleCounter();
    }
    // References, so a test can set the limits as well as read them.
    TChartAxis &bottom() { return graph->Chart1->BottomAxis(); }
    TChartAxis &left() { return graph->Chart1->LeftAxis(); }
};

TEST_F(Graph, Creation)
{
    EXPECT_EQ(graph->subWindow()->windowTitle(), "MAIN Graph");
    EXPECT_EQ(graph->subWindow()->geometry(), QRect(0, 0, 540, 400));
    EXPECT_EQ(GraphCount, 1);
    // The low end carries a 0.1 margin that the high end lacks; turning Auto Graph back on gives
    // the same pair.
    EXPECT_DOUBLE_EQ(left().Minimum(), -4.1);
    EXPECT_DOUBLE_EQ(left().Maximum(), 4);
    EXPECT_DOUBLE_EQ(left().Increment(), 1);
    EXPECT_EQ(left().LabelFormat(), "###0.00");
    EXPECT_DOUBLE_EQ(bottom().Minimum(), 0);
    EXPECT_DOUBLE_EQ(bottom().Maximum(), 100);
    EXPECT_EQ(graph->CbBackColor->Color(), QColor(Qt::black));
    EXPECT_EQ(graph->Chart1->SeriesColor(), QColor(0, 255, 0));
    EXPECT_TRUE(graph->chkRange->isChecked() && graph->ChkGridX->isChecked() && graph->ChkGridY->isChecked());
    // Before any sample the V-Max and V-Min fields hold 400 and -400; turning Auto Graph off
    // replaces them with the axis limits cut to whole numbers.
    EXPECT_DOUBLE_EQ(graph->eYhigh->Value(), 400);
    EXPECT_DOUBLE_EQ(graph->eYLow->Value(), -400);
    // A window opened during a run starts its view at the current sample.
    RestoreSampleCounter(250);
    // The channel in the settings names the new window: 2 gives "SUB2 Graph".
    Settings.CHANNEL = 2;
    auto *second = new TfrmGraph(&area, &host);
    EXPECT_DOUBLE_EQ(second->Chart1->BottomAxis().Minimum(), 250);
    EXPECT_DOUBLE_EQ(second->Chart1->BottomAxis().Maximum(), 350);
    EXPECT_EQ(second->subWindow()->windowTitle(), "SUB2 Graph");
    EXPECT_EQ(GraphCount, 2);
}

TEST_F(Graph, FirstAndSecondSampleAfterAClear)
{
    host.linkOpen = true;
    graph->ClearGraph();
    poll(dc("1.000"));
    // A single point means a track bar with one position, so maximum and value are both 0.
    EXPECT_EQ(graph->Chart1->Count(), 1);
    EXPECT_DOUBLE_EQ(graph->Chart1->XValue(0), 0);
    EXPECT_DOUBLE_EQ(graph->Chart1->YValue(0), 1.0);
    EXPECT_EQ(graph->TrackBar1->maximum(), 0);
    EXPECT_EQ(graph->TrackBar1->value(), 0);
    poll(dc("2.000"));
    // The cursor stands on the newest sample and the track bar follows it, position 1.
    EXPECT_DOUBLE_EQ(graph->Chart1->CursorX(), 1);
    EXPECT_EQ(graph->TrackBar1->value(), 1);
    EXPECT_EQ(graph->pnlFunc->text(), "DC");
    EXPECT_EQ(graph->pnlData->text(), "  2.000");
    EXPECT_EQ(graph->pnlUnit->text(), "V");
    // The extremes keep the text of the readings they came from, leading spaces included.
    EXPECT_EQ(graph->lblMin->text(), "  1.000");
    EXPECT_EQ(graph->lblMax->text(), "  2.000");
    // Auto Graph follows the scale: 4 counts with three decimals.
    EXPECT_EQ(left().LabelFormat(), "#0.000");
    // After samples the left axis runs to 4.1, where the new window's ran to 4.
    EXPECT_DOUBLE_EQ(left().Minimum(), -4.1);
    EXPECT_DOUBLE_EQ(left().Maximum(), 4.1);
}

TEST_F(Graph, TheViewScrollsBySamples)
{
    for (int i = 0; i < 100; ++i)
        poll(dc("1.000"));
    EXPECT_DOUBLE_EQ(bottom().Minimum(), 0);
    EXPECT_DOUBLE_EQ(bottom().Maximum(), 100);
    poll(dc("1.000")); // sample 100
    // The view keeps its width of 100 and moves one sample per poll once the newest passes its
    // end.
    EXPECT_DOUBLE_EQ(bottom().Minimum(), 1);
    EXPECT_DOUBLE_EQ(bottom().Maximum(), 101);
    poll(dc("1.000"));
    EXPECT_DOUBLE_EQ(bottom().Minimum(), 2);
    EXPECT_DOUBLE_EQ(bottom().Maximum(), 102);
}

TEST_F(Graph, TrackBarTicksStayFewHoweverLongTheRun)
{
    struct Case
    {
        int points, interval;
    };
    // Each case gives a run length and the tick interval it expects. With 501 points the maximum
    // is 500 and 500 / 10 = 50 ticks, just at the limit; 511 points give 510, and 510 / 10 = 51
    // would pass it, so the interval doubles to 20 for 25 ticks; 100000 points give 99999 / 2000 =
    // 49.
    const Case cases[] = {{2, 10}, {501, 10}, {511, 20}, {100000, 2000}};
    for (const Case &c : cases) {
        graph->ClearGraph();
        // Each case numbers its samples from the counter's start, so the track bar's maximum is
        // points − 1.
        ResetSampleCounter();
        // Live samples and a replay end alike.
        for (int i = 0; i < c.points; ++i)
            poll(dc("1.000"));
        EXPECT_EQ(graph->TrackBar1->maximum(), c.points - 1) << c.points;
        EXPECT_EQ(graph->TrackBar1->tickInterval(), c.interval) << c.points;
        // Integer division: the count of whole tick intervals over the bar.
        EXPECT_LE(graph->TrackBar1->maximum() / graph->TrackBar1->tickInterval(), 50) << c.points;
    }
}

TEST_F(Graph, OverloadsSitAtTheRangeEnds)
{
    // An overload is drawn at the top of the scale's range; as the only reading so far it is both
    // the minimum and the maximum.
    poll(dc("OL"));
    EXPECT_EQ(graph->lblMax->text(), "OL");
    EXPECT_EQ(graph->lblMin->text(), "OL");
    EXPECT_DOUBLE_EQ(graph->Chart1->YValue(0), graph->Scale.RangeMax);
    // A negative overload is drawn at the bottom of the range and becomes the minimum, while "OL"
    // stays the maximum.
    poll(dc("-O.L"));
    EXPECT_EQ(graph->lblMin->text(), "-O.L");
    EXPECT_EQ(graph->lblMax->text(), "OL");
    EXPECT_DOUBLE_EQ(graph->Chart1->YValue(1), graph->Scale.RangeMin);
    // Not a number: shown, not plotted.
    poll(dc("----"));
    // The dashes reach the data panel but add no point, so the count stays at 2.
    EXPECT_EQ(graph->Chart1->Count(), 2);
    EXPECT_EQ(graph->pnlData->text(), "   ----");
}

TEST_F(Graph, ARefusedSampleLeavesAGap)
{
    poll(dc("1.000"));
    // A refused sample adds no point, yet the panels and extremes still take its reading.
    poll(dc("3.000"), false);
    EXPECT_EQ(graph->Chart1->Count(), 1);
    EXPECT_EQ(graph->lblMax->text(), "  3.000"); // labels follow every poll
    EXPECT_EQ(graph->pnlData->text(), "  3.000");
    poll(dc("2.000"));
    ASSERT_EQ(graph->Chart1->Count(), 2);
    // The third poll is sample 2, so the second point stands at x 2 and leaves a gap at 1.
    EXPECT_DOUBLE_EQ(graph->Chart1->XValue(1), 2);
    // The cursor stands on the sample of the point, not on the point's index.
    EXPECT_DOUBLE_EQ(graph->Chart1->CursorX(), 2);
    // Outside a run the host is asked to replay row 3 for sample 2, one past the sample's number.
    EXPECT_EQ(host.replayedRows.back(), 3);

    // Browsing afterwards: position 1 is sample 2, row 3 of the sheet.
    host.sheet.SetRowCount(4);
    host.sheet.SetRow(3, {"2", dc("2.000"), "", "", "", ""});
    host.replayedRows.clear();
    // After the polls the slider already sits at 1, and a QSlider signals only a change of value;
    // moving to 0 first makes the move to 1 a real one.
    graph->TrackBar1->setValue(0);
    graph->TrackBar1->setValue(1);
    // Position 0 replays row 1 (sample 0), position 1 replays row 3 (sample 2), skipping the
    // refused sample's row.
    EXPECT_EQ(host.replayedRows, std::vector<int>({1, 3}));
    EXPECT_EQ(graph->pnlData->text(), "  2.000");
}

TEST_F(Graph, DuringARunTheTrackBarLeavesTheGaugesToTheLiveSamples)
{
    host.linkOpen = true;
    for (int i = 0; i < 3; ++i)
        poll(dc("1.000"));
    // With the link open the track bar follows the samples but replays nothing.
    EXPECT_TRUE(host.replayedRows.empty());
    EXPECT_DOUBLE_EQ(graph->Chart1->CursorX(), 2);
}

TEST_F(Graph, RangeWarningAfterAClearButNotAfterCreation)
{
    const QString noUnit = dc("1.000", "");
    // The first reading without a unit after creation passes without a warning and is plotted.
    poll(noUnit);
    EXPECT_TRUE(answer.messages.empty());
    EXPECT_EQ(graph->Chart1->Count(), 1);
    graph->ClearGraph();
    // After a clear the same reading raises the warning once, stops acquisition and leaves the
    // chart empty.
    poll(noUnit);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].kind, TMessageDlg::Warning);
    EXPECT_EQ(answer.messages[0].text, TfrmGraph::RangeWarningText());
    // Seven carriage returns: the warning reads as eight lines.
    EXPECT_EQ(answer.messages[0].text.count('\r'), 7);
    EXPECT_TRUE(answer.messages[0].text.startsWith("The Meter Setting has been Changed\rData displayed"));
    EXPECT_TRUE(answer.messages[0].text.contains("pressing the \"Function\" button\runtil \"R-H\" is"));
    // A single call to the host, switching acquisition off.
    EXPECT_EQ(host.acquisitionCalls, std::vector<bool>({false}));
    EXPECT_EQ(graph->Chart1->Count(), 0);
}

TEST_F(Graph, BlankChannelShowsError)
{
    // Choosing a channel writes it to the settings and retitles the window, here "SUB1 Graph".
    graph->cbChannel->setCurrentIndex(1);
    EXPECT_EQ(graph->subWindow()->windowTitle(), "SUB1 Graph");
    EXPECT_EQ(Settings.CHANNEL, 1);
    graph->pnlUnit->setText("mV");
    // An empty line, not thirteen spaces, for the chosen channel: the panel shows ERROR, the
    // function panel clears, the unit set by hand stays, nothing is plotted and no main line is
    // kept.
    poll(dc("1.000"), true, "");
    EXPECT_EQ(graph->pnlData->text(), " ERROR ");
    EXPECT_EQ(graph->pnlFunc->text(), "");
    EXPECT_EQ(graph->pnlUnit->text(), "mV");
    EXPECT_EQ(graph->Chart1->Count(), 0);
    EXPECT_TRUE(graph->LastMainLine.isEmpty());
}

// A channel outside the list (from the settings file or a data file) opens with no channel
// chosen: each sample is dropped with ERROR until the operator chooses one.
TEST_F(Graph, ChannelOutsideTheListChoosesNone)
{
    host.linkOpen = true;
    // Past the list's end, negative and the lowest int all leave the combo box without a choice
    // and the title without a channel name.
    for (int channel : {4, -1, INT_MIN}) {
        Settings.CHANNEL = channel;
        auto *g = new TfrmGraph(&area, &host);
        EXPECT_EQ(g->cbChannel->currentIndex(), -1) << channel;
        EXPECT_EQ(g->subWindow()->windowTitle(), " Graph") << channel;
        g->AddSample(true, dc("1.000"), kBlank, kBlank, kBlank);
        EXPECT_EQ(g->pnlData->text(), " ERROR ") << channel;
        EXPECT_EQ(g->Chart1->Count(), 0) << channel;
        // A dropped sample does not touch the setting; only choosing a channel writes it, here 0.
        EXPECT_EQ(Settings.CHANNEL, channel);
        g->cbChannel->setCurrentIndex(0);
        g->AddSample(true, dc("1.000"), kBlank, kBlank, kBlank);
        EXPECT_EQ(g->Chart1->Count(), 1) << channel;
        EXPECT_EQ(Settings.CHANNEL, 0);
    }
}

TEST_F(Graph, FunctionNames)
{
    const struct
    {
        int channel;
        QString main, line;
        const char *func, *unit;
    } cases[] = {
        {0, "OH  1.234kOhm", "OH  1.234kOhm", "Ohm", "kOhm"}, {0, "FR  50.00Hz  ", "FR  50.00Hz  ", "FREQ", "Hz"},
        {0, "CO  1.234nF  ", "CO  1.234nF  ", "PF", "nF"},    {0, "dB  12.34dB  ", "dB  12.34dB  ", "dB", "dB"},
        {1, "WT  123.4W   ", "$   1.234    ", "P/Hour", "$"}, {1, "WT  123.4W   ", "AC  1.234A   ", "AC", "A"},
        {2, "FR  50.00Hz  ", "    1.234V   ", "DC", "V"},     {3, "LO  0.000    ", "    1.234    ", "DC", "V"},
    };
    for (const auto &c : cases) {
        graph->cbChannel->setCurrentIndex(c.channel);
        QString lines[4] = {c.main, kBlank, kBlank, kBlank};
        // Each case puts its line in the slot of its channel and keeps its main line in slot 0, so
        // channel 1 shows "P/Hour" beside a wattage main line for a "$" line, and "AC" for an "AC"
        // line.
        lines[c.channel] = c.line;
        // Not accepted, yet the function and unit panels still follow the reading.
        graph->AddSample(false, lines[0], lines[1], lines[2], lines[3]);
        EXPECT_EQ(graph->pnlFunc->text(), c.func) << c.line.toStdString();
        EXPECT_EQ(graph->pnlUnit->text(), c.unit) << c.line.toStdString();
    }
}

TEST_F(Graph, AutoGraphOffAndOn)
{
    poll(dc("1.000"));
    graph->chkRange->click(); // off: the current limits, cut to whole numbers
    EXPECT_DOUBLE_EQ(graph->eYhigh->Value(), 4);
    EXPECT_DOUBLE_EQ(graph->eYLow->Value(), -4);
    EXPECT_DOUBLE_EQ(left().Minimum(), -4.1);
    EXPECT_DOUBLE_EQ(left().Maximum(), 4);
    // Raising V-Max by one gives 5, the axis shows 5.1 with the upper margin, and the setting
    // keeps 5.
    graph->RxSpinButton1->Up->click();
    EXPECT_DOUBLE_EQ(graph->eYhigh->Value(), 5);
    EXPECT_DOUBLE_EQ(left().Maximum(), 5.1);
    EXPECT_EQ(Settings.GMAX, 5);
    // Lowering V-Min gives -5, the axis -5.1, stored in GOFFSET.
    graph->RxSpinButton2->Down->click();
    EXPECT_DOUBLE_EQ(left().Minimum(), -5.1);
    EXPECT_EQ(Settings.GOFFSET, -5);
    // A new sample leaves a manual range alone.
    poll(dc("2.000"));
    EXPECT_DOUBLE_EQ(left().Maximum(), 5.1);
    graph->chkRange->click(); // on again: the automatic range, without the upper margin
    EXPECT_DOUBLE_EQ(left().Minimum(), -4.1);
    EXPECT_DOUBLE_EQ(left().Maximum(), 4);
}

TEST_F(Graph, SpinButtonLimits)
{
    graph->chkRange->setChecked(false);
    graph->eYhigh->SetValue(3);
    graph->eYLow->SetValue(2);
    // The two fields are kept at least 1 apart: from 3 and 2 neither lowering the high nor raising
    // the low is allowed, while widening the gap is.
    graph->RxSpinButton1BottomClick(); // high - low = 1: nothing
    EXPECT_DOUBLE_EQ(graph->eYhigh->Value(), 3);
    graph->RxSpinButton2TopClick();
    EXPECT_DOUBLE_EQ(graph->eYLow->Value(), 2);
    graph->RxSpinButton2BottomClick();
    EXPECT_DOUBLE_EQ(graph->eYLow->Value(), 1);
    graph->RxSpinButton1BottomClick();
    EXPECT_DOUBLE_EQ(graph->eYhigh->Value(), 2);
    // The top of V-Max moves only while idle; the fields stay within their limits.
    host.linkOpen = true;
    graph->RxSpinButton1TopClick();
    EXPECT_DOUBLE_EQ(graph->eYhigh->Value(), 2);
    host.linkOpen = false;
    // 19999 is the top of V-Max: a further click leaves it there, and a low of -30000 is held at
    // -19999.
    graph->eYhigh->SetValue(19999);
    graph->RxSpinButton1TopClick();
    EXPECT_DOUBLE_EQ(graph->eYhigh->Value(), 19999);
    graph->eYLow->SetValue(-30000);
    EXPECT_DOUBLE_EQ(graph->eYLow->Value(), -19999);
}

TEST_F(Graph, AxisRefusesAMinimumAboveItsMaximum)
{
    // Each refused limit throws AppError and leaves both ends as they were.
    EXPECT_THROW(left().SetMinimum(5), AppError);
    EXPECT_THROW(left().SetMaximum(-5), AppError);
    EXPECT_DOUBLE_EQ(left().Minimum(), -4.1);
    EXPECT_DOUBLE_EQ(left().Maximum(), 4);
}

TEST_F(Graph, ZoomSetsTheVisibleSpan)
{
    poll(dc("1.000"));
    // 47.6 − 10 = 37.6, kept as 37 whole samples; the left axis stays at the top of the scale's
    // range.
    graph->Chart1->ZoomTo(10, 47.6);
    EXPECT_EQ(graph->Scale.VisibleSpan, 37);
    EXPECT_DOUBLE_EQ(left().Maximum(), graph->Scale.RangeMax);
    graph->Chart1->UndoZoom();
    // Undoing the zoom and clearing the graph both bring the span back to 100.
    EXPECT_EQ(graph->Scale.VisibleSpan, 100);
    graph->ClearGraph();
    EXPECT_EQ(graph->Scale.VisibleSpan, 100);
}

TEST_F(Graph, EnableControls)
{
    // Controls that change the data or its range are disabled during a run; the background colour
    // and grid options stay usable.
    graph->EnableControls(false);
    for (QWidget *w : {static_cast<QWidget *>(graph->TrackBar1), static_cast<QWidget *>(graph->cbChannel),
                       static_cast<QWidget *>(graph->chkRange), static_cast<QWidget *>(graph->eYhigh),
                       static_cast<QWidget *>(graph->eYLow), static_cast<QWidget *>(graph->RxSpinButton1),
                       static_cast<QWidget *>(graph->RxSpinButton2)})
        EXPECT_FALSE(w->isEnabled());
    EXPECT_TRUE(graph->CbBackColor->isEnabled());
    EXPECT_TRUE(graph->ChkGridX->isEnabled());
    graph->EnableControls(true);
    EXPECT_TRUE(graph->TrackBar1->isEnabled());
}

TEST_F(Graph, ClosingStoresThePlaceUnderTheCount)
{
    // With two windows open, the first to close stores its place under GRAPH2 and the last under
    // GRAPH1, the key following the count before the close.
    auto *second = new TfrmGraph(&area, &host);
    EXPECT_EQ(GraphCount, 2);
    graph->subWindow()->setGeometry(5, 6, 300, 200);
    graph->subWindow()->close();
    EXPECT_EQ(GraphCount, 1);
    EXPECT_TRUE(program.readIni().contains("GRAPH2=5,6,300,200"));
    second->subWindow()->setGeometry(7, 8, 310, 210);
    second->subWindow()->close();
    EXPECT_EQ(GraphCount, 0);
    EXPECT_TRUE(program.readIni().contains("GRAPH1=7,8,310,210"));
    // Deletes the closed windows before a third opens, so it finds GraphCount at 0 and takes
    // GRAPH1's place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The next one opens where GRAPH1 says.
    auto *third = new TfrmGraph(&area, &host);
    EXPECT_EQ(third->subWindow()->geometry(), QRect(7, 8, 310, 210));
}

} // namespace

namespace {

// Closing a graph whose place cannot be stored shows why, and the window goes all the same;
// the error stops at the window, not in Qt's event dispatch.
TEST_F(Graph, ClosingWhereThePlaceCannotBeStored)
{
    QFile::remove(program.path("ZENTRIX.INI"));
    // A directory in the settings file's place makes writing it fail.
    ASSERT_TRUE(QDir(program.dir.path()).mkdir("ZENTRIX.INI"));
    // The count of errors that reached the application, taken now so the close can be shown to add
    // none.
    const int escaped = TApplication::EscapedErrors();
    QPointer<QMdiSubWindow> sub = graph->subWindow();
    EXPECT_TRUE(sub->close());
    // The window is deleted even though storing its place failed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(sub.isNull());
    EXPECT_EQ(GraphCount, 0);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].text, "Unable to write to " + program.path("ZENTRIX.INI"));
    EXPECT_EQ(TApplication::EscapedErrors(), escaped);
}

} // namespace

namespace {

// A run's samples that come faster than the window gets its turn are shown together at that
// turn: the panels, the extremes, both axes, the track bar and the cursor end as they do when
// each sample is shown on its own.
TEST_F(Graph, ARunsSamplesShownTogetherEndAsOneByOne)
{
    // Two windows get the same samples: graph shows each at once, because its posted calls are
    // flushed after each one, while together shows them only at the end.
    host.linkOpen = true;
    auto *together = new TfrmGraph(&area, &host);
    struct Step
    {
        QString main;
        bool accepted;
    };
    std::vector<Step> steps;
    for (int i = 0; i < 130; ++i)
        steps.push_back({dc(QString::number(std::sin(i / 9.0) * 3, 'f', 3)), i % 7 != 3});
    // An overload, an empty reading and a refused one end the run.
    steps.push_back({dc("  O.L"), true});
    steps.push_back({kBlank, true});
    steps.push_back({dc("-0.500"), false});
    // 40 stops inside the curve, 131 just after the overload at sample 130, and the last cut takes
    // all 133 steps.
    for (int cut : {40, 131, static_cast<int>(steps.size())}) {
        graph->ClearGraph();
        together->ClearGraph();
        // The operator narrowed the view before the run: the cursor then moves the view.
        graph->Chart1->ZoomTo(0, 20);
        graph->Chart1Zoom();
        together->Chart1->ZoomTo(0, 20);
        together->Chart1Zoom();
        for (int i = 0; i < cut; ++i) {
            TSample s;
            s.Number = SampleCounter;
            s.Main = steps[static_cast<size_t>(i)].main;
            s.Sub1 = s.Sub2 = s.Sub3 = kBlank;
            s.Accepted = steps[static_cast<size_t>(i)].accepted;
            JudgeSample(s);
            graph->AddSample(s);
            QCoreApplication::sendPostedEvents(graph, QEvent::MetaCall);
            together->AddSample(s);
            AdvanceSampleCounter();
        }
        // together gets its single turn here and shows all its samples at once.
        QCoreApplication::sendPostedEvents(together, QEvent::MetaCall);
        const auto shown = [](TfrmGraph *g) {
            const TChartAxis &b = g->Chart1->BottomAxis(), &l = g->Chart1->LeftAxis();
            return QStringList{g->pnlData->text(), g->pnlFunc->text(), g->pnlUnit->text(), g->lblMin->text(),
                               g->lblMax->text(), QString::number(g->Chart1->Count()),
                               QString::number(g->TrackBar1->maximum()), QString::number(g->TrackBar1->value()),
                               QString::number(g->TrackBar1->tickInterval()), QString::number(g->Chart1->CursorX()),
                               QString::number(b.Minimum()), QString::number(b.Maximum()),
                               QString::number(l.Minimum()), QString::number(l.Maximum())};
        };
        EXPECT_EQ(shown(together), shown(graph)) << cut;
        // The cursor stands on the last sample plotted.
        EXPECT_EQ(together->Chart1->CursorX(), cut == 40 ? 39 : 130) << cut;
    }
}

// A sample that raises the range warning stops the run where it is, its reading shown with the
// warning, whatever came with it since the window's last turn.
TEST_F(Graph, RangeWarningAmongARunsSamples)
{
    host.linkOpen = true;
    // A poll then a clear arms the range warning, as in
    // RangeWarningAfterAClearButNotAfterCreation.
    poll(dc("1.000"));
    graph->ClearGraph();
    // An empty reading, then one without a unit, both fed before the window's turn.
    for (const QString &line : {kBlank, dc("2.000", "")}) {
        TSample s;
        s.Number = SampleCounter;
        s.Main = line;
        s.Sub1 = s.Sub2 = s.Sub3 = kBlank;
        JudgeSample(s);
        graph->AddSample(s);
        AdvanceSampleCounter();
    }
    ASSERT_EQ(host.acquisitionCalls, std::vector<bool>{false});
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].text, TfrmGraph::RangeWarningText());
    EXPECT_EQ(graph->pnlData->text(), "  2.000");
    EXPECT_EQ(graph->pnlFunc->text(), "DC");
    EXPECT_EQ(graph->Chart1->Count(), 0);
    // The window's late turn changes nothing already shown.
    QCoreApplication::sendPostedEvents(graph, QEvent::MetaCall);
    EXPECT_EQ(graph->pnlData->text(), "  2.000");
}

} // namespace
