// The windows at a fast run's pace, through the frame as the program runs it, the journal on, the
// data sheet, two Graph and two Gauge windows on screen: first every reading of dmm-sim as a SCPI
// meter on loopback TCP, one each 20 ms; then a million samples of a port that answers every poll.
//   window_50hz_samples_per_s        samples the run took a second
//   window_50hz_last_row_ms          worst delay from a sample to the paint that shows its row
//   window_50hz_stall_max_ms         longest lateness of a 5 ms timer: how long the loop was busy
//   window_50hz_redraws_per_s_<view> paints a second of each window (of its busiest part)
//   window_50hz_cpu_percent          the program's share of a core meanwhile
//   window_full_frame_ms             one frame of the five windows, each painted whole
//   live_rss_bytes_per_reading_1M    resident memory a live sample costs, over a million of them
// ZENTRIX_BENCH_SECONDS sets the 50-a-second run's length (60 by default);
// ZENTRIX_BENCH_READINGS the count of the fast one (1000000).
#include "BenchPort.h"
#include "BenchUtil.h"
#include "acquisition/RunCore.h"
#include "app/TfrmMain.h"
#include "datasheet/TfrmData.h"
#include "settings/Global.h"
#include "settings/Sections.h"
#include "ui/Controls.h"
#include "ui/GridView.h"
#include "views/Chart.h"
#include "views/DialGauge.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPaintEvent>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <ctime>
#include <deque>
#include <map>
#include <qcustomplot.h>

using namespace Zentrix;

namespace {

// Paints of the windows' parts, counted per window, and when the sheet's rows were first painted.
class PaintWatch : public QObject
{
public:
    QElapsedTimer clock;
    struct View
    {
        QString name;
        std::map<QObject *, int> paints;
    };
    std::vector<View> views;
    std::map<QObject *, size_t> viewOf;
    GridView *sheet = nullptr;
    // Rows taken and not yet painted: (row, ns taken).
    std::deque<std::pair<int, qint64>> waiting;
    qint64 worstRowNs = 0;
    bool counting = false;

    void watch(const QString &name, std::initializer_list<QWidget *> parts)
    {
        views.push_back({name, {}});
        for (QWidget *w : parts) {
            views.back().paints[w] = 0;
            viewOf[w] = views.size() - 1;
            w->installEventFilter(this);
        }
    }
    void taken(int row)
    {
        if (counting)
            waiting.emplace_back(row, clock.nsecsElapsed());
    }
    void reset()
    {
        for (View &v : views)
            for (auto &[w, n] : v.paints)
                n = 0;
        waiting.clear();
        worstRowNs = 0;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Paint || !counting)
            return false;
        if (auto it = viewOf.find(o); it != viewOf.end())
            ++views[it->second].paints[o];
        if (sheet && o == sheet->viewport()) {
            // The newest row this paint covers; every row up to it has been shown.
            const QRect r = static_cast<QPaintEvent *>(e)->rect();
            const TextGrid *g = sheet->grid();
            int shown = -1;
            for (int row = g->rowCount() - 1; row >= 0 && row >= g->rowCount() - 200; --row) {
                const QRect cell = sheet->visualRect(g->index(row, 1));
                if (cell.intersects(r) && cell.intersects(sheet->viewport()->rect())) {
                    shown = row;
                    break;
                }
            }
            const qint64 now = clock.nsecsElapsed();
            while (!waiting.empty() && waiting.front().first <= shown) {
                worstRowNs = std::max(worstRowNs, now - waiting.front().second);
                waiting.pop_front();
            }
        }
        return false;
    }
};

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

QByteArray response(int i)
{
    return QStringLiteral("DC%1V   \rAC  0.000V   \rFR 50.000Hz  \r             \r")
        .arg(QString::number(std::sin(i / 40.0) * 3, 'f', 3).rightJustified(7))
        .toLatin1();
}

} // namespace

