#include "datafile/GridTextFile.h"

#include "base/AppError.h"
#include "settings/Global.h"
#include "datafile/GridLine.h"
#include "datafile/TextGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <vector>

namespace Zentrix {

namespace {

// Text of rows written straight into its bytes: a save of millions of rows spends its time on
// the rows, not on growing a QByteArray a byte at a time.
class RowText
{
public:
    void Row(const TextGrid &grid, int r)
    {
        int written = 0;
        grid.ForEachCellBytes(r, [&](int, TextGrid::Bytes cell) {
            char *const out = room(GridCellRoom(cell.size)); // may move the bytes
            m_used = static_cast<size_t>(PutGridCell(out, cell.data, cell.size) - m_bytes.data());
            ++written;
        });
        const int cols = std::max(grid.ColCount(), written);
        char *p = room(static_cast<size_t>(cols - written) + 2);
        for (; written < cols; ++written)
            *p++ = ',';
        *p++ = '\r';
        *p++ = '\n';
        m_used = static_cast<size_t>(p - m_bytes.data());
    }
    size_t Size() const { return m_used; }
    void Clear() { m_used = 0; }
    // The text so far, without a copy; valid until the next change.
    QByteArray View() const { return QByteArray::fromRawData(m_bytes.data(), static_cast<qsizetype>(m_used)); }

private:
    char *room(size_t n)
    {
        if (m_used + n > m_bytes.size())
            m_bytes.resize(std::max(2 * m_bytes.size(), m_used + n));
        return m_bytes.data() + m_used;
    }
    std::vector<char> m_bytes;
    size_t m_used = 0;
};

} // namespace

QByteArray GridText(const TextGrid &grid)
{
    RowText text;
    for (int r = 0; r < grid.RowCount(); ++r)
        text.Row(grid, r);
    return ToFileCodePage(QByteArray(text.View().constData(), static_cast<qsizetype>(text.Size())));
}

bool WriteGridText(const TextGrid &grid, QSaveFile &file, const std::function<bool(int)> &progress)
{
    // A piece at a time: a save of millions of rows holds one piece in memory, not the whole text.
    constexpr size_t kPiece = 1 << 20;
    RowText piece;
    for (int r = 0; r < grid.RowCount(); ++r) {
        piece.Row(grid, r);
        if (piece.Size() >= kPiece || r + 1 == grid.RowCount()) {
            const QByteArray bytes = ToFileCodePage(piece.View());
            if (file.write(bytes) != bytes.size())
                return false;
            piece.Clear();
            if (progress && !progress(r + 1))
                return false;
        }
    }
    return true;
}

namespace {

// Lines of grid text into a grid from cell (0, 0), within the limits.
class GridStore
{
public:
    GridStore(TextGrid &grid, GridLimits limits, const RowStored &stored)
        : m_grid(grid), m_limits(limits), m_stored(stored), m_rowsBefore(grid.RowCount()), m_notify(grid.Watched())
    {
    }
    // False when the line goes beyond the limits.
    bool Line(const GridCells &cells);
    // The grid ends at the last line read (or where it was, if it was longer).
    void Finish() { m_grid.SetRowCount(std::max(m_rowsBefore, m_row)); }
    // Told, after some of the text, how many of its bytes made how many lines: rows for the whole
    // text are added ahead once, instead of growing the grid again and again.
    void Foresee(qint64 bytesRead, qint64 bytesInAll)
    {
        if (m_foreseen || bytesRead <= 0 || m_row == 0)
            return;
        m_foreseen = true;
        const qint64 rows = static_cast<qint64>(m_row) * bytesInAll / bytesRead * 51 / 50;
        if (rows > m_grid.RowCount() && rows < m_limits.rows)
            m_grid.SetRowCount(static_cast<int>(rows));
    }

private:
    TextGrid &m_grid;
    const GridLimits m_limits;
    const RowStored &m_stored;
    const int m_rowsBefore;
    const bool m_notify;
    bool m_foreseen = false;
    int m_row = 0;
};

bool GridStore::Line(const GridCells &cells)
{
    if (m_row >= m_limits.rows || static_cast<int>(cells.size()) > m_limits.columns)
        return false;
    // Rows are added ahead, so that growing the grid costs nothing per line.
    if (m_row >= m_grid.RowCount())
        m_grid.SetRowCount(std::max(m_row + 1, m_grid.RowCount() + m_grid.RowCount() / 2));
    if (static_cast<int>(cells.size()) > m_grid.ColCount())
        m_grid.SetColCount(static_cast<int>(cells.size()));
    if (!cells.empty()) {
        if (m_grid.RowEmpty(m_row) || static_cast<int>(cells.size()) >= m_grid.ColCount()) {
            m_grid.SetRowBytes(m_row, cells.data(), static_cast<int>(cells.size()), m_notify);
        } else {
            // Cells the line does not reach keep their texts.
            QStringList merged = m_grid.Row(m_row);
            for (size_t c = 0; c < cells.size(); ++c)
                merged[static_cast<qsizetype>(c)] = QString::fromUtf8(cells[c].data, static_cast<qsizetype>(cells[c].size));
            m_grid.SetRow(m_row, merged);
        }
    }
    if (m_stored)
        m_stored(m_row);
    ++m_row;
    return true;
}

} // namespace

bool ParseGridText(TextGrid &grid, const QByteArray &fileText, GridLimits limits, const ReadProgress &progress,
                   const RowStored &stored)
{
    const QByteArray text = LocalIsUtf8() ? fileText : QString::fromLocal8Bit(fileText).toUtf8();
    if (progress && !progress(0))
        throw ReadCancelled();
    GridStore store(grid, limits, stored);
    if (GridTextLines().Feed(text.constData(), text.size(), true,
                             [&](const GridCells &cells) { return store.Line(cells); }) < 0)
        return false;
    store.Finish();
    return true;
}

void WriteWhole(QSaveFile &f, const QByteArray &bytes)
{
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush()) {
        f.cancelWriting();
        throw AppError(QStringLiteral("Cannot create file %1").arg(f.fileName()));
    }
}

