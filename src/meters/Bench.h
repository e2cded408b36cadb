#pragma once

#include "acquisition/BenchRun.h"
#include "meters/BenchSpec.h"
#include "meters/Computed.h"

#include <QFile>
#include <QObject>
#include <memory>
#include <vector>
#include <optional>

namespace Zentrix {

class TRunCore;
class TSerialPort;

// One tick of a bench with its computed channels (base units; nothing where blank) and the run's
// time of the tick in ms since the run's start.
struct TBenchValues
{
    TBenchTick Tick;
    qint64 ElapsedMs = 0;
    QList<std::optional<double>> Computed;
};

// A run's bench: the further meters of its definition beside the run core, the computed channels
// worked out at each tick, and the bench's files beside the journal's pair of meter 1
// (NAME.bench, the definition; NAME.computed.csv, the computed channels row by row).
class TBench : public QObject
{
    Q_OBJECT

public:
    // Makes the further meters (a serial meter through the settings' port map or its device path, a
    // libsigrok device by its driver); throws AppError for one that cannot be made.
    TBench(const TBenchSpec &spec, TRunCore *core, QObject *parent = nullptr);
    // The same with the further meters on the ports given, in order (benchmarks and tests).
    TBench(const TBenchSpec &spec, TRunCore *core, std::vector<std::unique_ptr<TSerialPort>> ports,
           QObject *parent = nullptr);
    ~TBench() override;

    const TBenchSpec &Spec() const { return m_spec; }
    TBenchRun *Run() const { return m_run; }
    const TComputedSet &Computed() const { return *m_computed; }
    // Opens the further meters (throws as TBenchRun::Open) and starts the computed channels afresh.
    // Called before meter 1's run starts.
    void Open();
    // The computed channels' file of the journal's run; empty while there is none.
    QString ComputedPath() const { return m_file.isOpen() ? m_file.fileName() : QString(); }

    // Beside a pair saved as dataFile: the bench file and the computed channels' file of the run so
    // far (the further meters' pairs are the caller's). Throws AppError when one cannot be written.
    void WriteFiles(const QString &dataFile) const;

    // The computed channels' file: its heading, and one tick's row (sample, time, seconds since the
    // start to the ms, each value with ten significant digits or empty).
    static QByteArray ComputedHeading(const TBenchSpec &spec);
    static QByteArray ComputedRow(const TBenchValues &v);
    // The computed channels of a tick as the lab feed's JSON message.
    static QByteArray ComputedJson(const TBenchSpec &spec, const TBenchValues &v);

signals:
    void TickTaken(const TBenchValues &values);

private:
    void onTick(const TBenchTick &tick);
    void wire();
    void journal(const QByteArray &row);

    TBenchSpec m_spec;
    TRunCore *m_core;
    TBenchRun *m_run;
    std::unique_ptr<TComputedSet> m_computed;
    QFile m_file;
    QByteArray m_rows; // the computed channels' file of the run, heading first
    bool m_fileTried = false;
};

} // namespace Zentrix
