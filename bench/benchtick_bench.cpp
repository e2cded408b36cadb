// A bench of meters, one tick at a time.
//   bench_tick_us_8m4c     one tick of eight meters (seven further ones on ports of the bench's own)
//                          with four computed channels, journaled: polls, framing, the tick's rows,
//                          the computed channels and their file
//   bench_skew_ms_max      with eight dmm-sim meters on pseudo-terminals, the largest spread within
//   bench_skew_ms_mean     one tick between the first and the last meter's reading, and its mean
#include "BenchPort.h"
#include "BenchUtil.h"
#include "acquisition/RunCore.h"
#include "acquisition/SerialPort.h"
#include "datafile/Journal.h"
#include "meters/Bench.h"
#include "settings/Global.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace Zentrix;

namespace {

QByteArray response(int i, const char *unit)
{
    return QStringLiteral("DC%1%2\rAC  0.000V   \rFR 50.000Hz  \r             \r")
        .arg(QString::number(1.0 + (i % 97) * 0.001, 'f', 3), 7)
        .arg(QString::fromLatin1(unit).leftJustified(4))
        .toLatin1();
}

TBenchSpec spec8m4c()
{
    TBenchSpec spec;
    spec.Meters[0].Name = QStringLiteral("m1");
    for (int k = 2; k <= 8; ++k) {
        QString why;
        auto m = ParseMeterOption(QStringLiteral("m%1=/dev/bench%1").arg(k), &why);
        m->Index = k;
        spec.Meters.append(*m);
    }
    for (const char *c : {"P=m1.main*m2.main[W]", "eta=m3.main/m4.main", "E=integral(P)/3600[Wh]", "avg=mean(m5.main, 10)[V]"}) {
        QString why;
        spec.Calcs.append(*ParseCalcOption(QString::fromLatin1(c), &why));
    }
    return spec;
}

double tickCost(const QString &dir)
{
    TRunCore core;
    core.SetJournalDir(dir + "/runs/");
    auto first = std::make_unique<BenchPort>();
    BenchPort *one = first.get();
    core.SetPort(std::move(first));
    std::vector<std::unique_ptr<TSerialPort>> ports;
    std::vector<BenchPort *> others;
    for (int k = 2; k <= 8; ++k) {
        auto p = std::make_unique<BenchPort>();
        others.push_back(p.get());
        ports.push_back(std::move(p));
    }
    TBench bench(spec8m4c(), &core, std::move(ports));
    int ticks = 0;
    QObject::connect(&bench, &TBench::TickTaken, [&](const TBenchValues &) { ++ticks; });
    Settings.COUNTREP = true;
    Settings.INTERVAL = 1;
    bench.Open();
    core.Start();
    std::vector<QByteArray> volts, amps;
    for (int i = 0; i < 100; ++i) {
        volts.push_back(response(i, "V"));
        amps.push_back(response(i, "mA"));
    }
    constexpr int kTicks = 20000;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kTicks; ++i) {
        core.RTimerTimer();
        one->receive(volts[static_cast<size_t>(i % 100)]);
        for (BenchPort *p : others)
            p->receive(amps[static_cast<size_t>(i % 100)]);
    }
    const double us = t.nsecsElapsed() / 1000.0 / kTicks;
    core.Stop();
    if (ticks != kTicks || ListRuns(core.JournalDir(), 1).value(0).samples != kTicks) {
        std::fprintf(stderr, "bench_tick: %d ticks of %d\n", ticks, kTicks);
        return -1;
    }
    return us;
}

// Eight dmm-sim meters, polled once a second for a while.
bool skew(const QString &dir, const QString &sim, double &worst, double &mean)
{
    std::vector<std::unique_ptr<QProcess>> sims;
    for (int k = 1; k <= 8; ++k) {
        auto p = std::make_unique<QProcess>();
        p->start(sim, {"--link", dir + QStringLiteral("/meter%1").arg(k), "--whole", "--quiet"});
        if (!p->waitForStarted(5000))
            return false;
        sims.push_back(std::move(p));
    }
    for (int k = 1; k <= 8; ++k)
        for (int i = 0; i < 100 && !QFile::exists(dir + QStringLiteral("/meter%1").arg(k)); ++i)
            QThread::msleep(20);
    TRunCore core;
    core.SetJournalDir(dir + "/runs2/");
    auto port = std::make_unique<TComPort>();
    port->SetDevice(dir + "/meter1");
    core.SetPort(std::move(port));
    TBenchSpec spec;
    for (int k = 2; k <= 8; ++k) {
        QString why;
        auto m = ParseMeterOption(QStringLiteral("m%1=%2/meter%1").arg(k).arg(dir), &why);
        m->Index = k;
        spec.Meters.append(*m);
    }
    TBench bench(spec, &core);
    double sum = 0;
    int n = 0, answered = 0;
    worst = 0;
    QObject::connect(&bench, &TBench::TickTaken, [&](const TBenchValues &v) {
        worst = std::max(worst, double(v.Tick.SkewMs));
        sum += v.Tick.SkewMs;
        ++n;
        answered += static_cast<int>(v.Tick.Answered.count(true));
    });
    Settings.INTERVAL = 1;
    Settings.COUNTREP = true;
    bench.Open();
    core.Start();
    QElapsedTimer t;
    t.start();
    while (n < 20 && t.elapsed() < 40000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    core.Stop();
    for (auto &p : sims) {
        p->terminate();
        p->waitForFinished(3000);
    }
    mean = n ? sum / n : 0;
    if (n < 20 || answered != 7 * n) {
        std::fprintf(stderr, "bench_skew: %d ticks, %d further readings\n", n, answered);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SetAppPathForTests(dir.path() + '/');
    AppPath = dir.path() + '/';
    const double us = tickCost(dir.path());
    if (us < 0)
        return 1;
    Report("bench_tick_us_8m4c", us, "us");
    double worst = 0, mean = 0;
    const QString sim = QCoreApplication::applicationDirPath() + "/dmm-sim";
    if (!skew(dir.path(), sim, worst, mean))
        return 1;
    Report("bench_skew_ms_max", worst, "ms");
    Report("bench_skew_ms_mean", mean, "ms");
    return 0;
}
