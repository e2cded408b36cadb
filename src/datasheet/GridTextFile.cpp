#include "GridTextFile.h"

#include "AppError.h"
#include "Global.h"
#include "GridLine.h"
#include "TextGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace Zentrix {

DataFileNames DeriveDataFileNames(const QString &fileName)
{
    const qsizetype lastSep = std::max(fileName.lastIndexOf(QChar('/')), fileName.lastIndexOf(QChar('\\')));
    const qsizetype dot = fileName.lastIndexOf(QChar('.'));
    if (dot <= lastSep)
        return {fileName + QStringLiteral(".DMM"), fileName + QStringLiteral(".CFG")};
    const QString stem = fileName.left(dot);
    const QString ext = fileName.mid(dot);
    const QString data =
        ext.compare(QLatin1String(".DMM"), Qt::CaseInsensitive) == 0 ? fileName : stem + QStringLiteral(".DMM");
    return {data, stem + QStringLiteral(".CFG")};
}

namespace {
void appendRow(QByteArray &out, const TextGrid &grid, int r)
{
    int written = 0;
    grid.ForEachCellBytes(r, [&](int, TextGrid::Bytes cell) {
        AppendGridCell(out, cell.data, cell.size);
        ++written;
    });
    for (; written < grid.ColCount(); ++written)
        out += ',';
    out += "\r\n";
}
} // namespace

QByteArray GridText(const TextGrid &grid)
{
    QByteArray out;
    out.reserve(static_cast<qsizetype>(grid.RowCount()) * 80);
    for (int r = 0; r < grid.RowCount(); ++r)
        appendRow(out, grid, r);
    return ToFileCodePage(out);
}

bool WriteGridText(const TextGrid &grid, QSaveFile &file, const std::function<bool(int)> &progress)
{
    // A piece at a time: a save of millions of rows holds one piece in memory, not the whole text.
    constexpr qsizetype kPiece = 1 << 20;
    QByteArray piece;
    piece.reserve(kPiece + 4096);
    for (int r = 0; r < grid.RowCount(); ++r) {
        appendRow(piece, grid, r);
        if (piece.size() >= kPiece || r + 1 == grid.RowCount()) {
            const QByteArray bytes = ToFileCodePage(piece);
            if (file.write(bytes) != bytes.size())
                return false;
            piece.clear();
            if (progress && !progress(r + 1))
                return false;
        }
    }
    return true;
}

namespace {

// Reads grid text into a grid a piece at a time: only whole lines are taken from a piece, and the
// unended rest waits for the next one, so a file of any size needs one piece in memory.
class GridTextParser
{
public:
    GridTextParser(TextGrid &grid, GridLimits limits) : m_grid(grid), m_limits(limits), m_rowsBefore(grid.RowCount()) {}

    // Takes the whole lines at the front of [p, p + n), and at the end of the text the unended
    // last one too. Answers the bytes taken, or -1 when the text is beyond the limits.
    qsizetype Feed(const char *p, qsizetype n, bool atEnd);
    // The grid ends at the last line read (or where it was, if it was longer).
    void Finish() { m_grid.SetRowCount(std::max(m_rowsBefore, m_row)); }

private:
    bool storeLine();

