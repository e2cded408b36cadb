/*
 * Turns a stored data sheet record back into its four reading lines and its time, and folds judged
 * values into a summary column's extremes. The lines come either as texts rebuilt in reused
 * strings or as the cells' own bytes with each line's value judged. Columns 1 to 4 are the main
 * and sub lines and column 5 is the time. ExtremesMoved is called first, and MoveExtremes and
 * WriteChannelSummary then touch only the ends it reports.
 */
#include "model/DataSheetRules.h"
#include "base/ReadingLine.h"

#include "settings/Global.h"
#include "datafile/GridLine.h"
#include "datafile/TextGrid.h"
#include "base/ValueRules.h"

#include <bit>
#include <cstring>

namespace Zentrix {

namespace {

// A line's texts written over the old ones: no allocation while the string is unshared and long enough.
void setBlankLine(QString &line)
{
    line.resize(14);
    QChar *out = line.data();
    for (int i = 0; i < 13; ++i)
        out[i] = QChar(' ');
    out[13] = QChar('\r');
}

// Eight bytes a step: a replay checks every line of millions of rows.
bool isAscii(TextGrid::Bytes b)
{
    // Bytes are ORed together eight at a time, with memcpy allowing any alignment, then one by
    // one; any byte of 0x80 or above leaves a high bit that the mask finds.
    uint64_t high = 0;
    size_t i = 0;
    for (; i + 8 <= b.size; i += 8) {
        uint64_t word;
        std::memcpy(&word, b.data + i, 8);
        high |= word;
    }
    for (; i < b.size; ++i)
        high |= static_cast<unsigned char>(b.data[i]);
    return (high & 0x8080808080808080ull) == 0;
}

void setAscii(QString &text, const char *p, size_t n, bool withCr)
{
    text.resize(static_cast<qsizetype>(n + (withCr ? 1 : 0)));
    QChar *out = text.data();
    for (size_t i = 0; i < n; ++i)
        out[i] = QChar(static_cast<ushort>(static_cast<unsigned char>(p[i])));
    if (withCr)
        out[n] = QChar('\r');
}

} // namespace

void ReplayRowLines(const TextGrid &sheet, int row, ReplayedRow &r)
{
    ReplayRecordLines(sheet.RecordOf(row), sheet.ColCount(), r);
}

void ReplayRecordLines(const char *record, int cols, ReplayedRow &r)
{
    // Index 0 stays null so that a column number picks its line directly; the lines start blank
    // and the time empty, so absent cells read as 13 blanks.
    QString *lines[] = {nullptr, &r.main, &r.sub1, &r.sub2, &r.sub3};
    for (int c = 1; c <= 4; ++c)
        setBlankLine(*lines[c]);
    r.time.resize(0);
    TextGrid::ForEachRecordCell(record, cols, [&](int col, TextGrid::Bytes b) {
        if (col >= 1 && col <= 4) {
            if (b.size < 12)
                return; // fewer than 12 characters whatever their encoding
            QString &line = *lines[col];
            // Example: an ASCII cell of 20 bytes gives 21 characters with the carriage return,
            // while one of 300 bytes is cut to 255 characters with no carriage return.
            if (isAscii(b)) {
                // At most 255 characters, the carriage return counted.
                setAscii(line, b.data, std::min<size_t>(b.size, 255), b.size < 255);
            } else {
                // Decoded UTF-8 may have fewer characters than bytes, so the length is checked
                // again: under 12 characters blanks the line, and 255 or more loses the carriage
                // return to the cut.
                line = QString::fromUtf8(b.data, static_cast<qsizetype>(b.size)) + QChar('\r');
                if (line.size() < 13)
                    setBlankLine(line);
                else if (line.size() > 255)
                    line.truncate(255);
            }
        } else if (col == 5) {
            if (isAscii(b))
                setAscii(r.time, b.data, b.size, false);
            else
                r.time = QString::fromUtf8(b.data, static_cast<qsizetype>(b.size));
        }
    });
}

ReplayedRow ReplayRowLines(const TextGrid &sheet, int row)
{
    ReplayedRow r;
    ReplayRowLines(sheet, row, r);
    return r;
}

void JudgeRecord(const char *record, int cols, JudgedRow &r)
{
    ReplayRecordLines(record, cols, r.lines);
    const QString *lines[] = {&r.lines.main, &r.lines.sub1, &r.lines.sub2, &r.lines.sub3};
    for (int c = 0; c < 4; ++c)
        r.judged[c] = JudgeValue(FieldOf(*lines[c]));
}

void JudgeRecordBytes(const char *record, int cols, RowBytes &r)
{
    // Keeps the first seven bytes in memory of a loaded word: its low bytes on little-endian
    // machines and its high ones on big-endian.
    constexpr uint64_t kFirstSevenBytes =
        std::endian::native == std::endian::little ? 0x00FFFFFFFFFFFFFFull : 0xFFFFFFFFFFFFFF00ull;
    // Its 14 bytes cover the 8-byte read at offset 2 below, as do real cells, which are only taken
    // at 12 bytes or more.
    static const char blank[] = "             ";
    for (GridCell &c : r.line)
        c = {blank, 13};
    r.time = {nullptr, 0};
    r.plain = true;
    TextGrid::ForEachRecordCell(record, std::min(cols, 6), [&](int col, TextGrid::Bytes b) {
        if (col >= 1 && col <= 4) {
            if (b.size < 12)
                return;
            r.line[col - 1] = b;
            r.plain = r.plain && b.size < 255 && isAscii(b);
        } else if (col == 5) {
            r.time = b;
        }
    });
    for (int c = 0; c < 4; ++c) {
        // Every line has at least 12 bytes: its value field is bytes 2 to 8, read as one word (a
        // 7-byte copy into a word would stall on the store).
        uint64_t word;
        std::memcpy(&word, r.line[c].data + 2, 8);
        const uint64_t field = word & kFirstSevenBytes;
        // judgedField stays in r across calls, so reusing one RowBytes for consecutive rows skips
        // judging a field whose seven bytes repeat.
        if (r.judgedValid[c] && r.judgedField[c] == field)
            continue;
        JudgeLatin1Value(r.line[c].data + 2, 7, r.judged[c]);
        r.judgedField[c] = field;
        r.judgedValid[c] = true;
    }
}

QString LineField(const GridCell &line) { return QString::fromLatin1(line.data + 2, 7); }

int ExtremesMoved(const ChannelExtremes &x, const ValueJudge &v)
{
    switch (v.cls) {
    case vcNegOverload:
        return emMin | (x.max.blank ? emMax : emNone);
    case vcOverload:
        return emMax | (x.min.blank ? emMin : emNone);
    case vcNumber:
        // Example: with both ends blank, a first number returns emMin | emMax, which is 3, and a
        // later number between them returns emNone. An overload moves its own end, and also the
        // other end while that one is blank.
        return (x.min.blank || ValueLess(v, x.min) ? emMin : emNone) |
               (x.max.blank || ValueGreater(v, x.max) ? emMax : emNone);
    default:
        return emNone;
    }
}

void MoveExtremes(ChannelExtremes &x, int moved, const ValueJudge &v, QStringView field, const QString &stamp)
{
    if (moved & emMin) {
        x.minTime = stamp;
        x.minValue = TrimControls(field).toString();
        x.min = v;
    }
    if (moved & emMax) {
        x.maxTime = stamp;
        x.maxValue = TrimControls(field).toString();
        x.max = v;
    }
}

void WriteChannelSummary(TextGrid &g, int col, const ChannelExtremes &x, int moved)
{
    if (moved & emMin) {
        g.SetCell(col, srMinTime, x.minTime);
        g.SetCell(col, srMinValue, x.minValue);
    }
    if (moved & emMax) {
        g.SetCell(col, srMaxTime, x.maxTime);
        g.SetCell(col, srMaxValue, x.maxValue);
    }
}

void FillConfigGrid(TextGrid &c, const TSettings &s)
{
    // Only the first four rows given are copied.
    const auto rows = ConfigRows(s);
    for (int r = 0; r < 4; ++r)
        c.SetRow(r, rows[static_cast<size_t>(r)]);
}

} // namespace Zentrix
