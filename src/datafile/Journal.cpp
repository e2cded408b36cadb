/*
 * Records a measuring run to disk as it happens and finds, lists and prunes the runs of a folder.
 * A run is a set of files sharing one stem: a ".live" marker held under flock while the run lasts,
 * a ".CFG" companion grid, the ".DMM" data file of grid lines, and optional ".full.csv" and
 * ".events.jsonl" side files. TJournal is used as Begin or BeginAt, then Append, AppendFull and
 * AppendEvent, with Sync now and then, and End last. Any failed write goes through fail, which
 * cuts the data file back to its last whole line and drops the marker. UnsavedRuns finds markers
 * that no living program holds, and PruneRuns leaves those runs alone.
 */
#include "datafile/Journal.h"

#include "base/AppError.h"
#include "datafile/GridLine.h"
#include "settings/Global.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <charconv>
#include <cmath>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Zentrix {

namespace {

const QString kDataExt = QStringLiteral(".DMM");
const QString kLiveExt = QStringLiteral(".live");

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A write may take fewer bytes than asked, so it loops; an interrupted call is retried, and any
// other result of zero or less answers false.
bool writeAll(int fd, const char *p, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= w;
    }
    return true;
}

// Reads errno, so it must run before any call that could change it; writePair takes cfgWhy before
// closing the descriptor for this reason.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A journal's data file: its run's start, and a number when two runs began within one second.
const QRegularExpression &runName()
{
    // Group 1 is the start stamp in RunBaseName's form; group 2 is the optional suffix Begin adds
    // when the name was taken.
    static const QRegularExpression re(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d_\\d{6})(?:_(\\d+))?\\.DMM$"));
    return re;
}

QString stemOf(const QString &dataPath)
{
    // Cuts off as many characters as ".DMM" has, so the path must end with it.
    return dataPath.left(dataPath.size() - kDataExt.size());
}

// Keyed by absolute path; a hit needs both the same size and the same modification time. One row
// is the heading: a heading and 10 lines scan as 11 rows and give 10 samples, and an unreadable
// file's 0 rows clamp to 0.
int samplesOf(const QFileInfo &fi)
{
    // Counting rows reads the whole file: remember the count while the file stays as it was.
    struct Seen
    {
        qint64 size;
        QDateTime modified;
        int samples;
    };
    static QHash<QString, Seen> cache;
    const QString path = fi.absoluteFilePath();
    const auto it = cache.constFind(path);
    if (it != cache.constEnd() && it->size == fi.size() && it->modified == fi.lastModified())
        return it->samples;
    const int samples = static_cast<int>(std::max<qint64>(ScanRows(path).rows - 1, 0));
    cache.insert(path, {fi.size(), fi.lastModified(), samples});
    return samples;
}

// The journal's runs of the folder, newest first.
QFileInfoList runFiles(const QString &dir)
{
    QFileInfoList out;
    const QFileInfoList all = QDir(dir).entryInfoList({QStringLiteral("*") + kDataExt}, QDir::Files);
    for (const QFileInfo &fi : all)
        if (runName().match(fi.fileName()).hasMatch())
            out << fi;
    // The stamps have fixed-width fields, so comparing them as strings orders them by time. Within
    // one second a higher suffix comes first, and no suffix reads as 0, so "_3", "_2" and then the
    // plain name.
    std::sort(out.begin(), out.end(), [](const QFileInfo &a, const QFileInfo &b) {
        const auto ma = runName().match(a.fileName()), mb = runName().match(b.fileName());
        if (ma.captured(1) != mb.captured(1))
            return ma.captured(1) > mb.captured(1);
        return ma.captured(2).toInt() > mb.captured(2).toInt();
    });
    return out;
}

RunInfo infoOf(const QFileInfo &fi)
{
    RunInfo r;
    r.dataPath = fi.absoluteFilePath();
    r.start = QDateTime::fromString(runName().match(fi.fileName()).captured(1),
                                    QStringLiteral("yyyy-MM-dd_HHmmss"));
    r.samples = samplesOf(fi);
    return r;
}