    TextGrid &m_grid;
    const GridLimits m_limits;
    const int m_rowsBefore;
    int m_row = 0;
    std::vector<TextGrid::Bytes> m_cells;
    std::vector<QByteArray> m_unquoted;
};

qsizetype GridTextParser::Feed(const char *p, qsizetype n, bool atEnd)
{
    auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lineStart = i;
        m_cells.clear();
        m_unquoted.clear();
        bool whole = true;
        // Cells up to the line end; a comma right before the line end closes the line.
        while (i < n && !lineEnd(p[i])) {
            if (p[i] == '"') {
                QByteArray cell;
                ++i;
                while (i < n) {
                    if (p[i] == '"') {
                        if (i + 1 >= n && !atEnd) {
                            whole = false; // a doubled quote may follow in the next piece
                            break;
                        }
                        if (i + 1 < n && p[i + 1] == '"') {
                            cell += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    cell += p[i++];
                }
                const qsizetype from = i;
                while (i < n && !lineEnd(p[i]) && p[i] != ',')
                    ++i;
                cell.append(p + from, i - from);
                m_unquoted.push_back(cell);
                m_cells.push_back({nullptr, m_unquoted.size() - 1});
            } else {
                const qsizetype from = i;
                while (i < n && !lineEnd(p[i]) && p[i] != ',')
                    ++i;
                m_cells.push_back({p + from, static_cast<size_t>(i - from)});
            }
            if (i < n && p[i] == ',')
                ++i;
        }
        // An unended line, or a CR whose LF may come next, waits for the rest of the text.
        if (!atEnd && (!whole || i >= n || (p[i] == '\r' && i + 1 >= n)))
            return lineStart;
        if (!storeLine())
            return -1;
        // One line end: CR LF, a lone CR or a lone LF.
        if (i < n && p[i] == '\r')
            ++i;
        if (i < n && p[i] == '\n')
            ++i;
    }
    return i;
}

bool GridTextParser::storeLine()
{
    if (m_row >= m_limits.rows || static_cast<int>(m_cells.size()) > m_limits.columns)
        return false;
    // Rows are added ahead, so that growing the grid costs nothing per line.
    if (m_row >= m_grid.RowCount())
        m_grid.SetRowCount(std::max(m_row + 1, m_grid.RowCount() + m_grid.RowCount() / 2));
    // Quoted cells live in their own buffers.
    for (TextGrid::Bytes &c : m_cells)
        if (!c.data) {
            const QByteArray &b = m_unquoted[c.size];
            c = {b.constData(), static_cast<size_t>(b.size())};
        }
    if (static_cast<int>(m_cells.size()) > m_grid.ColCount())
        m_grid.SetColCount(static_cast<int>(m_cells.size()));
    if (!m_cells.empty()) {
        if (m_grid.RowEmpty(m_row) || static_cast<int>(m_cells.size()) >= m_grid.ColCount()) {
            m_grid.SetRowBytes(m_row, m_cells.data(), static_cast<int>(m_cells.size()));
        } else {
            // Cells the line does not reach keep their texts.
            QStringList merged = m_grid.Row(m_row);
            for (size_t c = 0; c < m_cells.size(); ++c)
                merged[static_cast<qsizetype>(c)] =
                    QString::fromUtf8(m_cells[c].data, static_cast<qsizetype>(m_cells[c].size));
            m_grid.SetRow(m_row, merged);
        }
    }
    ++m_row;
    return true;
}

} // namespace

bool ParseGridText(TextGrid &grid, const QByteArray &fileText, GridLimits limits, const ReadProgress &progress)
{
    const QByteArray text = LocalIsUtf8() ? fileText : QString::fromLocal8Bit(fileText).toUtf8();
    if (progress && !progress(0))
        throw ReadCancelled();
    GridTextParser parser(grid, limits);
    if (parser.Feed(text.constData(), text.size(), true) < 0)
        return false;
    parser.Finish();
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

void LoadGridText(TextGrid &grid, const QString &fileName, GridLimits limits, const ReadProgress &progress)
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
        LoadGridBytes(grid, text, fileName, limits, progress);
        return;
    }
    const double total = std::max<qint64>(f.size(), 1);
    auto notData = [&] { return AppError(QStringLiteral("Cannot open file %1: it is not a data file").arg(fileName)); };
    GridTextParser parser(grid, limits);
    // The unread rest of the last piece comes first in the buffer; a line longer than a piece
    // doubles the next read, so that a long line is not scanned again piece after piece.
    constexpr qsizetype kPiece = 1 << 20;
    qsizetype want = kPiece;
    QByteArray buf;
    qint64 taken = 0;
    for (;;) {
        if (progress && !progress(taken / total))
            throw ReadCancelled();
        const qsizetype kept = buf.size();
        buf.resize(kept + want);
        const qint64 got = f.read(buf.data() + kept, want);
        if (got < 0)
            throw readError();
        buf.resize(kept + got);
        // Grid text never holds a NUL byte: such a file is something else, and is left alone.
        if (std::memchr(buf.constData() + kept, 0, static_cast<size_t>(got)))
            throw notData();
        const bool atEnd = got == 0;
        const qsizetype used = parser.Feed(buf.constData(), buf.size(), atEnd);
        if (used < 0)
            throw notData();
        taken += used;
        if (atEnd)
            break;
        buf.remove(0, used);
        want = used > 0 ? kPiece : std::max(want, buf.size());
    }
    parser.Finish();
}

void LoadGridBytes(TextGrid &grid, const QByteArray &text, const QString &fileName, GridLimits limits,
                   const ReadProgress &progress)
{
    // Grid text never holds a NUL byte: such a file is something else, and is left alone.
    if (text.contains('\0') || !ParseGridText(grid, text, limits, progress))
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
