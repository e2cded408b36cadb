// A fast run in the windows: every sample lands in the sheet's rows, the graphs' points and the
// gauges, but each window paints a frame at a time, and the last sample is on screen after the
// last frame.
#include "FakeHost.h"
#include "TestDir.h"
#include "base/Sample.h"
#include "datasheet/TfrmData.h"
#include "settings/Global.h"
#include "ui/Controls.h"
#include "ui/FramePacer.h"
#include "ui/GridView.h"
#include "views/Chart.h"
#include "views/DialGauge.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <qcustomplot.h>

using namespace Zentrix;

namespace {

// Counts the paints of the widgets it watches, and notes when each last painted.
class PaintCounter : public QObject
{
public:
    QElapsedTimer clock;
    std::map<QObject *, int> paints;
    std::map<QObject *, qint64> lastPaintNs;
    // The sheet's viewport, and the highest row of its grid any of its paints covered.
    GridView *sheet = nullptr;
    int sheetRowPainted = -1;

    void watch(QWidget *w)
    {
        paints[w] = 0;
        lastPaintNs[w] = -1;
        w->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && paints.count(o)) {
            ++paints[o];
            lastPaintNs[o] = clock.nsecsElapsed();
            if (sheet && o == sheet->viewport()) {
                const TextGrid *g = sheet->grid();
                const int last = g->rowCount() - 1;
                if (static_cast<QPaintEvent *>(e)->rect().intersects(sheet->visualRect(g->index(last, 1))))
                    sheetRowPainted = std::max(sheetRowPainted, last);
            }
        }
        return false;
    }
};

QString reading(int i) { return "DC" + QString::number(std::sin(i / 20.0) * 3, 'f', 3).rightJustified(7) + "V   "; }

class Pace : public ::testing::Test
{
protected:
    TestProgramDir program;
    FakeHost host;
    QMdiArea area;
    TfrmData *data = nullptr;
    TfrmGraph *graphs[2] = {};
    TfrmGauge *gauges[2] = {};
    PaintCounter counter;

    void SetUp() override
    {
        host.linkOpen = true;
        area.resize(1200, 900);
        data = new TfrmData(&area);
        for (auto &g : graphs)
            g = new TfrmGraph(&area, &host);
        for (auto &g : gauges)
            g = new TfrmGauge(&area);
        area.show();
        // Side by side, none covering another's part.
        const QRect places[] = {{0, 0, 480, 300}, {0, 300, 540, 400}, {540, 300, 540, 400}, {600, 0, 300, 260}, {900, 0, 300, 260}};
        QMdiSubWindow *windows[] = {data->subWindow(), graphs[0]->subWindow(), graphs[1]->subWindow(),
                                    gauges[0]->subWindow(), gauges[1]->subWindow()};
        for (int i = 0; i < 5; ++i) {
            windows[i]->show();
            windows[i]->setGeometry(places[i]);
        }
        QTest::qWait(50);
        counter.sheet = data->SG1View;
        counter.watch(data->SG1View->viewport());
        for (TfrmGraph *g : graphs) {
            counter.watch(g->Chart1->Plot());
            counter.watch(g->pnlData);
        }
        for (TfrmGauge *g : gauges) {
            counter.watch(g->RGauge);
            counter.watch(g->lblData);
        }
        counter.clock.start();
    }

    // Feeds count samples at least spacingMs apart, the event loop running in between, as a
    // run's do; a stall of the machine delays the rest rather than bunching them up. Returns when
    // the last one was fed, on counter's clock.
    qint64 feed(int count, int spacingMs)
    {
        QElapsedTimer t;
        qint64 last = 0;
        for (int i = 0; i < count; ++i) {
            while (t.isValid() && t.elapsed() < spacingMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            TSample s;
            s.Number = SampleCounter;
            s.Time = "10:00:00";
            s.Main = reading(i);
            s.Sub1 = s.Sub2 = s.Sub3 = QString(13, ' ');
            JudgeSample(s);
            for (TfrmGraph *g : graphs)
                g->AddSample(s);
            for (TfrmGauge *g : gauges)
                g->ShowSample(s);
            data->AddRow(s);
            AdvanceSampleCounter();
            last = counter.clock.nsecsElapsed();
            t.start();
            QCoreApplication::processEvents();
        }
        return last;
    }
};

// At 500 samples a second each window paints about 30 times a second, yet everything is kept and
// the last sample is on screen when the run's frames end.
TEST_F(Pace, AFastRunPaintsAFrameAtATimeAndEndsOnItsLastSample)
{
    const int n = 500;
    const qint64 lastFed = feed(n, 2);
    // The frames after the last sample.
    QTest::qWait(4 * FramePacer::kFrameMs);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return !FramePacer::Of(data)->Held() && !FramePacer::Of(graphs[0])->Held() && !FramePacer::Of(gauges[1])->Held();
    }));
    QTest::qWait(2 * FramePacer::kFrameMs);
    const qint64 elapsedMs = counter.clock.elapsed();
    const int most = static_cast<int>(elapsedMs / FramePacer::kFrameMs) + 2;
    for (const auto &[w, paints] : counter.paints) {
        EXPECT_LE(paints, most) << w->objectName().toStdString() << " in " << elapsedMs << " ms";
        EXPECT_GT(paints, 0) << w->objectName().toStdString();
        EXPECT_GT(counter.lastPaintNs[w], lastFed) << w->objectName().toStdString();
    }

    const QString lastField = reading(n - 1).mid(2, 7);
    EXPECT_EQ(data->SG1->rowCount(), n);
    EXPECT_EQ(data->SG1->Cell(1, n), reading(n - 1));
    EXPECT_EQ(counter.sheetRowPainted, n - 1);
    for (TfrmGraph *g : graphs) {
        ASSERT_EQ(g->Chart1->Count(), n);
        EXPECT_DOUBLE_EQ(g->Chart1->YValue(n - 1), lastField.toDouble());
        EXPECT_EQ(g->pnlData->text(), lastField);
        EXPECT_EQ(g->lblMax->text().trimmed(), "3.000");
        EXPECT_EQ(g->lblMin->text().trimmed(), "-3.000");
        EXPECT_EQ(g->Chart1->CursorX(), n - 1);
    }
    for (TfrmGauge *g : gauges)
        EXPECT_EQ(g->lblData->text(), lastField);
}

// At a slow pace nothing is held: each sample is painted before the next comes.
TEST_F(Pace, ASlowRunPaintsEverySample)
{
    const int n = 8;
    feed(n, 3 * FramePacer::kFrameMs);
    QTest::qWait(3 * FramePacer::kFrameMs);
    for (const auto &[w, paints] : counter.paints)
        EXPECT_GE(paints, n) << w->objectName().toStdString();
    EXPECT_EQ(counter.sheetRowPainted, n - 1);
}

// A window whose painting was stopped by someone else is left stopped: the pacer only lets go
// of what it held itself.
TEST_F(Pace, AWindowStoppedElsewhereStaysStopped)
{
    data->setUpdatesEnabled(false);
    feed(40, 2);
    QTest::qWait(3 * FramePacer::kFrameMs);
    EXPECT_FALSE(data->updatesEnabled());
    EXPECT_EQ(data->SG1->rowCount(), 40);
    EXPECT_TRUE(graphs[0]->updatesEnabled());
    EXPECT_TRUE(gauges[0]->updatesEnabled());
}

} // namespace
