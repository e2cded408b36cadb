// The Graph window's statistics of its view and its alarm marks.
#include "FakeHost.h"
#include "Responders.h"
#include "TestDir.h"
#include "base/Sample.h"
#include "settings/Global.h"
#include "ui/Controls.h"
#include "views/Chart.h"
#include "views/ChartMarks.h"
#include "views/TfrmGraph.h"

#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <qcustomplot.h>

using namespace Zentrix;

namespace {

QString dc(const QString &value)
{
    return "DC" + value.rightJustified(7) + "V   ";
}
const QString kBlank(13, ' ');

struct Ask
{
    int channel;
    double from, to;
    bool operator==(const Ask &) const = default;
};
void PrintTo(const Ask &a, std::ostream *os)
{
    *os << a.channel << ": " << a.from << " .. " << a.to;
}

StatFigures someFigures()
{
    StatFigures f;
    f.Numbers = 3;
    f.Overloads = 1;
    f.Blanks = 2;
    f.Mean = 1.25;
    f.StdDev = 0.5;
    f.Min = StatPoint{1, 0, 4};
    f.Max = StatPoint{2, 0, 7};
    f.SlopePerHour = -0.125;
    return f;
}

class GraphStats : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    FakeHost host;
    QMdiArea area;
    TfrmGraph *graph = nullptr;
    std::vector<Ask> asked;
    std::optional<StatFigures> answerWith = someFigures();

    void SetUp() override
    {
        area.resize(900, 700);
        graph = new TfrmGraph(&area, &host);
        graph->SetStatistics([this](int channel, double from, double to) {
            asked.push_back({channel, from, to});
            return answerWith;
        });
    }
    void poll(const QString &main = dc("1.000"))
    {
        graph->AddSample(true, main, kBlank, kBlank, kBlank);
        AdvanceSampleCounter();
    }
    // A sample of a run, shown at the window's next turn.
    void runSample(const QString &main = dc("1.000"))
    {
        TSample s;
        s.Number = SampleCounter;
        s.Main = main;
        s.Sub1 = s.Sub2 = s.Sub3 = kBlank;
        s.Accepted = true;
        JudgeSample(s);
        graph->AddSample(s);
        AdvanceSampleCounter();
    }
    Ask view() const
    {
        const TChartAxis &b = graph->Chart1->BottomAxis();
        return {graph->cbChannel->currentIndex(), b.Minimum(), b.Maximum()};
    }
    bool waitForAsk(const Ask &a)
    {
        return QTest::qWaitFor([&] { return !asked.empty() && asked.back() == a; }, 5000);
    }
    void showWindow()
    {
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    }
    // The colours the chart draws down the pixel column of sample number x.
    std::set<QRgb> columnAt(double x)
    {
        QCustomPlot *plot = graph->Chart1->Plot();
        graph->Chart1->ReplotNow();
        const QImage image = plot->grab().toImage();
        const int px = static_cast<int>(std::lround(plot->xAxis->coordToPixel(x)));
        std::set<QRgb> colours;
        const QRect rect = plot->axisRect()->rect();
        for (int y = rect.top() + 1; y < rect.bottom(); ++y)
            colours.insert(image.pixel(px, y) & 0xFFFFFF);
        return colours;
    }
};

TEST_F(GraphStats, TheToggleShowsThePanelUnderTheChart)
{
    EXPECT_EQ(graph->btnStats->parentWidget(), graph->pnlPosition);
    EXPECT_EQ(graph->btnStats->toolTip(), "Statistics");
    EXPECT_TRUE(graph->btnStats->isCheckable());
    EXPECT_FALSE(graph->btnStats->isChecked());
    showWindow();
    EXPECT_FALSE(graph->pnlStats->isVisible());
    const QRect chart = graph->Chart1->geometry(), position = graph->pnlPosition->geometry();

    graph->btnStats->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(graph->pnlStats->isVisible());
    // The panel takes its line from the chart, right under it; the strips below stay put.
    EXPECT_EQ(graph->Chart1->geometry().top(), chart.top());
    EXPECT_EQ(graph->Chart1->geometry().bottom() + 1, graph->pnlStats->geometry().top());
    EXPECT_EQ(graph->pnlStats->geometry().bottom() + 1, position.top());
    EXPECT_EQ(graph->pnlPosition->geometry(), position);

    graph->btnStats->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(graph->pnlStats->isVisible());
    EXPECT_EQ(graph->Chart1->geometry(), chart);
}