int main(int argc, char **argv)
{
    BenchProgram program(argc, argv);
    TfrmMain *frame = program.StartFrame();
    auto port = std::make_unique<BenchPort>();
    BenchPort *p = port.get();
    frame->SetComm(std::move(port));
    frame->Core->SetJournalDir(program.dir.path() + QStringLiteral("/runs/"));
    // A run that goes on until it is stopped.
    Settings.COUNTREP = true;
    frame->resize(1700, 1000);
    frame->show();
    frame->MenuProcess(11);
    frame->MenuProcess(12);
    const QList<TfrmGraph *> graphs = frame->findChildren<TfrmGraph *>();
    const QList<TfrmGauge *> gauges = frame->findChildren<TfrmGauge *>();
    if (graphs.size() != 2 || gauges.size() != 2 || !frmData) {
        std::fprintf(stderr, "expected two graphs and two gauges\n");
        return 1;
    }
    // Side by side, so that every window paints all it shows.
    frmData->subWindow()->setGeometry(0, 0, 480, 400);
    graphs[0]->subWindow()->setGeometry(480, 0, 540, 400);
    graphs[1]->subWindow()->setGeometry(1020, 0, 540, 400);
    gauges[0]->subWindow()->setGeometry(0, 400, 320, 260);
    gauges[1]->subWindow()->setGeometry(320, 400, 320, 260);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    PaintWatch watch;
    watch.clock.start();
    watch.sheet = frmData->SG1View;
    watch.watch(QStringLiteral("sheet"), {frmData->SG1View->viewport(), frmData->SG3View->viewport()});
    for (int i = 0; i < 2; ++i)
        watch.watch(QStringLiteral("graph%1").arg(i + 1),
                    {graphs[i]->Chart1->Plot(), static_cast<QWidget *>(graphs[i]->pnlData), static_cast<QWidget *>(graphs[i]->lblMax), static_cast<QWidget *>(graphs[i]->TrackBar1)});
    for (int i = 0; i < 2; ++i)
        watch.watch(QStringLiteral("gauge%1").arg(i + 1), {static_cast<QWidget *>(gauges[i]->RGauge), static_cast<QWidget *>(gauges[i]->lblData), static_cast<QWidget *>(gauges[i]->TrBar)});
    QObject::connect(frame->Core, &TRunCore::SampleTaken, &watch,
                     [&](const TSample &) { watch.taken(frmData->SG1->rowCount() - 1); });

    // A SCPI meter read every 20 ms, each reading a sample.
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/dmm-sim"),
              {QStringLiteral("--scpi"), QStringLiteral("tcp:127.0.0.1:0"), QStringLiteral("--quiet")});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "dmm-sim did not start\n");
        return 1;
    }
    const auto endpoint = QRegularExpression(QStringLiteral("127\\.0\\.0\\.1:(\\d+)")).match(QString::fromLatin1(sim.readLine()));
    TMeterSection scpi;
    scpi.Driver = QStringLiteral("scpi");
    scpi.Conn = QStringLiteral("tcp/127.0.0.1/") + endpoint.captured(1);
    scpi.EveryReading = true;
    scpi.IntervalMs = 20;
    WriteMeterSection(scpi);
    frame->MenuProcess(2);
    if (!endpoint.hasMatch() || !frame->Core->LinkOpen()) {
        std::fprintf(stderr, "the run did not start\n");
        return 1;
    }

    const int seconds = qEnvironmentVariableIntValue("ZENTRIX_BENCH_SECONDS") > 0
                            ? qEnvironmentVariableIntValue("ZENTRIX_BENCH_SECONDS")
                            : 60;
    QEventLoop loop;
    QElapsedTimer runClock;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceProbe;
    qint64 worstStallNs = 0, worstStallAt = 0;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 late = sinceProbe.nsecsElapsed() - 5000000;
        if (late > 20000000 && qEnvironmentVariableIsSet("ZENTRIX_BENCH_STALLS"))
        {
            // The monotonic clock's time too, to find the stall in a profile (perf record -k CLOCK_MONOTONIC).
            timespec mono{};
            clock_gettime(CLOCK_MONOTONIC, &mono);
            std::fprintf(stderr, "stall %.1f ms at %lld ms, sample %d, monotonic %lld.%06ld s\n", late / 1e6,
                         runClock.elapsed(), SampleCounter, static_cast<long long>(mono.tv_sec), mono.tv_nsec / 1000);
        }
        if (late > worstStallNs) {
            worstStallNs = late;
            worstStallAt = runClock.elapsed();
        }
        sinceProbe.restart();
    });
    const int before = SampleCounter;
    watch.reset();
    watch.counting = true;
    const double cpuBefore = cpuSeconds();
    runClock.start();
    sinceProbe.start();
    probe.start(5);
    loop.exec();
    const bool journaling = frame->Core->Journaling();
    frame->MenuProcess(3);
    // The last frames.
    QElapsedTimer tail;
    tail.start();
    while (tail.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    probe.stop();
    watch.counting = false;
    const double runSeconds = runClock.elapsed() / 1000.0;
    const double cpu = cpuSeconds() - cpuBefore;
    const int samples = SampleCounter - before;
    std::fprintf(stderr, "journal %s\n", journaling ? "on" : "off");
    std::fprintf(stderr, "%d samples in %.1f s, %zu rows never painted, worst stall at %lld ms\n", samples, runSeconds,
                 watch.waiting.size(), worstStallAt);
    Report("window_50hz_samples_per_s", samples / runSeconds, "/s");
    Report("window_50hz_last_row_ms", watch.worstRowNs / 1e6, "ms");
    Report("window_50hz_stall_max_ms", std::max<qint64>(worstStallNs, 0) / 1e6, "ms");
    for (const PaintWatch::View &v : watch.views) {
        int most = 0;
        for (const auto &[w, n] : v.paints)
            most = std::max(most, n);
        Report(qPrintable(QStringLiteral("window_50hz_redraws_per_s_%1").arg(v.name)), most / runSeconds, "/s");
    }
    // What one frame of all five windows costs when each is painted whole, as a held window is.
    {
        QWidget *views[] = {frmData, graphs[0], graphs[1], gauges[0], gauges[1]};
        QElapsedTimer t;
        t.start();
        const int frames = 100;
        for (int i = 0; i < frames; ++i)
            for (QWidget *v : views)
                v->repaint();
        Report("window_full_frame_ms", t.nsecsElapsed() / 1e6 / frames, "ms");
    }
    // The whole program's share of one core, the bench's own timers included.
    Report("window_50hz_cpu_percent", 100 * cpu / runSeconds, "%");
    // Every 20 ms kept on average; a reading or two in flight at the ends.
    bool ok = samples >= seconds * 50 - 3 && watch.waiting.empty();
    sim.kill();
    sim.waitForFinished();

    // As fast as the pipeline goes: a million live samples, the event loop turning now and then
    // as it does between a fast meter's answers.
    const int readings = qEnvironmentVariableIntValue("ZENTRIX_BENCH_READINGS") > 0
                             ? qEnvironmentVariableIntValue("ZENTRIX_BENCH_READINGS")
                             : 1000000;
    std::vector<QByteArray> responses;
    for (int i = 0; i < 1000; ++i)
        responses.push_back(response(i));
    // A run of the port again, past its start's delay: each tick from here polls.
    WriteMeterSection({});
    frame->MenuProcess(2);
    bool polled = false;
    const QMetaObject::Connection onPoll = QObject::connect(frame->Core, &TRunCore::Polled, [&] { polled = true; });
    for (int tick = 0; !polled && tick < 100; ++tick)
        frame->RTimerTimer();
    QObject::disconnect(onPoll);
    p->receive(responses[0]);
    QCoreApplication::processEvents();
    const int rowsBefore = frmData->SG1->rowCount();
    const size_t sheetBefore = frmData->SG1->StorageBytes();
    const size_t seriesBefore = graphs[0]->Chart1->SeriesBytes() + graphs[1]->Chart1->SeriesBytes();
    const size_t figuresBefore = frame->Watch->Statistics().Bytes();
    const long long rssBefore = ResidentBytes();
    QElapsedTimer fast;
    fast.start();
    const bool listSlow = qEnvironmentVariableIsSet("ZENTRIX_BENCH_STALLS");
    QElapsedTimer step;
    step.start();
    for (int i = 0; i < readings; ++i) {
        frame->RTimerTimer();
        p->receive(responses[static_cast<size_t>(i % 1000)]);
        if (i % 200 == 0) {
            QCoreApplication::processEvents();
            // 200 samples and a turn of the loop take about a millisecond: far more is a stall.
            if (listSlow && step.elapsed() > 20)
                std::fprintf(stderr, "slow step %lld ms before reading %d\n", step.elapsed(), i);
            step.restart();
        }
    }
    QCoreApplication::processEvents();
    const long long rssAfter = ResidentBytes();
    const int rows = frmData->SG1->rowCount() - rowsBefore;
    std::fprintf(stderr, "%d readings in %.1f s: %d rows, graph points %d, RSS %lld -> %lld\n", readings,
                 fast.elapsed() / 1000.0, rows, graphs[0]->Chart1->Count(), rssBefore, rssAfter);
    // Where it goes: the sheet's rows, the two graphs' points, the run's figures; the rest is the heap's own.
    std::fprintf(stderr, "per reading: sheet %.1f B, two graphs %.1f B, figures %.2f B\n",
                 double(frmData->SG1->StorageBytes() - sheetBefore) / readings,
                 double(graphs[0]->Chart1->SeriesBytes() + graphs[1]->Chart1->SeriesBytes() - seriesBefore) / readings,
                 double(frame->Watch->Statistics().Bytes()) / readings - double(figuresBefore) / readings);
    Report("live_rss_bytes_per_reading_1M", double(rssAfter - rssBefore) / readings, "B");
    ok = ok && rows == readings;
    frame->MenuProcess(3);
    delete frame;
    return ok ? 0 : 1;
}
