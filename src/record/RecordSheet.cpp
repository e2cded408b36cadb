/*
 * Builds the bytes of a recorded run's data file and companion, and writes them either whole at
 * the end or row by row for --append. TRecordSheet keeps each row as unconverted grid text and
 * adds the heading, the empty row of an empty run and the code-page conversion only when the bytes
 * are asked for. WriteRecordPair and FreeRecordPair name and write a pair without taking another
 * run's place. TRecordAppend is used as Check, Begin, Add..., End: Check compares the old
 * companion and finds the last whole row and its number, Begin locks the data file and trims it to
 * those rows, and each Add writes and syncs one row.
 */
#include "record/RecordSheet.h"

#include "base/AppError.h"
#include "datafile/GridLine.h"
#include "datafile/GridTextFile.h"
#include "datafile/Journal.h"
#include "datafile/TextGrid.h"
#include "acquisition/MeterLink.h"
#include "acquisition/RunCore.h"
#include "settings/Global.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/file.h>
#include <unistd.h>

namespace Zentrix {

namespace {

QStringList rowCells(const TSample &s, int number)
{
    // Six cells, matching the six columns every AppendGridLine call in this file is given; the
    // number is a parameter so an appended run can renumber the sample.
    return {QString::number(number), s.Main, s.Sub1, s.Sub2, s.Sub3, s.Time};
}

const QStringList kHeading = {"NO", "MAIN", "SUB1", "SUB2", "SUB3", "TIME"};

// A line of the data file in the file's code page.
QByteArray fileLine(const QStringList &cells)
{
    QByteArray out;
    AppendGridLine(out, cells, 6);
    return ToFileCodePage(out);
}

// QFileInfo::exists follows links and is false for a dangling one, so isSymLink also counts a link
// with a missing target as taken.
bool taken(const QString &name) { return QFileInfo::exists(name) || QFileInfo(name).isSymLink(); }

QByteArray readAll(const QString &name)
{
    QFile f(name);
    // An unreadable companion gives empty bytes, which differ from the settings' rows, so Begin
    // rewrites it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The companion's cells that say how the rows were taken, with the names the operator knows them
// by; the graph's view, the window's states, the port and the count of one run may differ.
struct AcquisitionCell
{
    int row, col;
    const char *name;
    bool number; // a limit: 1.5 and 1.50 are one value
};
// Row and column locate the cell as ConfigRows lays it out; Check reads the old grid as Cell(col,
// row) and the new rows as row then column.
const AcquisitionCell kAcquisition[] = {
    {0, 1, "model", false},   {3, 2, "type", false},         {3, 3, "interval", false},
    {1, 2, "channel", false}, {1, 1, "main-channel", false}, {1, 3, "trigger", false},
    {1, 5, "level", true},    {1, 4, "delay", false},        {2, 1, "capture", false},
    {2, 2, "high", true},     {2, 3, "low", true},
};

bool sameCell(const QString &a, const QString &b, bool number)
{
    if (a == b)
        return true;
    if (!number)
        return false;
    // If either text does not parse as a limit, texts that already differ count as different.
    const std::optional<double> x = LimitValue(a), y = LimitValue(b);
    return x && y && *x == *y;
}

} // namespace

void TRecordSheet::Add(const TSample &s)
{
    AppendGridLine(m_body, rowCells(s, s.Number), 6);
    ++m_rows;
}

QByteArray TRecordSheet::DataBytes() const
{
    QByteArray out;
    out.reserve(m_body.size() + 64);
    AppendGridLine(out, kHeading, 6);
    // Check recognises exactly this heading-plus-empty-row form and removes the empty row before
    // appending.
    if (m_rows == 0)
        AppendGridLine(out, {}, 6);
    out += m_body;
    return ToFileCodePage(out);
}

QByteArray TRecordSheet::ConfigBytes(const TSettings &s)
{
    QByteArray out;
    for (const QStringList &row : ConfigRows(s))
        AppendGridLine(out, row, 6);
    return ToFileCodePage(out);
}

QByteArray TRecordSheet::RowBytes(const TSample &s, int number) { return fileLine(rowCells(s, number)); }

void WriteRecordPair(const QString &out, const QByteArray &data, const QByteArray &config)
{
    try {
        // PairWriteError is rethrown as AppError with its reason, so callers catch a single type.
        WriteDataFilePair(DeriveDataFileNames(out), PairBytes(data), PairBytes(config));
    } catch (const PairWriteError &e) {
        // No window to ask again: the message says why.
        throw AppError(e.withReason());
    }
}

DataFileNames FreeRecordPair(const QString &out)
{
    const DataFileNames first = DeriveDataFileNames(out);
    // The data name ends in .DMM in the case given; the number goes before it.
    const QString stem = first.data.left(first.data.size() - 4), ext = first.data.right(4);
    DataFileNames names = first;
    // Both files must be free: with run.DMM free but run.CFG taken, the loop moves on to run_2; if
    // the first pair is free the loop never runs.
    for (int n = 2; taken(names.data) || taken(names.companion); ++n)
        names = DeriveDataFileNames(QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(ext));
    return names;
}

void TRecordAppend::Check(const QString &out, const TSettings &s)
{
    m_names = DeriveDataFileNames(out);
    const QString data = QFileInfo(m_names.data).fileName(), companion = QFileInfo(m_names.companion).fileName();
    // A missing file also reports size 0, so absent and empty data files both count as no data.
    const bool hasData = QFileInfo(m_names.data).size() > 0;
    // A companion that fails to load is refused like one with other settings, not treated as a
    // read error.
    if (QFileInfo::exists(m_names.companion)) {
        TextGrid old(kCompanionLimits.columns, kCompanionLimits.rows, 0, 0);
        try {
            LoadGridText(old, m_names.companion, kCompanionLimits);
        } catch (const AppError &e) {
            throw AppendRefused(QStringLiteral("--append: %1").arg(e.text()));
        }
        const auto now = ConfigRows(s);
        QStringList differ;
        for (const AcquisitionCell &c : kAcquisition) {
            const QString was = old.Cell(c.col, c.row).trimmed(), is = now[size_t(c.row)].value(c.col).trimmed();
            if (!sameCell(was, is, c.number))
                differ << QStringLiteral("%1 %2 there, %3 now").arg(QLatin1String(c.name), was, is);
        }
        if (!differ.isEmpty())
            throw AppendRefused(QStringLiteral("--append: %1 was recorded with other settings: %2")
                                    .arg(companion, differ.join(QStringLiteral("; "))));
    } else if (hasData) {
        throw AppendRefused(
            QStringLiteral("--append: %1 has no %2 to compare this run's settings with").arg(data, companion));
    }
    m_fresh = !hasData;
    // Everything is reset so a repeated Check starts clean; a fresh pair leaves m_keep and m_seen
    // at 0, so Begin expects an empty or absent file.
    m_first = m_rows = 0;
    m_keep = m_seen = 0;
    if (m_fresh)
        return;

    // The rows a killed recorder finished; a torn last one (a power cut) is not part of the run.
    const RowScan scan = ScanRows(m_names.data);
    QFile f(m_names.data);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file %1: %2").arg(m_names.data, f.errorString()));
    const QByteArray heading = fileLine(kHeading), empty = fileLine({});
    // The file must begin with the exact heading bytes, and the whole-row scan must reach past
    // them.
    if (!f.read(heading.size()).startsWith(heading) || scan.end < heading.size())
        throw AppendRefused(QStringLiteral("--append: %1 is not a data file").arg(data));
    f.seek(0);
    qint64 lines = 0;
    QString last;
    ReadGridLines(f, [&](const GridCells &cells) {
        if (lines++ > 0 && !cells.empty())
            last = QString::fromUtf8(cells[0].data, qsizetype(cells[0].size));
        return lines < scan.rows;
    });
    m_keep = scan.end;
    m_seen = f.size();
    m_rows = int(scan.rows - 1);
    // The empty row of an empty run's file gives way to the first row.
    if (m_rows == 1 && scan.end == heading.size() + empty.size() && f.seek(heading.size())
        && f.read(empty.size()) == empty) {
        m_keep = heading.size();
        m_rows = 0;
    }
    if (m_rows > 0) {
        bool ok = false;
        const int n = last.toInt(&ok);
        // INT_MAX is refused because n + 1 would overflow. Example: a last row numbered 41 gives
        // m_first 42, and a sample with Number 3 is then written as 45.
        if (!ok || n < 0 || n == INT_MAX)
            throw AppendRefused(QStringLiteral("--append: the last row of %1 has no sample number").arg(data));
        m_first = n + 1;
    }
}

void TRecordAppend::Begin(const TSettings &s)
{
    const QByteArray config = TRecordSheet::ConfigBytes(s);
    if (readAll(m_names.companion) != config) {
        QSaveFile c(m_names.companion);
        WriteWhole(c, config);
        if (!c.commit())
            throw AppError(QStringLiteral("Cannot create file %1: %2").arg(m_names.companion, c.errorString()));
    }
    m_data.setFileName(m_names.data);
    // In append mode each write lands at the file's end, which after the resize is m_keep;
    // Unbuffered sends each row straight to the descriptor that fdatasync syncs.
    if (!m_data.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw AppError(QStringLiteral("Cannot create file %1: %2").arg(m_names.data, m_data.errorString()));
    // Non-blocking and exclusive: a second recorder is refused at once; the lock holds while the
    // file stays open.
    if (::flock(m_data.handle(), LOCK_EX | LOCK_NB) != 0) {
        m_data.close();
        throw AppendRefused(QStringLiteral("--append: %1 is being recorded by another zentrix-record")
                                .arg(m_names.data));
    }
    // Rows another recorder wrote since the check are neither cut off as a torn end nor cleared.
    if (m_data.size() != m_seen) {
        m_data.close();
        throw AppendRefused(QStringLiteral("--append: %1 changed while this run started").arg(m_names.data));
    }
    // Only after the lock and the size check is the file cut back, removing a torn row or an empty
    // run's row.
    if (!m_data.resize(m_keep))
        throw AppError(QStringLiteral("Cannot write file %1: %2").arg(m_names.data, m_data.errorString()));
    if (m_fresh)
        write(fileLine(kHeading));
    m_fresh = false;
}

void TRecordAppend::write(const QByteArray &bytes)
{
    if (!m_data.isOpen())
        throw AppError(QStringLiteral("Cannot write file %1").arg(m_names.data));
    const bool wrote = m_data.write(bytes) == bytes.size();
    if (!wrote || ::fdatasync(m_data.handle()) != 0) {
        // A short write reports QFile's message; when the write was whole, the failure came from
        // fdatasync and errno says why.
        const QString why = wrote ? QString::fromLocal8Bit(std::strerror(errno)) : m_data.errorString();
        // The file keeps its whole rows only.
        m_data.resize(m_keep);
        m_data.close();
        throw AppError(QStringLiteral("Cannot write file %1: %2").arg(m_names.data, why));
    }
    // m_keep now ends after this row, the point a later failure cuts back to.
    m_keep += bytes.size();
}

void TRecordAppend::Add(const TSample &s)
{
    write(TRecordSheet::RowBytes(s, m_first + s.Number));
    ++m_rows;
}

void TRecordAppend::End()
{
    // Begin never opened the file, or a failed write closed it.
    if (!m_data.isOpen())
        return;
    // m_rows includes the old file's rows, so only a file with no rows at all gets the empty row,
    // as DataBytes gives.
    if (m_rows == 0)
        write(fileLine({}));
    m_data.close();
}

} // namespace Zentrix
