#include "GridTextFile.h"

#include "AppError.h"
#include "Global.h"
#include "GridLine.h"
#include "TextGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

bool ParseGridText(TextGrid &grid, const QByteArray &fileText, GridLimits limits)
{
    const QByteArray text = LocalIsUtf8() ? fileText : QString::fromLocal8Bit(fileText).toUtf8();
    const qsizetype n = text.size();
    const char *p = text.constData();
    // Every line needs a row: count them first (a quoted cell may span line ends), with the
    // cells of each line, so that text beyond the limits is refused before the grid changes.
    qsizetype lines = 0;
    {
        bool cellStart = true;
        qsizetype cells = 0; // cells begun on the current line
        bool open = false;   // the current line holds something
        for (qsizetype k = 0; k < n; ++k) {
            const char c = p[k];
            if (c != '\r' && c != '\n')
                open = true;
            if (cellStart && c != '\r' && c != '\n') {
                if (++cells > limits.columns)
                    return false;
            }
            if (cellStart && c == '"') {
                for (++k; k < n; ++k)
                    if (p[k] == '"' && !(k + 1 < n && p[k + 1] == '"'))
                        break;
                    else if (p[k] == '"')
                        ++k;
                cellStart = false;
                continue;
            }
            if (c == '\r' || c == '\n') {
                if (c == '\r' && k + 1 < n && p[k + 1] == '\n')
                    ++k;
                ++lines;
                cellStart = true;
                cells = 0;
                open = false;
            } else {
                cellStart = c == ',';
            }
        }
        // A last line without its end; also one whose quoted cell runs on to the end of the text.
        if (open)
            ++lines;
    }
    if (lines > limits.rows)
        return false;
    if (lines > grid.RowCount())
        grid.SetRowCount(static_cast<int>(lines));

    qsizetype i = 0;
    int row = 0;
    std::vector<TextGrid::Bytes> cells;
    std::vector<QByteArray> unquoted;
    auto atLineEnd = [&](qsizetype k) { return k >= n || p[k] == '\r' || p[k] == '\n'; };
    while (i < n) {
        if (row >= grid.RowCount())
            grid.SetRowCount(row + 1);
        cells.clear();
        unquoted.clear();
        // Cells up to the line end; a comma right before the line end closes the line.
        while (!atLineEnd(i)) {
            if (p[i] == '"') {
                QByteArray cell;
                ++i;
                while (i < n) {
                    if (p[i] == '"') {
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
                while (!atLineEnd(i) && p[i] != ',')
                    cell += p[i++];
                unquoted.push_back(cell);
                cells.push_back({nullptr, static_cast<size_t>(unquoted.size() - 1)});
            } else {
                const qsizetype from = i;
                while (!atLineEnd(i) && p[i] != ',')
                    ++i;
                cells.push_back({p + from, static_cast<size_t>(i - from)});
            }
            if (i < n && p[i] == ',')
                ++i;
        }
        // Quoted cells live in their own buffers.
        for (TextGrid::Bytes &c : cells)
            if (!c.data) {
                const QByteArray &b = unquoted[c.size];
                c = {b.constData(), static_cast<size_t>(b.size())};
            }
        if (static_cast<int>(cells.size()) > grid.ColCount())
            grid.SetColCount(static_cast<int>(cells.size()));
        if (!cells.empty()) {
            if (grid.RowEmpty(row) || static_cast<int>(cells.size()) >= grid.ColCount()) {
                grid.SetRowBytes(row, cells.data(), static_cast<int>(cells.size()));
            } else {
                // Cells the line does not reach keep their texts.
                QStringList merged = grid.Row(row);
                for (size_t c = 0; c < cells.size(); ++c)
                    merged[static_cast<qsizetype>(c)] =
                        QString::fromUtf8(cells[c].data, static_cast<qsizetype>(cells[c].size));
                grid.SetRow(row, merged);
            }
        }
        // One line end: CR LF, a lone CR or a lone LF.
        if (i < n && p[i] == '\r')
            ++i;
        if (i < n && p[i] == '\n')
            ++i;
        ++row;
    }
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

void LoadGridText(TextGrid &grid, const QString &fileName, GridLimits limits)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file %1").arg(fileName));
    const QByteArray text = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw AppError(QStringLiteral("Cannot open file %1").arg(fileName));
    LoadGridBytes(grid, text, fileName, limits);
}

void LoadGridBytes(TextGrid &grid, const QByteArray &text, const QString &fileName, GridLimits limits)
{
    // Grid text never holds a NUL byte: such a file is something else, and is left alone.
    if (text.contains('\0') || !ParseGridText(grid, text, limits))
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
