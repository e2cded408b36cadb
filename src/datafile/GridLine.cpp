/*
 * Writes and reads the comma-separated lines of grid files. Writing quotes a cell, doubling its
 * quotes, when it starts with a quote or holds a comma or line end; every cell is followed by a
 * comma. Reading takes the device in pieces of a megabyte. GridTextLines::Feed splits each whole
 * line into cells that point into the piece, or into its own buffers for quoted cells, and the
 * unfinished tail is kept for the next piece. ConfigRows gives the companion file's four settings
 * rows.
 */
#include "datafile/GridLine.h"

#include "settings/Global.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace Zentrix {

namespace {

// The end of an unquoted cell from i: the next comma or line end, or n.
qsizetype cellEnd(const char *p, qsizetype i, qsizetype n)
{
#ifdef __SSE2__
    // Sixteen bytes a step: cells of a data file are mostly longer than a few bytes.
    const __m128i comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        // One bit per byte that matches a comma, CR or LF; the lowest set bit is the first end, so
        // hits 0b100000 gives i + 5.
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, comma), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, lf)));
        if (hits)
            return i + __builtin_ctz(static_cast<unsigned>(hits));
    }
#endif
    // The bytes left after the sixteen-byte steps, or all of them without SSE2.
    while (i < n && p[i] != ',' && p[i] != '\r' && p[i] != '\n')
        ++i;
    return i;
}

bool needsQuotes(const char *p, size_t n)
{
    // A cell like "1,5" needs quotes: cellEnd stops at 1, short of its length 3.
    return (n > 0 && p[0] == '"') || cellEnd(p, 0, static_cast<qsizetype>(n)) < static_cast<qsizetype>(n);
}

} // namespace

bool LocalIsUtf8()
{
    // Computed once: decoding the UTF-8 bytes of é as local 8-bit gives é back only under a UTF-8
    // code page.
    static const bool utf8 = QString::fromLocal8Bit("\xc3\xa9") == QString(QChar(0xE9));
    return utf8;
}

char *PutGridCell(char *out, const char *data, size_t size)
{
    if (needsQuotes(data, size)) {
        *out++ = '"';
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '"')
                *out++ = '"';
            *out++ = data[i];
        }
        *out++ = '"';
    } else {
        std::memcpy(out, data, size);
        out += size;
    }
    *out++ = ',';
    return out;
}

void AppendGridCell(QByteArray &out, const char *data, size_t size)
{
    const qsizetype at = out.size();
    // Room for the worst case first, then cut to what PutGridCell wrote.
    out.resize(at + static_cast<qsizetype>(GridCellRoom(size)));
    out.truncate(PutGridCell(out.data() + at, data, size) - out.constData());
}

void AppendGridLine(QByteArray &out, const QStringList &cells, int cols)
{
    int written = 0;
    for (const QString &c : cells) {
        if (written >= cols)
            break;
        WithUtf8(c, [&](const char *data, size_t size) { AppendGridCell(out, data, size); });
        ++written;
    }
    // Fewer cells than cols are padded: cols 3 and cells {"a"} give "a,,,\r\n", since each cell
    // carries its own comma.
    for (; written < cols; ++written)
        out += ',';
    out += "\r\n";
}

QByteArray ToFileCodePage(const QByteArray &utf8) { return LocalIsUtf8() ? utf8 : QString::fromUtf8(utf8).toLocal8Bit(); }

qsizetype GridTextLines::Feed(const char *p, qsizetype n, bool atEnd, const GridLineSink &line)
{
    auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    qsizetype i = 0;
    while (i < n) {
        const qsizetype lineStart = i;
        m_cells.clear();
        m_unquoted.clear();
        bool whole = true;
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
                // Anything after the closing quote up to the comma belongs to the cell.
                const qsizetype from = i;
                i = cellEnd(p, i, n);
                cell.append(p + from, i - from);
                m_unquoted.push_back(cell);
                // A null data marks a quoted cell; its size holds the index into m_unquoted until
                // the line is complete.
                m_cells.push_back({nullptr, m_unquoted.size() - 1});
            } else {
                const qsizetype from = i;
                i = cellEnd(p, i, n);
                m_cells.push_back({p + from, static_cast<size_t>(i - from)});
            }
            // A comma right before the line end starts no cell, so "a,b,\r\n", as written here,
            // gives two cells.
            if (i < n && p[i] == ',')
                ++i;
        }
        // An unended line, or a CR whose LF may come next, waits for the rest of the text.
        if (!atEnd && (!whole || i >= n || (p[i] == '\r' && i + 1 >= n)))
            return lineStart;
        // Quoted cells live in their own buffers.
        for (GridCell &c : m_cells)
            if (!c.data) {
                const QByteArray &b = m_unquoted[c.size];
                c = {b.constData(), static_cast<size_t>(b.size())};
            }
        // An empty line reaches the sink with no cells; false from it ends the read with -1.
        if (!line(m_cells))
            return -1;
        // One line end: CR LF, a lone CR or a lone LF.
        if (i < n && p[i] == '\r')
            ++i;
        if (i < n && p[i] == '\n')
            ++i;
    }
    return i;
}

GridReadEnd ReadGridLines(QIODevice &in, const GridLineSink &line,
                          const std::function<void(QByteArrayView bytes, qint64 taken)> &piece)
{
    constexpr qsizetype kPiece = 1 << 20;
    GridTextLines lines;
    qsizetype want = kPiece;
    QByteArray buf; // the unread rest of the last piece first
    qint64 taken = 0;
    for (;;) {
        const qsizetype kept = buf.size();
        buf.resize(kept + want);
        const qint64 got = in.read(buf.data() + kept, want);
        if (got < 0)
            return GridReadEnd::ReadFailed;
        buf.resize(kept + got);
        // The piece callback sees only the bytes just read, with taken counting those consumed
        // before them.
        if (piece)
            piece(QByteArrayView(buf.constData() + kept, got), taken);
        const bool atEnd = got == 0;
        const qsizetype used = lines.Feed(buf.constData(), buf.size(), atEnd, line);
        if (used < 0)
            return GridReadEnd::Stopped;
        taken += used;
        if (atEnd)
            return GridReadEnd::Whole;
        buf.remove(0, used);
        // With no whole line in the buffer, want grows to its size, so a long line doubles the
        // buffer: 1 MiB, then 2, then 4.
        want = used > 0 ? kPiece : std::max(want, buf.size());
    }
}

std::array<QStringList, 4> ConfigRows(const TSettings &s)
{
    auto b = [](bool v) { return v ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); };
    auto n = [](int v) { return QString::number(v); };
    // Four rows of six cells each; CFG4 is padded with two empty cells, and booleans are written
    // TRUE or FALSE.
    return {QStringList{QStringLiteral("CFG1"), n(s.MODEL), n(s.PORT), n(s.GOFFSET), n(s.GMAX), n(s.COUNT)},
            QStringList{QStringLiteral("CFG2"), n(s.MAINCHANNEL), n(s.CHANNEL), n(s.TRIGGER), n(s.DELAY), s.VALUE},
            QStringList{QStringLiteral("CFG3"), n(s.CAPTURE), s.HIGH, s.LOW, b(s.ACQUIRE), b(s.GAUGE)},
            QStringList{QStringLiteral("CFG4"), b(s.DEBUG), n(s.TYPE), n(s.INTERVAL), QString(), QString()}};
}

} // namespace Zentrix