void SaveGridText(const TextGrid &grid, const QString &fileName)
{
    QSaveFile f(fileName);
    WriteWhole(f, GridText(grid));
    if (!f.commit())
        throw AppError(QStringLiteral("Cannot create file %1").arg(fileName));
}

void LoadGridText(TextGrid &grid, const QString &fileName, GridLimits limits, const ReadProgress &progress,
                  const RowStored &stored)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file %1").arg(fileName));
    auto readError = [&] { return AppError(QStringLiteral("Cannot open file %1").arg(fileName)); };
    if (!LocalIsUtf8()) {
        // Another code page is converted whole, as its characters may straddle the pieces.
        const QByteArray text = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw readError();
        LoadGridBytes(grid, text, fileName, limits, progress, stored);
        return;
    }
    const qint64 size = f.size();
    const double total = std::max<qint64>(size, 1);
    auto notData = [&] { return AppError(QStringLiteral("Cannot open file %1: it is not a data file").arg(fileName)); };
    GridStore store(grid, limits, stored);
    const GridReadEnd end = ReadGridLines(
        f, [&](const GridCells &cells) { return store.Line(cells); },
        [&](QByteArrayView bytes, qint64 taken) {
            store.Foresee(taken, size);
            if (progress && !progress(taken / total))
                throw ReadCancelled();
            // Grid text never holds a NUL byte: such a file is something else, and is left alone.
            if (bytes.contains('\0'))
                throw notData();
        });
    if (end == GridReadEnd::ReadFailed)
        throw readError();
    if (end == GridReadEnd::Stopped)
        throw notData();
    store.Finish();
}

void LoadGridBytes(TextGrid &grid, const QByteArray &text, const QString &fileName, GridLimits limits,
                   const ReadProgress &progress, const RowStored &stored)
{
    // Grid text never holds a NUL byte: such a file is something else, and is left alone.
    if (text.contains('\0') || !ParseGridText(grid, text, limits, progress, stored))
        throw AppError(QStringLiteral("Cannot open file %1: it is not a data file").arg(fileName));
}

void ApplyConfigGrid(const TextGrid &g, TSettings &out)
{
    TSettings s = out;
    auto text = [&](int col, int row) { return g.Cell(col, row).trimmed(); };
    auto integer = [&](int col, int row) {
        const QString t = text(col, row);
        bool ok = false;
        const int v = t.toInt(&ok, 10);
        if (!ok)
            throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(t));
        return v;
    };
    auto boolean = [&](int col, int row) { return text(col, row) == QLatin1String("TRUE"); };
    s.MODEL = integer(1, 0);
    s.PORT = integer(2, 0);
    s.GOFFSET = integer(3, 0);
    s.GMAX = integer(4, 0);
    s.COUNT = integer(5, 0);
    s.MAINCHANNEL = integer(1, 1);
    s.CHANNEL = integer(2, 1);
    s.TRIGGER = integer(3, 1);
    s.DELAY = integer(4, 1);
    s.VALUE = Cut255(text(5, 1));
    s.CAPTURE = integer(1, 2);
    s.HIGH = Cut255(text(2, 2));
    s.LOW = Cut255(text(3, 2));
    s.ACQUIRE = boolean(4, 2);
    s.GAUGE = boolean(5, 2);
    s.DEBUG = boolean(1, 3);
    s.TYPE = integer(2, 3);
    s.INTERVAL = integer(3, 3);
    HoldSettingsInRange(s);
    out = s;
}

} // namespace Zentrix