// Whether the run's marker is there and no living program holds it.
bool orphaned(const QString &livePath)
{
    // A missing marker is not orphaned. LOCK_NB succeeds only when no running journal holds the
    // lock on its m_liveFd, and closing fd drops the lock taken for this test.
    const int fd = ::open(native(livePath).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

QString RunBaseName(const QDateTime &start)
{
    return start.toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
}

TJournal::TJournal(const QString &dir) : m_dir(dir) {}

TJournal::~TJournal()
{
    End();
}

// m_good is the end of the last line written whole, so a line cut short by a failed write is
// removed. Dropping the marker keeps the run from being offered as unsaved.
void TJournal::fail(const QString &why)
{
    m_error = why;
    if (m_fd >= 0) {
        // The file keeps its complete rows only.
        if (::ftruncate(m_fd, m_good) == 0)
            ::fdatasync(m_fd);
        ::close(m_fd);
        m_fd = -1;
    }
    // The rows written so far make an ordinary kept run.
    releaseMarker();
}

void TJournal::releaseMarker()
{
    // The name is unlinked before the descriptor closes, so the marker is still locked while it
    // has its name.
    if (m_liveFd >= 0) {
        ::unlink(native(m_livePath).constData());
        ::close(m_liveFd);
        m_liveFd = -1;
    }
    m_dirty = false;
}

bool TJournal::Begin(const QDateTime &start, const TSettings &s)
{
    End();
    m_error.clear();
    if (!QDir().mkpath(m_dir)) {
        m_error = QStringLiteral("Cannot create the folder %1").arg(m_dir);
        return false;
    }
    // m_dir is joined with no separator, so it must end in one. Suffixes "_2", "_3" and so on are
    // tried until neither a data file nor a marker has that stem.
    QString stem = m_dir + RunBaseName(start);
    for (int n = 2; QFileInfo::exists(stem + kDataExt) || QFileInfo::exists(stem + kLiveExt); ++n)
        stem = m_dir + RunBaseName(start) + QStringLiteral("_%1").arg(n);
    m_livePath = stem + kLiveExt;

    // The marker first, so that a run cut short at any later step is found again.
    m_liveFd = ::open(native(m_livePath).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (m_liveFd < 0 || ::flock(m_liveFd, LOCK_EX | LOCK_NB) != 0) {
        m_dataPath = stem + kDataExt;
        const QString why = systemError();
        fail(QStringLiteral("Cannot create file %1: %2").arg(m_livePath, why));
        return false;
    }
    return writePair(stem, s);
}

// No marker is made, so the run is never offered as unsaved and PruneRuns may remove it. The data
// file is opened with O_EXCL, so an existing one at the stem fails.
bool TJournal::BeginAt(const QString &stem, const TSettings &s)
{
    End();
    m_error.clear();
    m_livePath.clear();
    return writePair(stem, s);
}

// Writes the companion first, truncating any earlier one, and removes it if it could not be
// written and synced. Then it creates the data file with its heading.
bool TJournal::writePair(const QString &stem, const TSettings &s)
{
    m_dataPath = stem + kDataExt;
    QByteArray config;
    for (const QStringList &row : ConfigRows(s))
        AppendGridLine(config, row, 6);
    config = ToFileCodePage(config);
    const QByteArray companion = native(stem + QStringLiteral(".CFG"));
    const int cfd = ::open(companion.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool cfgOk = cfd >= 0 && writeAll(cfd, config.constData(), config.size()) && ::fdatasync(cfd) == 0;
    const QString cfgWhy = systemError();
    if (cfd >= 0)
        ::close(cfd);
    if (!cfgOk) {
        ::unlink(companion.constData());
        fail(QStringLiteral("Cannot create file %1: %2").arg(QString::fromLocal8Bit(companion), cfgWhy));
        return false;
    }
    // O_APPEND sends each write to the end; O_EXCL refuses to join an existing data file.
    m_fd = ::open(native(m_dataPath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        fail(QStringLiteral("Cannot create file %1: %2").arg(m_dataPath, systemError()));
        return false;
    }
    m_good = 0;
    QByteArray heading;
    // The heading has six cells, the count Append pads each row to.
    AppendGridLine(heading, {"NO", "MAIN", "SUB1", "SUB2", "SUB3", "TIME"}, 6);
    if (!writeAll(m_fd, heading.constData(), heading.size())) {
        fail(QStringLiteral("Cannot write file %1: %2").arg(m_dataPath, systemError()));
        return false;
    }
    // Syncing the folder as well makes the new file names survive a power cut together with the
    // contents.
    m_good = heading.size();
    // The new names reach the disk with the folder.
    Sync();
    const int dfd = ::open(native(m_dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// An empty row is refused. m_good grows only after the whole line is written, and m_dirty marks
// rows not yet synced.
bool TJournal::Append(const QStringList &cells)
{
    if (m_fd < 0 || cells.isEmpty())
        return false;
    QByteArray line;
    AppendGridLine(line, cells, 6);
    line = ToFileCodePage(line);
    if (!writeAll(m_fd, line.constData(), line.size())) {
        fail(QStringLiteral("Cannot write file %1: %2").arg(m_dataPath, systemError()));
        return false;
    }
    m_good += line.size();
    m_dirty = true;
    return true;
}

void TJournal::Sync()
{
    if (m_fd < 0)
        return;
    m_dirty = false;
    // Either sync failing calls fail, which closes the data file, so later Append calls answer
    // false.
    if (::fdatasync(m_fd) != 0 || (m_fullFd >= 0 && ::fdatasync(m_fullFd) != 0))
        fail(QStringLiteral("Cannot write file %1: %2").arg(m_dataPath, systemError()));
}

void TJournal::End()
{
    if (m_fd >= 0) {
        // Sync may fail and close m_fd itself, hence the second check.
        Sync();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    if (m_fullFd >= 0)
        ::close(m_fullFd);
    m_fullFd = -1;
    releaseMarker();
}

// Counts lines as GridTextLines splits them. A quote opens a quoted cell only at a cell's start, a
// doubled quote keeps it open, and CR LF counts once. end is the offset just past the last line
// end, so any bytes after it form an unended row. For a,"x""y",CR LF the result is 1 row with end
// 11. An unopenable file answers 0 rows and end 0.
RowScan ScanRows(const QString &path)
{
    RowScan scan;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return scan;
    bool quoted = false, afterQuote = false, cellStart = true, pendingCr = false;
    qint64 offset = 0;
    char buf[1 << 16];
    for (;;) {
        const qint64 n = f.read(buf, sizeof buf);
        if (n <= 0)
            break;
        for (qint64 i = 0; i < n; ++i, ++offset) {
            const char c = buf[i];
            if (quoted) {
                if (c == '"') {
                    quoted = false;
                    afterQuote = true;
                }
                continue;
            }
            if (afterQuote) {
                afterQuote = false;
                // A doubled quote: the quoted cell goes on.
                if (c == '"') {
                    quoted = true;
                    continue;
                }
            }
            if (pendingCr) {
                pendingCr = false;
                if (c == '\n') {
                    // The LF of a CR LF moves end past itself but adds no row.
                    scan.end = offset + 1;
                    continue;
                }
            }
            // A quote elsewhere in a cell is plain text.
            if (c == '"' && cellStart) {
                quoted = true;
                cellStart = false;
            } else if (c == '\r' || c == '\n') {
                ++scan.rows;
                scan.end = offset + 1;
                pendingCr = c == '\r';
                cellStart = true;
            } else {
                cellStart = c == ',';
            }
        }
    }
    return scan;
}

QList<RunInfo> ListRuns(const QString &dir, qsizetype newest)
{
    QList<RunInfo> out;
    for (const QFileInfo &fi : runFiles(dir)) {
        // Runs come newest first, so the first newest runs are kept; each infoOf may scan the
        // whole file, unless its count is cached.
        if (out.size() >= newest)
            break;
        out << infoOf(fi);
    }
    return out;
}

QList<RunInfo> UnsavedRuns(const QString &dir)
{
    QList<RunInfo> out;
    for (const QFileInfo &fi : runFiles(dir)) {
        const QString stem = stemOf(fi.absoluteFilePath());
        // Only runs whose marker no running program holds are taken.
        if (!orphaned(stem + kLiveExt))
            continue;
        // A row torn by a power cut is not part of the run.
        const RowScan scan = ScanRows(fi.absoluteFilePath());
        // The tail after the last line end is cut off, and the QFileInfo is made afresh so that
        // its size is the one after the cut. The marker stays until MarkOffered.
        if (scan.end < fi.size()) {
            QFile f(fi.absoluteFilePath());
            if (f.open(QIODevice::ReadWrite))
                f.resize(scan.end);
        }
        out << infoOf(QFileInfo(fi.absoluteFilePath()));
    }
    return out;
}

void MarkOffered(const RunInfo &run)
{
    // Without its marker the run is not offered again, and PruneRuns may remove it.
    QFile::remove(stemOf(run.dataPath) + kLiveExt);
}

QString RunEventsPath(const QString &dataPath)
{
    return stemOf(dataPath) + QStringLiteral(".events.jsonl");
}

QString RunFullPath(const QString &dataPath)
{
    return stemOf(dataPath) + QStringLiteral(".full.csv");
}

void CopyRunFull(const QString &fromData, const QString &toData)
{
    const QString from = fromData.isEmpty() ? QString() : RunFullPath(fromData);
    const QString to = RunFullPath(toData);
    // Copying a file onto itself would remove it, so that case does nothing.
    if (!from.isEmpty() && QFileInfo(from) == QFileInfo(to))
        return;
    // With no source, the destination loses any full file it had, so it keeps none from another
    // run.
    if (from.isEmpty() || !QFileInfo::exists(from)) {
        QFile::remove(to);
        return;
    }
    // Copied beside it first, so that a failed copy leaves the old one whole.
    const QString part = to + QStringLiteral(".part");
    // QFile::copy does not overwrite an existing file, so any old part file is removed first and
    // the old full file only after the copy succeeded.
    QFile::remove(part);
    const bool copied = QFile::copy(from, part);
    if (copied)
        QFile::remove(to);
    if (!copied || !QFile::rename(part, to)) {
        QFile::remove(part);
        throw AppError(QStringLiteral("Cannot write file %1").arg(to));
    }
}

bool TJournal::AppendFull(const QString &number, const std::array<double, 4> &full)
{
    if (m_fd < 0)
        return false;
    QByteArray row;
    // The file is opened on the first row. The header goes in only when the file is empty, so a
    // reopened run carries on its file.
    if (m_fullFd < 0) {
        m_fullFd = ::open(native(RunFullPath(m_dataPath)).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (m_fullFd < 0) {
            fail(QStringLiteral("Cannot write file %1: %2").arg(RunFullPath(m_dataPath), systemError()));
            return false;
        }
        if (::lseek(m_fullFd, 0, SEEK_END) == 0)
            row = "sample,main,sub1,sub2,sub3\n";
    }
    row += number.trimmed().toLatin1();
    // A NaN gives an empty cell: "12" with 1.5, NaN, 2 and 0.1 writes "12,1.5,,2,0.1".
    for (double v : full) {
        row += ',';
        // The shortest text that reads back as the same double.
        char text[32];
        if (!std::isnan(v))
            row.append(text, std::to_chars(text, text + sizeof text, v).ptr - text);
    }
    row += '\n';
    if (!writeAll(m_fullFd, row.constData(), row.size())) {
        fail(QStringLiteral("Cannot write file %1: %2").arg(RunFullPath(m_dataPath), systemError()));
        return false;
    }
    return true;
}

QString TJournal::EventsPath() const
{
    return m_dataPath.isEmpty() ? QString() : RunEventsPath(m_dataPath);
}

bool TJournal::AppendEvent(const QByteArray &json)
{
    // m_dataPath stays set after End or fail, so events can still be added to that run.
    if (m_dataPath.isEmpty())
        return false;
    // Events are rare: each is opened, written whole and taken to the disk on its own.
    const int fd = ::open(native(EventsPath()).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray line = json + '\n';
    const bool ok = writeAll(fd, line.constData(), line.size()) && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

void PruneRuns(const QString &dir, int maxRuns, qint64 maxBytes)
{
    // Runs are walked newest first, counting each data file and its companion. Once either limit
    // is passed, that run and every older one is removed unless it has a marker; those runs still
    // add to the counts.
    int kept = 0;
    qint64 bytes = 0;
    for (const QFileInfo &fi : runFiles(dir)) {
        const QString stem = stemOf(fi.absoluteFilePath());
        const QFileInfo cfg(stem + QStringLiteral(".CFG"));
        ++kept;
        bytes += fi.size() + (cfg.exists() ? cfg.size() : 0);
        if (kept <= maxRuns && bytes <= maxBytes)
            continue;
        // Live runs and those a dead program left behind stay until they were offered.
        if (QFileInfo::exists(stem + kLiveExt))
            continue;
        QFile::remove(fi.absoluteFilePath());
        QFile::remove(cfg.absoluteFilePath());
        QFile::remove(RunEventsPath(fi.absoluteFilePath()));
        // The run's other files: a bench's further meters and computed channels (NAME.m2.DMM, ...).
        const QFileInfo stemInfo(stem);
        // The pattern stem.* also takes the run's full file and any other file sharing its stem.
        for (const QFileInfo &other :
             QDir(stemInfo.absolutePath()).entryInfoList({stemInfo.fileName() + ".*"}, QDir::Files))
            QFile::remove(other.absoluteFilePath());
    }
}

} // namespace Zentrix
