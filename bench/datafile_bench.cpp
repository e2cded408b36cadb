// Data files at the sizes of long runs (10k, 100k, 1M and 10M rows): each opened and replayed into
// two Graph windows and saved again in a process of its own (so that its peak memory is its own),
// against a plain Python csv read of the same file, and Python's csv.writer for the save at 1M.
#include "BenchUtil.h"
#include "ui/ErrorDisplay.h"
#include "ui/FileDialogs.h"
#include "settings/Global.h"
#include "ui/MessageBox.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "app/TfrmMain.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <sys/resource.h>
#include <unistd.h>

using namespace Zentrix;

namespace {

// A data file pair of n sample rows, written as a save writes it, without building a sheet first.
void writeRun(const QString &name, int n)
{
    QSaveFile f(name);
    f.open(QIODevice::WriteOnly);
    QByteArray piece = "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n";
    for (int i = 0; i < n; ++i) {
        piece += QByteArray::number(i);
        piece += ",DC";
        piece += QByteArray::number((i % 4000) * 0.001, 'f', 3).rightJustified(7);
        piece += "V   ,FR  50.00Hz  ,TE   23.4C   ,             ,12:34:56,\r\n";
        if (piece.size() > (1 << 20)) {
            f.write(piece);
            piece.clear();
        }
    }
    f.write(piece);
    // On disk before anything is timed: a flush of the new file must not run beside the reads.
    f.flush();
    ::fdatasync(f.handle());
    f.commit();
    QFile cfg(QString(name).replace(QStringLiteral(".DMM"), QStringLiteral(".CFG")));
    cfg.open(QIODevice::WriteOnly);
    cfg.write("CFG1,1,1,0,100,100,\r\nCFG2,0,0,0,1,0.0000,\r\nCFG3,0,0.0000,0.0000,FALSE,FALSE,\r\nCFG4,FALSE,1,2,,,\r\n");
}

long long peakResidentBytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<long long>(u.ru_maxrss) * 1024;
}

// The child: opens the file into the frame with two Graph windows, then saves it under another name.
int openAndSave(BenchProgram &program, const QString &name, int rows)
{
    TfrmMain *frame = program.StartFrame();
    frame->MenuProcess(11); // a second Graph window
    frame->show();
    QCoreApplication::processEvents();
    TMessageDlg::setResponder([](TMessageDlg::Kind, const QString &t) { std::fprintf(stderr, "message: %s\n", qPrintable(t)); });
    QString chosen = name;
    TFileDialog::setResponder([&](const TFileDialog &) { return std::optional<QString>(chosen); });
    const long long before = ResidentBytes();
    QElapsedTimer t;
    t.start();
    frame->MenuProcess(4);
    QCoreApplication::processEvents();
    const double open = t.nsecsElapsed() / 1e9;
    const long long peak = peakResidentBytes();
    const long long held = ResidentBytes();
    if (SampleCounter != rows)
        std::fprintf(stderr, "replayed %d rows of %d\n", SampleCounter, rows);
    Report(qPrintable(QStringLiteral("open_replay_s_%1").arg(SizeTag(rows))), open, "s");
    Report(qPrintable(QStringLiteral("datasheet_bytes_per_row_%1").arg(SizeTag(rows))),
           double(frmData->SG1->StorageBytes()) / rows, "B");
    Report(qPrintable(QStringLiteral("open_held_bytes_per_row_%1").arg(SizeTag(rows))), double(held - before) / rows, "B");
    Report(qPrintable(QStringLiteral("open_peak_over_held_%1").arg(SizeTag(rows))),
           double(peak - before) / double(std::max(held - before, 1LL)), "x");
    chosen = QString(name).replace(QStringLiteral(".DMM"), QStringLiteral("-saved.DMM"));
    t.restart();
    frame->MenuProcess(6);
    Report(qPrintable(QStringLiteral("save_s_%1").arg(SizeTag(rows))), t.nsecsElapsed() / 1e9, "s");
    return 0;
}

double python(const QString &script, const QStringList &args, int timeoutMs)
{
    QProcess py;
    py.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    py.waitForFinished(timeoutMs);
    return py.readAllStandardOutput().trimmed().toDouble();
}

double childFigure(const QByteArray &out, const QString &name)
{
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 3 && parts[0] == "BENCH" && parts[1] == name.toUtf8())
            return parts[2].toDouble();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    BenchProgram program(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--open"))
        return openAndSave(program, args[2], args[3].toInt());

    // ZENTRIX_BENCH_ROWS=N stops at N rows.
    const int most = qEnvironmentVariableIntValue("ZENTRIX_BENCH_ROWS") > 0 ? qEnvironmentVariableIntValue("ZENTRIX_BENCH_ROWS") : 10000000;
    const QString readScript = QStringLiteral(
        "import csv,sys,time\nt=time.perf_counter()\nn=0\nfor row in csv.reader(open(sys.argv[1], newline='')): n+=1\n"
        "print(time.perf_counter()-t)");
    for (const int rows : {10000, 100000, 1000000, 10000000}) {
        if (rows > most)
            break;
        const QString name = program.dir.path() + QStringLiteral("/run%1.DMM").arg(rows);
        writeRun(name, rows);
        // Read once before either timed read, so that both find the file as the other left it:
        // the first read of a file just written costs more than any later one.
        {
            QFile warm(name);
            warm.open(QIODevice::ReadOnly);
            while (!warm.read(1 << 20).isEmpty()) {
            }
        }
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open"), name, QString::number(rows)});
        child.waitForFinished(600000);
        const QByteArray out = child.readAllStandardOutput();
        std::fputs(out.constData(), stdout);
        const double read = python(readScript, {name}, 600000);
        Report(qPrintable(QStringLiteral("python_csv_read_s_%1").arg(SizeTag(rows))), read, "s");
        const double open = childFigure(out, QStringLiteral("open_replay_s_%1").arg(SizeTag(rows)));
        if (rows == 1000000 && read > 0)
            Report("open_replay_vs_python_csv", open / read, "x");
        if (rows == 10000000 && read > 0)
            Report("open_replay_10M_vs_python_csv", open / read, "x");
        if (rows == 1000000) {
            // Python's csv.writer writing the same rows (held in memory first), timed by Python itself.
            const double write = python(QStringLiteral("import csv,sys,time\nrows=list(csv.reader(open(sys.argv[1], newline='')))\n"
                                                       "t=time.perf_counter()\nw=csv.writer(open(sys.argv[2],'w',newline=''))\n"
                                                       "w.writerows(rows)\nprint(time.perf_counter()-t)"),
                                        {name, program.dir.path() + QStringLiteral("/python.csv")}, 600000);
            Report("python_csv_write_s_1M", write, "s");
            if (write > 0)
                Report("save_vs_python_csv", childFigure(out, QStringLiteral("save_s_1M")) / write, "x");
        }
        QFile::remove(name);
        QFile::remove(QString(name).replace(QStringLiteral(".DMM"), QStringLiteral("-saved.DMM")));
    }
    return 0;
}
