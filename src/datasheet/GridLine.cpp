/*
 * Writes and reads the comma-separated grid text of the data files. AppendGridCell quotes a cell
 * only when it must, AppendGridLine pads or cuts a line to cols cells, and ToFileCodePage converts
 * the UTF-8 result to the local code page when that differs. GridTextReader pulls bytes from a
 * device in 64 KiB reads with one byte of push-back, and Next splits them into cells, decoding
 * with the same code page test. ConfigRows lays the settings out as four rows of six cells.
 */
#include "GridLine.h"

#include "Global.h"

namespace Zentrix {

namespace {

bool needsQuotes(const char *p, size_t n)
{
    // A leading quote needs quoting too, or a reader would take it as the start of a quoted cell.
    if (n > 0 && p[0] == '"')
        return true;
    for (size_t i = 0; i < n; ++i)
        if (p[i] == ',' || p[i] == '\r' || p[i] == '\n')
            return true;
    return false;
}

} // namespace

bool LocalIsUtf8()
{
    // Only a UTF-8 code page turns these two bytes into the single character U+00E9; the answer is
    // worked out once, on the first call.
    static const bool utf8 = QString::fromLocal8Bit("\xc3\xa9") == QString(QChar(0xE9));
    return utf8;
}

void AppendGridCell(QByteArray &out, const char *data, size_t size)
{
    if (needsQuotes(data, size)) {
        out += '"';
        for (size_t i = 0; i < size; ++i) {
            // Doubling each quote lets a reader tell an inner quote from the closing one: a"b is
            // written as "a""b",.
            if (data[i] == '"')
                out += '"';
            out += data[i];
        }
        out += '"';
    } else {
        out.append(data, static_cast<qsizetype>(size));
    }
    out += ',';
}

void AppendGridLine(QByteArray &out, const QStringList &cells, int cols)
{
    int written = 0;
    for (const QString &c : cells) {
        // Cells past cols are dropped, and missing ones become bare commas: two cells with cols 4
        // give a,b,,, and then CR LF.
        if (written >= cols)
            break;
        const QByteArray b = c.toUtf8();
        AppendGridCell(out, b.constData(), static_cast<size_t>(b.size()));
        ++written;
    }
    for (; written < cols; ++written)
        out += ',';
    out += "\r\n";
}

QByteArray ToFileCodePage(const QByteArray &utf8) { return LocalIsUtf8() ? utf8 : QString::fromUtf8(utf8).toLocal8Bit(); }

int GridTextReader::get()
{
    // A pushed-back byte is returned first, so Next can look one byte past a CR or a quote.
    if (m_back >= 0) {
        const int c = m_back;
        m_back = -1;
        return c;
    }
    if (m_pos >= m_buf.size()) {
        m_buf = m_in.read(1 << 16);
        m_pos = 0;
        if (m_buf.isEmpty())
            return -1;
    }
    // Cast to unsigned so bytes above 127 are never mistaken for the -1 end mark.
    return static_cast<unsigned char>(m_buf.at(m_pos++));
}

bool GridTextReader::Next(QStringList &cells)
{
    cells.clear();
    int c = get();
    if (c < 0)
        return false;
    QByteArray cell;
    bool quoted = false;
    auto endCell = [&] {
        cells << (LocalIsUtf8() ? QString::fromUtf8(cell) : QString::fromLocal8Bit(cell));
        cell.clear();
        quoted = false;
    };
    for (;; c = get()) {
        if (c < 0 || c == '\r' || c == '\n') {
            if (c == '\r') {
                const int n = get();
                // CR LF counts as one line end; after a lone CR, the next byte is pushed back for
                // the next line.
                if (n != '\n' && n >= 0)
                    unget(n);
            }
            // A comma right before the line end closes the line.
            if (!cell.isEmpty() || quoted)
                endCell();
            return true;
        }
        if (c == '"' && cell.isEmpty() && !quoted) {
            quoted = true;
            for (c = get(); c >= 0; c = get()) {
                if (c == '"') {
                    const int n = get();
                    // Inside quotes, a doubled quote is one literal quote; any other byte after a
                    // quote ends the quoted part.
                    if (n == '"') {
                        cell += '"';
                        continue;
                    }
                    if (n >= 0)
                        unget(n);
                    break;
                }
                cell += static_cast<char>(c);
            }
            // Anything after the closing quote up to the comma belongs to the cell.
            continue;
        }
        if (c == ',') {
            endCell();
            continue;
        }
        cell += static_cast<char>(c);
    }
}

std::array<QStringList, 4> ConfigRows(const TSettings &s)
{
    auto b = [](bool v) { return v ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); };
    auto n = [](int v) { return QString::number(v); };
    return {QStringList{QStringLiteral("CFG1"), n(s.MODEL), n(s.PORT), n(s.GOFFSET), n(s.GMAX), n(s.COUNT)},
            QStringList{QStringLiteral("CFG2"), n(s.MAINCHANNEL), n(s.CHANNEL), n(s.TRIGGER), n(s.DELAY), s.VALUE},
            QStringList{QStringLiteral("CFG3"), n(s.CAPTURE), s.HIGH, s.LOW, b(s.ACQUIRE), b(s.GAUGE)},
            QStringList{QStringLiteral("CFG4"), b(s.DEBUG), n(s.TYPE), n(s.INTERVAL), QString(), QString()}};
}

} // namespace Zentrix
