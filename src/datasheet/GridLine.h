#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>

namespace Zentrix {

struct TSettings;

// One line of the grid text form, as the data files hold it: every cell followed by ",", missing
// cells as empty ones up to cols, the line ended by CR LF. A cell holding a comma or a line break
// (or starting with a quote) goes between quotes with its quotes doubled. Bytes are UTF-8.
void AppendGridCell(QByteArray &out, const char *data, size_t size);
void AppendGridLine(QByteArray &out, const QStringList &cells, int cols);
// Whether the system's 8-bit code page, the files' one, is UTF-8, the grid's own form.
bool LocalIsUtf8();
// The grid text's bytes in the file's code page.
QByteArray ToFileCodePage(const QByteArray &utf8);

// Reads grid text one line at a time, in bounded memory, as the data files are read: a quoted cell
// may hold commas and line breaks; lines end with CR LF, a lone CR or a lone LF.
class GridTextReader
{
public:
    explicit GridTextReader(QIODevice &in) : m_in(in) {}
    // The next line's cells; false at the end of the text.
    bool Next(QStringList &cells);

private:
    int get();
    void unget(int c) { m_back = c; }

    QIODevice &m_in;
    QByteArray m_buf;
    qsizetype m_pos = 0;
    int m_back = -1;
};

// The companion grid's four rows of six cells, from the settings.
std::array<QStringList, 4> ConfigRows(const TSettings &s);

} // namespace Zentrix
