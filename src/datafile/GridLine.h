#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <functional>
#include <vector>

namespace Zentrix {

struct TSettings;

// One line of the grid text form, as the data files hold it: every cell followed by ",", missing
// cells as empty ones up to cols, the line ended by CR LF. A cell holding a comma or a line break
// (or starting with a quote) goes between quotes with its quotes doubled. Bytes are UTF-8.
void AppendGridCell(QByteArray &out, const char *data, size_t size);
// The same written at out, which has room for GridCellRoom(size) bytes; answers the end.
char *PutGridCell(char *out, const char *data, size_t size);
constexpr size_t GridCellRoom(size_t size) { return 2 * size + 3; }
void AppendGridLine(QByteArray &out, const QStringList &cells, int cols);
// Calls use(data, size) with a text's UTF-8 bytes; a short text all ASCII, as a reading mostly
// is, is copied through the stack without the conversion.
template <class Use> void WithUtf8(QStringView text, Use use)
{
    char buf[128];
    const qsizetype n = text.size();
    if (n <= qsizetype(sizeof buf)) {
        qsizetype i = 0;
        for (; i < n && text[i].unicode() < 0x80; ++i)
            buf[i] = static_cast<char>(text[i].unicode());
        if (i == n) {
            use(static_cast<const char *>(buf), static_cast<size_t>(n));
            return;
        }
    }
    const QByteArray b = text.toUtf8();
    use(b.constData(), static_cast<size_t>(b.size()));
}
// Whether the system's 8-bit code page, the files' one, is UTF-8, the grid's own form.
bool LocalIsUtf8();
// The grid text's bytes in the file's code page.
QByteArray ToFileCodePage(const QByteArray &utf8);

// One cell of a line as the reader hands it on: UTF-8 bytes, valid until the next line.
struct GridCell
{
    const char *data;
    size_t size;
};
using GridCells = std::vector<GridCell>;
// Told each line's cells; false stops the read.
using GridLineSink = std::function<bool(const GridCells &cells)>;

// Reads grid text in pieces, as the data files are read: a quoted cell may hold commas and line
// breaks; lines end with CR LF, a lone CR or a lone LF; a comma right before the line end closes
// the line. Only whole lines are taken from a piece: the unended rest waits for the next one.
class GridTextLines
{
public:
    // Hands on the whole lines at the front of [p, p + n), at the end of the text also the unended
    // last one. Answers the bytes taken, or -1 when the sink stopped the read.
    qsizetype Feed(const char *p, qsizetype n, bool atEnd, const GridLineSink &line);

private:
    GridCells m_cells;
    std::vector<QByteArray> m_unquoted;
};

enum class GridReadEnd { Whole, Stopped, ReadFailed };
// Reads a device through GridTextLines a megabyte at a time, so a file of any size needs one piece
// in memory; a line longer than a piece doubles the next read, so that it is not scanned again
// piece after piece. piece(bytes, taken), when given, sees each piece read and how many bytes the
// lines before it took; it may throw to end the read.
GridReadEnd ReadGridLines(QIODevice &in, const GridLineSink &line,
                          const std::function<void(QByteArrayView bytes, qint64 taken)> &piece = {});

// The companion grid's four rows of six cells, from the settings.
std::array<QStringList, 4> ConfigRows(const TSettings &s);

} // namespace Zentrix
