#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <limits>

namespace Zentrix {

struct TSettings;

// The journal of one run: the pair NAME.DMM / NAME.CFG in the runs folder, written as the run goes,
// in the very form a save of the same rows gives. Each row goes to the system at once, so a killed
// program loses nothing; Sync() takes it to the disk. While the run is written, NAME.live is held
// locked: a marker left unlocked is the run of a program that died.
class TJournal
{
public:
    explicit TJournal(const QString &dir);
    ~TJournal();
    TJournal(const TJournal &) = delete;
    TJournal &operator=(const TJournal &) = delete;

    // Opens the pair of a run started at start, the companion from s; false (see Error()) when the
    // folder or the files cannot be made.
    bool Begin(const QDateTime &start, const TSettings &s);
    // Opens the pair stem.DMM / stem.CFG beside a run begun by another journal (a further meter of a
    // bench, whose run that journal's marker stands for); no marker of its own.
    bool BeginAt(const QString &stem, const TSettings &s);
    // One sample row; false once writing has failed (the file keeps every complete row before).
    bool Append(const QStringList &cells);
    // Takes what was appended to the disk.
    void Sync();
    bool NeedsSync() const { return m_dirty; }
    // The run ended: the files are closed and the run is no longer live.
    void End();
    // One event of the run (an outage, ...) as a line of JSON, in the run's events file beside its
    // pair (EventsPath); false when it cannot be written.
    bool AppendEvent(const QByteArray &json);
    QString EventsPath() const;
    // The full numbers of a sample whose lines cannot hold all its digits, a row of the run's
    // full-numbers file (RunFullPath); false once writing has failed.
    bool AppendFull(const QString &number, const std::array<double, 4> &full);

    bool IsOpen() const { return m_fd >= 0; }
    QString DataPath() const { return m_dataPath; }
    QString Error() const { return m_error; }
    const QString &Dir() const { return m_dir; }

private:
    void fail(const QString &why);
    bool writePair(const QString &stem, const TSettings &s);
    // The run is no longer live: its marker goes.
    void releaseMarker();

    QString m_dir;
    QString m_dataPath;
    QString m_livePath;
    QString m_error;
    int m_fd = -1;
    int m_liveFd = -1;
    int m_fullFd = -1;
    qint64 m_good = 0; // bytes of complete rows
    bool m_dirty = false;
};

// A run kept in the runs folder.
struct RunInfo
{
    QString dataPath;
    QDateTime start;
    int samples = 0;
};

// The journal's file names for a run started at start: yyyy-MM-dd_HHmmss.
QString RunBaseName(const QDateTime &start);
// The events file of the run whose data file is dataPath: NAME.events.jsonl.
QString RunEventsPath(const QString &dataPath);
// The full numbers of the run whose data file is dataPath: NAME.full.csv, a header
// "sample,main,sub1,sub2,sub3" and a row per sample, each value in its line's unit, empty where
// the line is the value.
QString RunFullPath(const QString &dataPath);
// Gives the data file toData the full numbers of fromData, or none when fromData (may be empty) has none, so that
// a run saved under a new name keeps them and a name saved over loses another run's. Throws
// AppError when the copy cannot be written.
void CopyRunFull(const QString &fromData, const QString &toData);

// The runs of the folder, newest first, with their sample counts; at most `newest` of them (counting
// a run's samples reads its file).
QList<RunInfo> ListRuns(const QString &dir, qsizetype newest = std::numeric_limits<qsizetype>::max());
// Runs whose program died while writing them and that were not yet offered for recovery, newest
// first. A torn last row is cut off the file, so that it opens as any data file.
QList<RunInfo> UnsavedRuns(const QString &dir);
// The run was offered: it becomes an ordinary kept run.
void MarkOffered(const RunInfo &run);

// Complete rows of a data file and where the last of them ends; rows in quotes may span lines.
struct RowScan
{
    qint64 rows = 0;
    qint64 end = 0;
};
RowScan ScanRows(const QString &path);

// Keeps the newest maxRuns runs and at most maxBytes in all; older ones go, save those still live
// or not yet offered for recovery. Only files named as the journal names them are touched.
void PruneRuns(const QString &dir, int maxRuns, qint64 maxBytes);

} // namespace Zentrix
