/*
 * Rebuilds meter display lines and the time from a stored sheet row, keeps per-channel minimum and
 * maximum cells up to date as values arrive, and fills the first four rows of a configuration grid
 * from settings.
 */
#include "DataSheetRules.h"

#include "Global.h"
#include "GridLine.h"
#include "TextGrid.h"
#include "ValueRules.h"

namespace Zentrix {

ReplayedRow ReplayRowLines(const TextGrid &sheet, int row)
{
    // Short cells all become the same blank line, shared rather than built again.
    static const QString blankLine = QString(13, QChar(' ')) + QChar('\r');
    // Every line starts as the blank line and the time starts empty; missing or too short cells
    // leave them that way.
    ReplayedRow r{blankLine, blankLine, blankLine, blankLine, QString()};
    // Indexed by column: 1 to 4 are the main line and the three sub lines, and column 0 has none.
    QString *lines[] = {nullptr, &r.main, &r.sub1, &r.sub2, &r.sub3};
    sheet.ForEachCellBytes(row, [&](int col, TextGrid::Bytes b) {
        if (col >= 1 && col <= 4) {
            if (b.size < 12)
                return; // fewer than 12 characters whatever their encoding
            // Meter lines are ASCII: one allocation for the line and its carriage return.
            bool ascii = true;
            for (size_t i = 0; i < b.size && ascii; ++i)
                ascii = static_cast<unsigned char>(b.data[i]) < 0x80;
            QString line;
            if (ascii) {
                line = QString(static_cast<qsizetype>(b.size) + 1, Qt::Uninitialized);
                QChar *out = line.data();
                for (size_t i = 0; i < b.size; ++i)
                    out[i] = QChar(static_cast<ushort>(b.data[i]));
                out[b.size] = QChar('\r');
            } else {
                line = QString::fromUtf8(b.data, static_cast<qsizetype>(b.size)) + QChar('\r');
            }
            *lines[col] = line.size() < 13 ? blankLine : (line.size() > 255 ? line.left(255) : line);
        } else if (col == 5) {
            r.time = QString::fromUtf8(b.data, static_cast<qsizetype>(b.size));
        }
    });
    return r;
}

void FoldChannelSummary(TextGrid &g, int col, const QString &line, const QString &stamp, ChannelExtremes &x)
{
    // The value is the seven characters starting at position 2 of the line.
    const QStringView field = QStringView(line).mid(2, 7);
    const ValueJudge v = JudgeValue(field);
    // Built only when a cell is actually written.
    auto value = [&] { return TrimControls(field.toString()); };
    auto setMin = [&] {
        g.SetCell(col, srMinTime, stamp);
        g.SetCell(col, srMinValue, value());
        x.min = v;
    };
    auto setMax = [&] {
        g.SetCell(col, srMaxTime, stamp);
        g.SetCell(col, srMaxValue, value());
        x.max = v;
    };

    // An overload always takes its own end and fills the other end only while it is still blank. A
    // number replaces an end only when it lies beyond it, and anything else leaves both ends
    // alone.
    switch (v.cls) {
    case vcNegOverload:
        setMin();
        if (x.max.blank)
            setMax();
        break;
    case vcOverload:
        setMax();
        if (x.min.blank)
            setMin();
        break;
    case vcNumber:
        if (x.min.blank || ValueLess(v, x.min))
            setMin();
        if (x.max.blank || ValueGreater(v, x.max))
            setMax();
        break;
    default:
        break;
    }
}

void FillConfigGrid(TextGrid &c, const TSettings &s)
{
    // SetRow ignores any of these rows that lie past the grid's row count.
    const auto rows = ConfigRows(s);
    for (int r = 0; r < 4; ++r)
        c.SetRow(r, rows[static_cast<size_t>(r)]);
}

} // namespace Zentrix
