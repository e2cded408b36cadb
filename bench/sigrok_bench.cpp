// The libsigrok source on the demo device: the cost of one tick of a run, and the CPU a run takes.
#include "BenchUtil.h"
#include "acquisition/RunCore.h"
#include "acquisition/SigrokSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <sys/resource.h>

using namespace Zentrix;

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SetAppPathForTests(dir.path() + '/');
    AppPath = dir.path() + '/';
    Settings.COUNTREP = true;
    Settings.INTERVAL = 1;

    // One tick of the run with a new reading waiting: take the four lines, make the sample, journal it.
    {
        TRunCore core;
        auto source = std::make_unique<TSigrokSource>("demo", "", "");
        source->SampleRate = 2000;
        core.SetSource(std::move(source));
        core.Start();
        core.PollTimer()->stop();
        // The first readings come once the session runs.
        QThread::msleep(300);
        int samples = 0;
        QObject::connect(&core, &TRunCore::SampleTaken, [&samples] { ++samples; });
        qint64 ns = 0;
        // The demo hands over what it made every 100 ms.
        const int ticks = 150;
        for (int i = 0; i < ticks; ++i) {
            QThread::msleep(110);
            QElapsedTimer t;
            t.start();
            core.RTimerTimer();
            ns += t.nsecsElapsed();
        }
        core.Stop();
        Report("sigrok_tick_us", ns / 1e3 / ticks, "us");
        Report("sigrok_tick_samples", samples, "of 150");
    }

    // A demo run as an operator makes it: 5 readings a second, a sample each second, for 20 s.
    {
        TRunCore core;
        core.SetSource(std::make_unique<TSigrokSource>("demo", "", ""));
        int samples = 0;
        QObject::connect(&core, &TRunCore::SampleTaken, [&samples] { ++samples; });
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        core.Start();
        QTimer::singleShot(20000, &app, &QCoreApplication::quit);
        app.exec();
        core.Stop();
        const double seconds = wall.elapsed() / 1000.0;
        Report("sigrok_run_cpu_ms_per_s", (cpuSeconds() - cpu0) * 1000 / seconds, "ms/s");
        Report("sigrok_run_samples", samples, "in 20 s");
    }
    return 0;
}
