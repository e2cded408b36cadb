// zentrix-record: one run of the meter recorded with no display, on the window's run core.
#include "meters/BenchCsv.h"
#include "base/AppError.h"
#include "datafile/CsvExport.h"
#include "datafile/Journal.h"
#include "settings/Global.h"
#include "acquisition/PortList.h"
#include "acquisition/PortProbe.h"
#include "record/RecordOptions.h"
#include "record/Recorder.h"
#include "acquisition/ScpiSource.h"
#include "acquisition/SigrokSource.h"
#include "acquisition/SourceChoice.h"
#include "settings/Sections.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

using namespace Zentrix;

namespace {

// Prints one line per serial device, fields two spaces apart: device, its ports joined by commas,
// USB id, description, access, and the stable path only when it differs from the device.
void listPorts()
{
    const QList<PortEntry> ports = ListPorts();
    if (ports.isEmpty())
        std::printf("No serial devices found.\n");
    for (const PortEntry &p : ports) {
        QStringList parts{p.device};
        if (!p.ports.isEmpty())
            parts << p.ports.join(QChar(','));
        if (!p.UsbId().isEmpty())
            parts << p.UsbId();
        if (!p.description.isEmpty())
            parts << p.description;
        parts << QStringLiteral("access: %1").arg(p.access);
        if (!p.stablePath.isEmpty() && p.stablePath != p.device)
            parts << QStringLiteral("stable: %1").arg(p.stablePath);
        std::printf("%s\n", qPrintable(parts.join(QStringLiteral("  "))));
    }
}

// A data file as CSV; its dates from a journal's name, else from the file's age.
int toCsv(const RecordOptions &o)
{
    const QFileInfo in(o.toCsv);
    if (!in.isFile()) {
        std::fprintf(stderr, "zentrix-record: --to-csv: no data file %s\n", qPrintable(o.toCsv));
        return kExitBadOptions;
    }
    // Without --csv-out the CSV goes beside the input: "/d/run.1.dat" gives "/d/run.1.csv", since
    // only the last suffix is dropped.
    const QString out = o.csvOut.isEmpty() ? in.path() + QChar('/') + in.completeBaseName() + QStringLiteral(".csv")
                                           : o.csvOut;
    try {
        // A bench's meters and computed channels make one table.
        if (QFileInfo::exists(BenchFilePath(in.filePath()))) {
            ExportBenchCsv(in.filePath(), out);
            return kExitDone;
        }
        const RowSource rows = FileRows(in.filePath());
        ExportCsv(rows, DateRows(rows, in.filePath()), out, {}, RunFullPath(in.filePath()));
    } catch (const AppError &e) {
        std::fprintf(stderr, "zentrix-record: %s\n", qPrintable(e.text()));
        return kExitOutFailed;
    }
    return kExitDone;
}

// A SCPI meter, connected, set up and asked once.
int probeScpi(const RecordOptions &o)
{
    try {
        const TScpiProbe p = ProbeScpiMeter(ScpiSettingsOf(RecordMeter(o)));
        std::printf("scpi: %s\n", qPrintable(p.Identity));
        const char *names[] = {"MAIN", "SUB1", "SUB2", "SUB3"};
        for (int i = 0; i < 4; ++i)
            std::printf("%-5s %s\n", names[i], qPrintable(p.Lines[static_cast<size_t>(i)]));
        return kExitDone;
    } catch (const AppError &e) {
        std::fprintf(stderr, "zentrix-record: %s\n", qPrintable(e.text()));
        return kExitPortFailed;
    }
}

// The device of a libsigrok driver, acquired for a moment.
int probeDriver(const RecordOptions &o)
{
    if (RecordMeter(o).IsScpi())
        return probeScpi(o);
    try {
        // conn and serial settings become empty strings when unset; the probe waits 3000 ms for a
        // reading.
        const TSigrokProbe p = ProbeSigrokDevice(o.driver, o.conn.value_or(QString()), o.serialComm.value_or(QString()), 3000);
        std::printf("%s: %s\n", qPrintable(o.driver), qPrintable(p.DeviceName));
        // An empty Lines means the device answered but sent no reading within the wait.
        if (!p.Lines) {
            std::printf("no reading came in three seconds\n");
            return kExitPortFailed;
        }
        const char *names[] = {"MAIN", "SUB1", "SUB2", "SUB3"};
        for (int i = 0; i < 4; ++i)
            std::printf("%-5s %s  %s\n", names[i], qPrintable((*p.Lines)[static_cast<size_t>(i)]),
                        qPrintable(p.Channels.value(i)));
        return kExitDone;
    } catch (const SigrokError &e) {
        std::fprintf(stderr, "zentrix-record: %s\n", qPrintable(e.text()));
        // An unknown driver name counts as a bad option (2); every other sigrok failure is a port
        // failure (3).
        return e.kind() == SigrokError::UnknownDriver ? kExitBadOptions : kExitPortFailed;
    }
}

int probe(const QString &port)
{
    // A port given as a COM number becomes its device; anything else is probed as written.
    const std::optional<int> n = ComPortNumber(port);
    const QString device = n ? PortDevice(*n) : port;
    const ProbeResult r = ProbePort(device);
    std::printf("%s: %s\n", qPrintable(device), qPrintable(r.text()));
    return r.ok() ? kExitDone : kExitPortFailed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zentrix-record"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENTRIX_VERSION));
    const ParsedRecordOptions parsed = ParseRecordOptions(QCoreApplication::arguments());
    if (!parsed.error.isEmpty()) {
        // Parse errors end before any settings are read, with exit code 2.
        std::fprintf(stderr, "zentrix-record: %s\nTry 'zentrix-record --help'.\n", qPrintable(parsed.error));
        return kExitBadOptions;
    }
    const RecordOptions &o = parsed.options;
    if (o.help) {
        std::fputs(qPrintable(RecordHelpText()), stdout);
        return kExitDone;
    }
    if (o.version) {
        std::printf("zentrix-record %s\n", ZENTRIX_VERSION);
        return kExitDone;
    }

    // The window's settings file, found as the window finds it.
    InitPaths();
    // Help and version need no settings; the listings, CSV export and probes below run after the
    // settings file is read but before ApplyRecordOptions writes the options into Settings.
    ReadWriteSettings(true);
    ReadWriteModels(true);
    if (o.listPorts) {
        listPorts();
        return kExitDone;
    }
    if (o.listDrivers) {
        for (const QString &line : DriverListLines())
            std::printf("%s\n", qPrintable(line));
        return kExitDone;
    }
    if (!o.toCsv.isEmpty())
        return toCsv(o);
    if (o.probeDriver)
        return probeDriver(o);
    if (!o.probe.isEmpty())
        return probe(o.probe);

    ApplyRecordOptions(o, Settings);
    // The options are laid over the file's settings and the sample counter is reset just before
    // the run is built.
    ResetSampleCounter();
    if (!o.out.isEmpty()) {
        // Found out now, not after a night's run.
        const QFileInfo dir(QFileInfo(o.out).absolutePath());
        if (!dir.isDir() || !dir.isWritable()) {
            std::fprintf(stderr, "zentrix-record: --out: cannot write to the folder %s\n",
                         qPrintable(QDir::toNativeSeparators(dir.filePath())));
            return kExitBadOptions;
        }
    }

    TRecorder recorder(o);
    // When Start fails the event loop never runs and its exit code is returned directly.
    if (!recorder.Start())
        return recorder.ExitCode();
    // Done ends the event loop with the recorder's exit code, which exec then returns from main.
    QObject::connect(&recorder, &TRecorder::Done, &app, [&] { QCoreApplication::exit(recorder.ExitCode()); });
    return QCoreApplication::exec();
}
