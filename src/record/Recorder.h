#pragma once

#include "record/RecordOptions.h"
#include "record/RecordSheet.h"
#include "acquisition/RunCore.h"

#include <QElapsedTimer>
#include <vector>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

namespace Zentrix {

class TLabFeed;
class TRunWatch;
class TBench;
struct TBenchValues;
struct TBenchSpec;

// The recorder's exit codes.
enum RecordExit : int {
    kExitDone = 0,
    kExitBadOptions = 2,
    kExitPortFailed = 3,
    kExitSilent = 4,
    kExitVanished = 5,
    kExitOutFailed = 6,
};

// One recorded run: the run core, the pair written at its end, the lab feed, the progress line
// and the signals that end it. Settings are in place (the file's with the options over them).
class TRecorder : public QObject
{
    Q_OBJECT

public:
    explicit TRecorder(const RecordOptions &options, QObject *parent = nullptr);
    ~TRecorder() override;

    // Starts the run; false (with the reason on standard error) when it cannot start.
    bool Start();
    // The exit code once Done was emitted.
    int ExitCode() const { return m_exit; }

signals:
    void Done();

private:
    void onSample(const TSample &s);
    void onBenchTick(const TBenchValues &v);
    // The bench of the options, else of section BENCH (checked); false with the reason told.
    bool makeBench();
    // The run's figures and alarm rules (--alarm, else section ALARMS); false for a bad --alarm.
    bool makeWatch();
    // The figures at the end: a line a channel, and --summary's file.
    void writeSummary();
    void writeBenchFiles(const QString &out);
    void onEnded(RunEnd why, const QString &text);
    void onWait(bool waiting);
    QString waitWord() const;
    void onSignal();
    void showProgress();
    void finish();
    void writePair();
    void error(const QString &text) const;

    RecordOptions m_options;
    TRunCore *m_core;
    TLabFeed *m_feed = nullptr;
    TBench *m_bench = nullptr;
    TRunWatch *m_watch = nullptr;
    std::vector<TRecordSheet> m_benchSheets; // the further meters' rows of --out
    QStringList m_benchProgress;             // each further meter's last MAIN, each computed channel
    TRecordSheet m_sheet;   // the rows of --out, written at the end
    TRecordAppend m_append; // or, with --append, the pair written as the run goes
    int m_rows = 0;
    QTimer *m_progress = nullptr;
    QSocketNotifier *m_signals = nullptr;
    QElapsedTimer m_elapsed;
    QString m_lastMain;
    int m_accepted = 0;
    bool m_ended = false;
    bool m_terminal = false;
    int m_exit = kExitDone;
};

// SIGINT and SIGTERM become a byte on a pipe the event loop watches; its reading end, or -1.
int SignalPipe();

} // namespace Zentrix
