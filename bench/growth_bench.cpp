// How costs grow with the run: a live sample in a Graph window (adding it and the repaint it causes)
// and a replot with every point visible, a live row of the data sheet and a live sample of a Gauge
// window, at 10k, 100k, 1M and 10M samples.
#include "BenchHost.h"
#include "BenchUtil.h"
#include "views/Chart.h"
#include "settings/Global.h"
#include "ui/GridView.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"
#include "views/ViewHost.h"

#include <QElapsedTimer>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSlider>
#include <cmath>
#include <functional>
#include <vector>

using namespace Zentrix;

namespace {

// measure(n) at each size, reported as name_<size>, and the cost at 10M over that at 10k as ratioName.
void growth(const std::vector<int> &sizes, const char *name, const char *ratioName,
            const std::function<double(int n)> &measure)
{
    double at10k = 0, at10M = 0;
    for (const int n : sizes) {
        const double us = measure(n);
        Report(qPrintable(QStringLiteral("%1_%2").arg(QLatin1String(name), SizeTag(n))), us, "us");
        if (n == 10000)
            at10k = us;
        if (n == 10000000)
            at10M = us;
    }
    if (at10k > 0 && at10M > 0)
        Report(ratioName, at10M / at10k, "x");
}

// Shown and painted once, as a window on screen is, before anything is measured.
void showWindow(QMdiSubWindow *window)
{
    window->show();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// Microseconds a call of f takes, over count calls.
double usPer(int count, const std::function<void(int i)> &f)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i)
        f(i);
    return t.nsecsElapsed() / 1000.0 / count;
}

} // namespace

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
    // ZENTRIX_BENCH_SIZE=N measures one size only (for a profile).
    std::vector<int> sizes = {10000, 100000, 1000000, 10000000};
    if (const int only = qEnvironmentVariableIntValue("ZENTRIX_BENCH_SIZE"); only > 0)
        sizes = {only};
    const int kLive = qEnvironmentVariableIntValue("ZENTRIX_BENCH_LIVE") > 0 ? qEnvironmentVariableIntValue("ZENTRIX_BENCH_LIVE") : 300;
    growth(sizes, "live_sample_us", "live_sample_cost_10M_vs_10k", [&](int n) {
        ResetSampleCounter();
        auto *graph = new TfrmGraph(&area, &host);
        graph->subWindow()->resize(760, 500);
        showWindow(graph->subWindow());
        // The run so far, as a replay gives it.
        graph->BeginReplay();
        for (int i = 0; i < n; ++i) {
            graph->AddSample(true, mains[i % 1000], blank, blank, blank);
            AdvanceSampleCounter();
        }
        graph->EndReplay();
        QCoreApplication::processEvents();
        graph->Chart1->ReplotNow();
        graph->TrackBar1->repaint();
        // Live samples, each with its repaint.
        qint64 add = 0, replot = 0, track = 0;
        const double live = usPer(kLive, [&](int i) {
            QElapsedTimer part;
            part.start();
            graph->AddSample(true, mains[i % 1000], blank, blank, blank);
            AdvanceSampleCounter();
            add += part.nsecsElapsed();
            part.restart();
            graph->Chart1->ReplotNow();
            replot += part.nsecsElapsed();
            part.restart();
            graph->TrackBar1->repaint();
            track += part.nsecsElapsed();
        });
        if (qEnvironmentVariableIsSet("ZENTRIX_BENCH_PARTS"))
            std::fprintf(stderr, "%d: add %.1f us, replot %.1f us, track bar %.1f us\n", n, add / 1000.0 / kLive,
                         replot / 1000.0 / kLive, track / 1000.0 / kLive);
        // Every point in view, then the last hundred.
        graph->Chart1->ZoomTo(0, SampleCounter);
        Report(qPrintable(QStringLiteral("graph_replot_ms_allvisible_%1").arg(SizeTag(n))),
               usPer(10, [&](int) { graph->Chart1->ReplotNow(); }) / 1000, "ms");
        graph->Chart1->UndoZoom();
        Report(qPrintable(QStringLiteral("graph_replot_ms_100visible_%1").arg(SizeTag(n))),
               usPer(10, [&](int) { graph->Chart1->ReplotNow(); }) / 1000, "ms");
        delete graph->subWindow();
        QCoreApplication::processEvents();
        return live;
    });

    // The data sheet: a live row (appended, followed, repainted) at each size.
    growth(sizes, "datasheet_live_row_us", "datasheet_live_cost_10M_vs_10k", [&](int n) {
        auto *data = new TfrmData(&area);
        showWindow(data->subWindow());
        for (int i = 0; i < n; ++i)
            data->AddRow(QString::number(i), mains[i % 1000], blank, blank, blank, QStringLiteral("12:34:56"));
        QCoreApplication::processEvents();
        const double live = usPer(300, [&](int i) {
            data->AddRow(QString::number(n + i), mains[i % 1000], blank, blank, blank, QStringLiteral("12:34:56"));
            QCoreApplication::processEvents();
            data->SG1View->viewport()->repaint();
        });
        delete data->subWindow();
        QCoreApplication::processEvents();
        return live;
    });

    // A Gauge window: a live sample (shown and repainted) after n samples.
    growth(sizes, "gauge_live_sample_us", "gauge_live_cost_10M_vs_10k", [&](int n) {
        auto *gauge = new TfrmGauge(&area);
        showWindow(gauge->subWindow());
        for (int i = 0; i < n; ++i)
            gauge->ShowSample(mains[i % 1000], blank, blank, blank);
        QCoreApplication::processEvents();
        const double live = usPer(300, [&](int i) {
            gauge->ShowSample(mains[i % 1000], blank, blank, blank);
            gauge->subWindow()->repaint();
        });
        delete gauge->subWindow();
        QCoreApplication::processEvents();
        return live;
    });
    return 0;
}