// The figures of the range in view of the graph's channel, asked for once the panel is on.
TEST_F(GraphStats, ThePanelShowsTheFiguresOfTheView)
{
    EXPECT_TRUE(asked.empty());
    graph->btnStats->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (Ask{0, 0, 100}));
    EXPECT_EQ(graph->pnlStats->text(),
              "n 3   mean 1.25   std dev 0.5   min 1   max 2   slope -0.125 /h   overloads 1   blanks 2");
    EXPECT_TRUE(graph->pnlStats->toolTip().contains("mean: 1.25"));

    answerWith = StatFigures{};
    answerWith->Blanks = 5;
    graph->cbChannel->setCurrentIndex(2);
    ASSERT_TRUE(waitForAsk({2, 0, 100}));
    EXPECT_EQ(graph->pnlStats->text(),
              "n 0   mean -   std dev -   min -   max -   slope - /h   overloads 0   blanks 5");
}

TEST_F(GraphStats, WithoutFiguresThePanelSaysSo)
{
    graph->btnStats->click();
    answerWith.reset();
    graph->SetStatistics([this](int channel, double from, double to) {
        asked.push_back({channel, from, to});
        return answerWith;
    });
    EXPECT_EQ(graph->pnlStats->text(), "No statistics");
    EXPECT_EQ(graph->pnlStats->toolTip(), "");
    graph->SetStatistics({});
    EXPECT_EQ(graph->pnlStats->text(), "No statistics");
    // A window with a bench channel asks by the list's index; none chosen asks nothing.
    const size_t before = asked.size();
    graph->SetStatistics([this](int channel, double from, double to) {
        asked.push_back({channel, from, to});
        return answerWith;
    });
    graph->cbChannel->setCurrentIndex(-1);
    graph->btnStats->click();
    graph->btnStats->click();
    EXPECT_EQ(asked.size(), before + 1);
    EXPECT_EQ(graph->pnlStats->text(), "No statistics");
}

// Whatever moves the view asks again, with the range now in view: a zoom, its undoing, the track bar.
TEST_F(GraphStats, AChangeOfTheViewAsksAgain)
{
    for (int i = 0; i < 300; ++i)
        poll();
    graph->btnStats->click();
    EXPECT_EQ(asked.back(), (Ask{0, 200, 300}));
    graph->Chart1->ZoomTo(210, 247.5);
    ASSERT_TRUE(waitForAsk({0, 210, 247.5}));
    graph->Chart1->UndoZoom();
    ASSERT_TRUE(waitForAsk({0, 200, 300}));
    graph->TrackBar1->setValue(50);
    ASSERT_TRUE(waitForAsk({0, 50, 150}));
    graph->ClearGraph();
    ASSERT_TRUE(waitForAsk({0, 0, 100}));
}

// New points while the view follows the run ask again, but a burst of them asks once or twice, not
// once a point; by the run's samples or one by one.
TEST_F(GraphStats, ABurstOfPointsAsksAFewTimes)
{
    for (bool run : {false, true}) {
        SCOPED_TRACE(run ? "run" : "one by one");
        host.linkOpen = run;
        graph->ClearGraph();
        graph->btnStats->setChecked(true);
        QTest::qWait(300);
        asked.clear();
        // Inside the first view, which stays put: only the points change the figures.
        for (int i = 0; i < 50; ++i)
            run ? runSample() : poll();
        ASSERT_TRUE(waitForAsk({0, 0, 100}));
        // On past its end, the view scrolling with each point.
        for (int i = 0; i < 1000; ++i)
            run ? runSample() : poll();
        ASSERT_TRUE(waitForAsk({0, 950, 1050}));
        QTest::qWait(300);
        EXPECT_LE(asked.size(), 4u);
        EXPECT_EQ(asked.back(), view());
        graph->btnStats->setChecked(false);
    }
}

