// zentrix-record taking every reading of dmm-sim as a SCPI meter on loopback TCP, each phase for
// ZENTRIX_BENCH_SCPI_S seconds (60 by default), first at a reading each millisecond, then as fast
// as the meter answers:
//   scpi_recorder_readings_per_s       readings journaled a second, at the 1 ms pace
//   scpi_recorder_cpu_percent          the recorder's CPU time over the run's, in % of one core, at that pace
//   scpi_recorder_readings_not_kept    READ? answered by the meter less rows kept, both phases: at most
//                                      one a phase, the question in flight when the run was stopped
//   scpi_recorder_max_readings_per_s   readings a second as fast as the meter answers
//   scpi_recorder_max_cpu_percent      the recorder's CPU then
#include "BenchUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

namespace {

// utime + stime of a process, in seconds, from /proc.
double cpuOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    const int seconds = qEnvironmentVariableIsSet("ZENTRIX_BENCH_SCPI_S")
                            ? qEnvironmentVariableIntValue("ZENTRIX_BENCH_SCPI_S")
                            : 60;
    QTemporaryDir dir;
    const QString log = dir.filePath("sim.log");

    QProcess sim;
    sim.start(bin + "/dmm-sim", {"--scpi", "tcp:127.0.0.1:0", "--quiet", "--log", log});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        qFatal("dmm-sim did not start");
    const auto m = QRegularExpression("127\\.0\\.0\\.1:(\\d+)").match(QString::fromLatin1(sim.readLine()));
    if (!m.hasMatch())
        qFatal("dmm-sim told no port");

    // The run ends by the operator's signal after the time: its count is what it took.
    struct Phase
    {
        double perSecond = 0, cpuPercent = 0;
        qint64 rows = 0;
    };
    auto phase = [&](const QStringList &pace, const QString &name) {
        // A copy of its own keeps its journal in this folder (beside the program, as a portable one).
        const QString runs = dir.filePath(name + ".runs");
        QDir().mkpath(runs);
        QFile::copy(bin + "/zentrix-record", runs + "/zentrix-record");
        QFile(runs + "/zentrix-record").setPermissions(QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        QProcess rec;
        rec.setWorkingDirectory(dir.path());
        rec.start(runs + "/zentrix-record",
                  QStringList{"--driver", "scpi", "--conn", "tcp/127.0.0.1/" + m.captured(1),
                              "--every-reading", "--repeat", "-q", "--out", dir.filePath(name)} +
                      pace);
        if (!rec.waitForStarted(5000))
            qFatal("zentrix-record did not start");
        // The rows of the run's journal, which takes each as it comes.
        auto rowsNow = [&] {
            const QFileInfoList files = QDir(runs + "/runs").entryInfoList({"*.DMM"}, QDir::Files);
            if (files.isEmpty())
                return qint64(0);
            QFile out(files.first().absoluteFilePath());
            return out.open(QIODevice::ReadOnly) ? std::max<qint64>(0, out.readAll().count('\n') - 1) : 0;
        };
        // The steady pace: from a second in, when the program has started and the meter is open.
        QThread::msleep(1000);
        const qint64 rows0 = rowsNow();
        const double cpu0 = cpuOf(rec.processId());
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < seconds * 1000)
            QThread::msleep(100);
        const qint64 rows1 = rowsNow();
        const double cpu1 = cpuOf(rec.processId());
        const double elapsed = t.elapsed() / 1000.0;
        rec.terminate();
        rec.waitForFinished(30000);
        Phase p;
        p.rows = rowsNow();
        p.perSecond = (rows1 - rows0) / elapsed;
        p.cpuPercent = 100.0 * (cpu1 - cpu0) / elapsed;
        return p;
    };
    const Phase paced = phase({"--interval-ms", "1"}, "paced.DMM");
    const Phase fastest = phase({}, "fastest.DMM");
    sim.terminate();
    sim.waitForFinished(5000);
    QFile l(log);
    l.open(QIODevice::ReadOnly);
    // Each opening asks READ? once more than the rows it makes.
    const qint64 answered = l.readAll().count(" query READ?\n") - 2;
    Report("scpi_recorder_readings_per_s", paced.perSecond, "1/s");
    Report("scpi_recorder_cpu_percent", paced.cpuPercent, "%");
    Report("scpi_recorder_readings_not_kept", double(answered - paced.rows - fastest.rows), "readings");
    Report("scpi_recorder_max_readings_per_s", fastest.perSecond, "1/s");
    Report("scpi_recorder_max_cpu_percent", fastest.cpuPercent, "%");
    return 0;
}
