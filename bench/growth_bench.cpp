// How costs grow with the run: a live sample in a Graph window (adding it and the repaint it causes)
// and a replot with every point visible, a live row of the data sheet and a live sample of a Gauge
// window, at 10k, 100k, 1M and 10M samples.
#include "BenchHost.h"
#include "BenchUtil.h"
#include "Chart.h"
#include "Global.h"
#include "GridView.h"
#include "TextGrid.h"
#include "TfrmData.h"
#include "TfrmGauge.h"
#include "TfrmGraph.h"
#include "ViewHost.h"

#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <cmath>
#include <vector>

using namespace Zentrix;


int main(int argc, char **argv)
{
    BenchProgram program(argc, argv);
    BenchHost host;
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    QStringList mains;
    for (int i = 0; i < 1000; ++i)
        mains << QStringLiteral("DC%1V   ").arg(QString::number(std::sin(i / 50.0) * 3, 'f', 3).rightJustified(7));
    const QString blank(13, ' ');
    double live10k = 0, live10M = 0;
    // ZENTRIX_BENCH_SIZE=N measures one size only (for a profile).
    std::vector<int> sizes = {10000, 100000, 1000000, 10000000};
    if (const int only = qEnvironmentVariableIntValue("ZENTRIX_BENCH_SIZE"); only > 0)
        sizes = {only};
    for (const int n : sizes) {
        SampleCounter = 0;
        auto *graph = new TfrmGraph(&area, &host);
        graph->subWindow()->resize(760, 500);
        graph->subWindow()->show();
        // Shown and painted once, as a window on screen is, before anything is measured.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // The run so far, as a replay gives it.
        graph->BeginReplay();
        for (int i = 0; i < n; ++i) {
            graph->AddSample(true, mains[i % 1000], blank, blank, blank);
            SampleCounter += 1;
        }
        graph->EndReplay();
        QCoreApplication::processEvents();
        graph->Chart1->ReplotNow();
        graph->TrackBar1->repaint();
        // Live samples, each with its repaint.
        const int kLive = qEnvironmentVariableIntValue("ZENTRIX_BENCH_LIVE") > 0 ? qEnvironmentVariableIntValue("ZENTRIX_BENCH_LIVE") : 300;
        QElapsedTimer t;
        qint64 add = 0, replot = 0, track = 0;
        t.start();
        for (int i = 0; i < kLive; ++i) {
            QElapsedTimer part;
            part.start();
            graph->AddSample(true, mains[i % 1000], blank, blank, blank);
            SampleCounter += 1;
            add += part.nsecsElapsed();
            part.restart();
            graph->Chart1->ReplotNow();
            replot += part.nsecsElapsed();
            part.restart();
            graph->TrackBar1->repaint();
            track += part.nsecsElapsed();
        }
        const double live = t.nsecsElapsed() / 1000.0 / kLive;
        if (qEnvironmentVariableIsSet("ZENTRIX_BENCH_PARTS"))
            std::fprintf(stderr, "%d: add %.1f us, replot %.1f us, track bar %.1f us\n", n, add / 1000.0 / kLive,
                         replot / 1000.0 / kLive, track / 1000.0 / kLive);
        const QString tag = n >= 1000000 ? QStringLiteral("%1M").arg(n / 1000000) : QStringLiteral("%1k").arg(n / 1000);
        Report(qPrintable(QStringLiteral("live_sample_us_%1").arg(tag)), live, "us");
        if (n == 10000)
            live10k = live;
        if (n == 10000000)
            live10M = live;
        // Every point in view.
        graph->Chart1->ZoomTo(0, SampleCounter);
        t.restart();
        for (int i = 0; i < 10; ++i)
            graph->Chart1->ReplotNow();
        Report(qPrintable(QStringLiteral("graph_replot_ms_allvisible_%1").arg(tag)), t.nsecsElapsed() / 1e6 / 10, "ms");
        graph->Chart1->UndoZoom();
        t.restart();
        for (int i = 0; i < 10; ++i)
            graph->Chart1->ReplotNow();
        Report(qPrintable(QStringLiteral("graph_replot_ms_100visible_%1").arg(tag)), t.nsecsElapsed() / 1e6 / 10, "ms");
        delete graph->subWindow();
        QCoreApplication::processEvents();
    }
    if (live10k > 0 && live10M > 0)
        Report("live_sample_cost_10M_vs_10k", live10M / live10k, "x");

    // The data sheet: a live row (appended, followed, repainted) at each size.
    double sheet10k = 0, sheet10M = 0;
    for (const int n : sizes) {
        auto *data = new TfrmData(&area);
        data->subWindow()->show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        for (int i = 0; i < n; ++i)
            data->AddRow(QString::number(i), mains[i % 1000], blank, blank, blank, QStringLiteral("12:34:56"));
        QCoreApplication::processEvents();
        constexpr int kLive = 300;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kLive; ++i) {
            data->AddRow(QString::number(n + i), mains[i % 1000], blank, blank, blank, QStringLiteral("12:34:56"));
            QCoreApplication::processEvents();
            data->SG1View->viewport()->repaint();
        }
        const double live = t.nsecsElapsed() / 1000.0 / kLive;
        const QString tag = n >= 1000000 ? QStringLiteral("%1M").arg(n / 1000000) : QStringLiteral("%1k").arg(n / 1000);
        Report(qPrintable(QStringLiteral("datasheet_live_row_us_%1").arg(tag)), live, "us");
        if (n == 10000)
            sheet10k = live;
        if (n == 10000000)
            sheet10M = live;
        delete data->subWindow();
        QCoreApplication::processEvents();
    }
    if (sheet10k > 0 && sheet10M > 0)
        Report("datasheet_live_cost_10M_vs_10k", sheet10M / sheet10k, "x");

    // A Gauge window: a live sample (shown and repainted) after n samples.
    double gauge10k = 0, gauge10M = 0;
    for (const int n : sizes) {
        auto *gauge = new TfrmGauge(&area);
        gauge->subWindow()->show();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        for (int i = 0; i < n; ++i)
            gauge->ShowSample(mains[i % 1000], blank, blank, blank);
        QCoreApplication::processEvents();
        constexpr int kLive = 300;
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kLive; ++i) {
            gauge->ShowSample(mains[i % 1000], blank, blank, blank);
            gauge->subWindow()->repaint();
        }
        const double live = t.nsecsElapsed() / 1000.0 / kLive;
        const QString tag = n >= 1000000 ? QStringLiteral("%1M").arg(n / 1000000) : QStringLiteral("%1k").arg(n / 1000);
        Report(qPrintable(QStringLiteral("gauge_live_sample_us_%1").arg(tag)), live, "us");
        if (n == 10000)
            gauge10k = live;
        if (n == 10000000)
            gauge10M = live;
        delete gauge->subWindow();
        QCoreApplication::processEvents();
    }
    if (gauge10k > 0 && gauge10M > 0)
        Report("gauge_live_cost_10M_vs_10k", gauge10M / gauge10k, "x");
    return 0;
}