// Off, the window asks nothing, whatever happens to its view.
TEST_F(GraphStats, OffAsksNothing)
{
    for (int i = 0; i < 150; ++i)
        poll();
    graph->Chart1->ZoomTo(10, 20);
    graph->cbChannel->setCurrentIndex(1);
    graph->btnStats->click();
    graph->btnStats->click();
    asked.clear();
    for (int i = 0; i < 20; ++i)
        poll();
    graph->Chart1->UndoZoom();
    graph->ClearGraph();
    QTest::qWait(300);
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(graph->StatsTimer->isActive());
}

TEST_F(GraphStats, TheToggleStaysAtHandDuringARun)
{
    graph->EnableControls(false);
    EXPECT_FALSE(graph->TrackBar1->isEnabled());
    EXPECT_TRUE(graph->btnStats->isEnabled());
    graph->btnStats->click();
    EXPECT_TRUE(graph->btnStats->isChecked());
    EXPECT_FALSE(graph->pnlStats->isHidden());
}

// A mark is a line in its colour at its sample number, kept through zooms and new points, gone
// with ClearGraph.
TEST_F(GraphStats, AlarmMarksStandAtTheirSamples)
{
    showWindow();
    for (int i = 0; i < 200; ++i)
        poll();
    const QRgb red = 0xFF0000, green = 0x00D200;
    graph->AddAlarmMark(150, true, "A1");
    graph->AddAlarmMark(170, false, "A1");
    EXPECT_TRUE(columnAt(150).count(red));
    EXPECT_FALSE(columnAt(150).count(green));
    EXPECT_TRUE(columnAt(170).count(green));
    EXPECT_FALSE(columnAt(160).count(red) || columnAt(160).count(green));
    ASSERT_EQ(graph->Marks->Marks().size(), 2u);
    EXPECT_EQ(graph->Marks->Marks()[0].Label, "A1");

    graph->Chart1->ZoomTo(140, 160);
    EXPECT_TRUE(columnAt(150).count(red));
    EXPECT_EQ(graph->Marks->Drawn(), 1);
    graph->Chart1->UndoZoom();
    for (int i = 0; i < 30; ++i)
        poll();
    EXPECT_TRUE(columnAt(150).count(red));
    EXPECT_TRUE(columnAt(170).count(green));

    graph->ClearGraph();
    EXPECT_TRUE(graph->Marks->Marks().empty());
    graph->Chart1->ZoomTo(100, 200);
    EXPECT_FALSE(columnAt(150).count(red));
    EXPECT_EQ(graph->Marks->Drawn(), 0);
}

// A run of days raises hundreds of marks: a replot draws those in view, at most a line a pixel
// column and colour however many share it.
TEST_F(GraphStats, ManyMarksDrawOnlyWhatTheViewShows)
{
    showWindow();
    for (int i = 0; i < 4000; ++i)
        graph->AddAlarmMark(i * 25, i % 2 == 0, QStringLiteral("A%1").arg(i % 3));
    graph->Chart1->ReplotNow();
    EXPECT_EQ(graph->Marks->Drawn(), 5); // 0, 25, 50, 75, 100
    graph->Chart1->ZoomTo(0, 100000);
    graph->Chart1->ReplotNow();
    const int width = graph->Chart1->Plot()->axisRect()->width();
    EXPECT_GT(graph->Marks->Drawn(), 0);
    EXPECT_LE(graph->Marks->Drawn(), 2 * (width + 1));
    // A mark for an earlier sample, come late, takes its place in order.
    graph->AddAlarmMark(30, true, "late");
    graph->Chart1->ZoomTo(26, 49);
    graph->Chart1->ReplotNow();
    EXPECT_EQ(graph->Marks->Drawn(), 1);
}

// A replay cancelled puts back the marks with the rest of the graph.
TEST_F(GraphStats, AReplayCancelledPutsTheMarksBack)
{
    for (int i = 0; i < 20; ++i)
        poll();
    graph->AddAlarmMark(12, true, "A2");
    const auto kept = graph->Keep();
    graph->ClearGraph();
    graph->AddAlarmMark(3, false, "A9");
    graph->PutBack(*kept);
    ASSERT_EQ(graph->Marks->Marks().size(), 1u);
    EXPECT_EQ(graph->Marks->Marks()[0].X, 12);
    EXPECT_EQ(graph->Marks->Marks()[0].Color, QColor(255, 0, 0));
}

} // namespace
