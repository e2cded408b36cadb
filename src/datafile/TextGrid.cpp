/*
 * Stores each row as one packed record of variable-length sizes and UTF-8 bytes, appended to large
 * char chunks, and serves the rows as a Qt table model. Every write goes through storeRecord,
 * which marks the old record dead, drops trailing empty cells and calls writeRecord. writeRecord
 * first tries writeAgainstBase, which stores cells equal to the last whole record as single zero
 * bytes; failing that it writes a whole record, which becomes the new base. Live and used byte
 * counts are tracked, and compactIfWasteful rewrites every row into fresh chunks once dead bytes
 * dominate. Edits emit dataChanged for model rows and headerDataChanged for fixed rows.
 */
#include "datafile/TextGrid.h"

#include <QMetaMethod>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include <QColor>

namespace Zentrix {

namespace {

// Bytes putSize needs for n: one per started group of 7 bits, so 127 takes 1, 128 and 300 take 2,
// and zero still takes 1.
size_t sizeLength(size_t n)
{
    size_t bytes = 1;
    for (; n >= 0x80; n >>= 7)
        ++bytes;
    return bytes;
}

// Writes n low 7 bits first, with the top bit set on every byte but the last, so 300 becomes 0xAC
// 0x02; out is left past the bytes written.
void putSize(char *&out, size_t n)
{
    while (n >= 0x80) {
        *out++ = static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    *out++ = static_cast<char>(n);
}

// Length in bytes of a stored record, walked as ForEachRecordCell reads it but without visiting
// the base; SetRowCount and storeRecord subtract it from m_liveBytes when a record dies.
size_t recordSize(const char *p)
{
    const char *start = p;
    const size_t head = TextGrid::GetSize(p);
    // Odd head: a record written against a base, where each cell mark is 0 (no bytes of its own)
    // or its size plus one.
    if (head & 1) {
        TextGrid::GetSize(p); // how far back its base starts
        for (size_t c = 0; c < (head >> 1); ++c) {
            const size_t mark = TextGrid::GetSize(p);
            p += mark ? mark - 1 : 0;
        }
    } else {
        // Even head: a whole record, where each cell is its size followed by that many bytes.
        for (size_t c = 0; c < (head >> 1); ++c)
            p += TextGrid::GetSize(p);
    }
    return static_cast<size_t>(p - start);
}

} // namespace

TextGrid::TextGrid(int colCount, int rowCount, int fixedCols, int fixedRows, QObject *parent)
    : QAbstractTableModel(parent), m_colCount(colCount), m_fixedCols(fixedCols), m_fixedRows(fixedRows),
      m_colWidths(static_cast<size_t>(colCount), 64), m_rows(static_cast<size_t>(rowCount), kEmptyRow)
{
}

// Records are not rewritten: reads simply stop at the new column count. Added columns get width
// 64.
void TextGrid::SetColCount(int n)
{
    if (n == m_colCount || n < 0)
        return;
    beginResetModel();
    m_colCount = n;
    m_colWidths.resize(static_cast<size_t>(n), 64);
    endResetModel();
}

void TextGrid::SetRowCount(int n)
{
    n = std::max(n, 0);
    const int old = RowCount();
    if (n == old)
        return;
    // Model rows exist only below the fixed rows.
    const int oldModel = std::max(old - m_fixedRows, 0);
    const int newModel = std::max(n - m_fixedRows, 0);
    // Example: with two fixed rows, growing from 1 to 5 rows announces model rows 0 to 2 only, and
    // growth that stays within the fixed rows announces nothing.
    if (n > old) {
        if (newModel > oldModel)
            beginInsertRows(QModelIndex(), oldModel, newModel - 1);
        m_rows.resize(static_cast<size_t>(n), kEmptyRow);
        if (newModel > oldModel)
            endInsertRows();
    } else {
        if (newModel < oldModel)
            beginRemoveRows(QModelIndex(), newModel, oldModel - 1);
        // Dropped records become dead bytes before the rows go, so m_liveBytes keeps matching the
        // rows that remain.
        for (int r = n; r < old; ++r) {
            const uint64_t ref = m_rows[static_cast<size_t>(r)];
            if (ref != kEmptyRow)
                m_liveBytes -= recordSize(recordAt(ref));
        }
        m_rows.resize(static_cast<size_t>(n));
        // With no live record left, all chunks are freed at once instead of waiting for
        // compaction, and the base, which pointed into them, is forgotten.
        if (m_liveBytes == 0) {
            m_chunks.clear();
            forgetBase();
            m_usedBytes = 0;
        }
        if (newModel < oldModel)
            endRemoveRows();
        // Keeps the current row inside the grid; with no rows left it becomes -1.
        if (m_currentRow >= n)
            m_currentRow = n - 1;
        compactIfWasteful();
    }
}

std::vector<QByteArray> TextGrid::decodeRow(int row) const
{
    // Owned copies, one per column and empty past the last stored cell, so a caller can change
    // cells and store the row again whatever storeRecord then does to the chunks.
    std::vector<QByteArray> cells(static_cast<size_t>(m_colCount));
    ForEachCellBytes(row, [&](int c, Bytes b) { cells[static_cast<size_t>(c)] = QByteArray(b.data, static_cast<qsizetype>(b.size)); });
    return cells;
}

void TextGrid::storeRow(int row, const std::vector<QByteArray> &cells)
{
    // Views into the copies, which live in cells for the whole call.
    std::vector<Bytes> bytes;
    bytes.reserve(cells.size());
    for (const QByteArray &c : cells)
        bytes.push_back({c.constData(), static_cast<size_t>(c.size())});
    storeRecord(row, bytes.data(), static_cast<int>(bytes.size()));
}

void TextGrid::storeRecord(int row, const Bytes *cells, int count)
{
    // The old record stays in its chunk as dead bytes; only the live count drops.
    uint64_t &ref = m_rows[static_cast<size_t>(row)];
    if (ref != kEmptyRow) {
        m_liveBytes -= recordSize(recordAt(ref));
        ref = kEmptyRow;
    }
    int used = count;
    // Trailing empty cells are not stored, so a row of only empty cells stays kEmptyRow and
    // RowEmpty holds for it.
    while (used > 0 && cells[used - 1].size == 0)
        --used;
    if (used == 0)
        return;
    ref = writeRecord(cells, used);
    compactIfWasteful();
}

uint64_t TextGrid::writeRecord(const Bytes *cells, int used)
{
    // Size of the whole form: the head (count times two) plus each cell's size and bytes. Cells
    // "V" and "12.5" take 1 + 2 + 5 = 8 bytes.
    size_t size = sizeLength(static_cast<size_t>(used) << 1);
    for (int c = 0; c < used; ++c)
        size += sizeLength(cells[c].size) + cells[c].size;
    uint64_t ref = 0;
    // A record written against the base leaves the base unchanged, so a run of similar rows keeps
    // comparing with the same whole record.
    if (writeAgainstBase(cells, used, size, ref))
        return ref;
    // A whole record, written straight into the chunk: the count and each cell's size and bytes.
    char *p = nullptr;
    ref = appendRecord(size, &p);
    char *const start = p;
    putSize(p, static_cast<size_t>(used) << 1);
    // Cells read from one line lie one comma apart: with sizes of one byte each, the record is
    // the line with each comma turned into the next cell's size, copied in one go.
    bool line = true;
    for (int c = 0; c < used && line; ++c)
        line = cells[c].size < 0x80 && (c == 0 || cells[c].data == cells[c - 1].data + cells[c - 1].size + 1);
    // The single copy starts at the first cell's data, so a first cell with null data takes the
    // cell-by-cell form.
    if (line && cells[0].data) {
        // The span holds every cell plus the used - 1 separators; together with the leading size
        // byte this is exactly size minus the head.
        const size_t span = static_cast<size_t>(cells[used - 1].data + cells[used - 1].size - cells[0].data);
        *p++ = static_cast<char>(cells[0].size);
        // Example: from the line "a,bc" the record body becomes 0x01 'a' 0x02 'b' 'c', with the
        // comma overwritten by the next cell's size.
        std::memcpy(p, cells[0].data, span);
        for (int c = 1; c < used; ++c)
            p[cells[c].data - 1 - cells[0].data] = static_cast<char>(cells[c].size);
    } else {
        for (int c = 0; c < used; ++c) {
            putSize(p, cells[c].size);
            if (cells[c].size)
                std::memcpy(p, cells[c].data, cells[c].size);
            p += cells[c].size;
        }
    }
    // The rows after it are written against this one.
    m_baseOffset = static_cast<size_t>(ref & 0xFFFFFFFFu);
    m_baseCells.clear();
    ForEachRecordCell(start, used, [&](int, Bytes b) { m_baseCells.push_back(b); });
    return ref;
}

bool TextGrid::writeAgainstBase(const Bytes *cells, int used, size_t wholeSize, uint64_t &ref)
{
    // The base is always in the last chunk: a new chunk starts with a whole record.
    if (m_baseCells.empty())
        return false;
    // back is the new record's offset minus the base's: the record will start at the chunk's
    // current end, because the capacity check below keeps it in this chunk.
    Chunk &chunk = m_chunks.back();
    const size_t back = chunk.size() - m_baseOffset;
    // A base this far back or further is not used; the row is written whole instead and becomes a
    // nearer base.
    if (back >= kBaseReach)
        return false;
    // Only the first 64 cells can match, one bit each in same. A matching cell must also be
    // non-empty, since an empty cell costs one byte either way.
    const int compared = std::min({used, static_cast<int>(m_baseCells.size()), 64});
    uint64_t same = 0;
    size_t size = sizeLength((static_cast<size_t>(used) << 1) | 1) + sizeLength(back);
    for (int c = 0; c < used; ++c) {
        const Bytes &b = cells[c];
        if (c < compared && b.size && b.size == m_baseCells[static_cast<size_t>(c)].size &&
            std::memcmp(b.data, m_baseCells[static_cast<size_t>(c)].data, b.size) == 0) {
            same |= uint64_t{1} << c;
            size += 1;
        } else {
            size += sizeLength(b.size + 1) + b.size;
        }
    }
    // Worth it only when it saves a good part; otherwise the row is written whole and becomes the
    // base of the next ones.
    if (size * 4 > wholeSize * 3 || chunk.size() + size > chunk.capacity())
        return false;
    // Example: a whole size of 40 accepts a delta of up to 30 bytes (30 * 4 = 40 * 3), while 31 is
    // written whole. The capacity check keeps the record in the base's chunk, so back stays
    // correct.
    char *p = nullptr;
    ref = appendRecord(size, &p);
    putSize(p, (static_cast<size_t>(used) << 1) | 1);
    putSize(p, back);
    // A matched cell is a single 0. Any other cell stores its size plus one, so an empty cell
    // becomes 1 and is never read as the base's cell.
    for (int c = 0; c < used; ++c) {
        if (same & (uint64_t{1} << c)) {
            *p++ = 0;
            continue;
        }
        putSize(p, cells[c].size + 1);
        if (cells[c].size)
            std::memcpy(p, cells[c].data, cells[c].size);
        p += cells[c].size;
    }
    return true;
}

uint64_t TextGrid::appendRecord(size_t size, char **place)
{
    // Records never straddle chunks; a record larger than a chunk gets a chunk of its own.
    if (m_chunks.empty() || m_chunks.back().size() + size > m_chunks.back().capacity()) {
        m_chunks.emplace_back();
        // The first two chunks reserve 1 MiB and later ones 2 MiB, or the record's size when it is
        // larger. A new chunk drops the base, whose offset and pointers belong to the previous
        // chunk.
        m_chunks.back().reserve(std::max(m_chunks.size() > 2 ? kBigChunkBytes : kChunkBytes, size));
        forgetBase();
    }
    Chunk &chunk = m_chunks.back();
    // The chunk index goes in the high 32 bits and the offset in the low 32, as recordAt unpacks
    // them.
    const uint64_t ref = (static_cast<uint64_t>(m_chunks.size() - 1) << 32) | chunk.size();
    // The resize stays within the reserved capacity, so the chunk's data does not move and earlier
    // pointers into it stay valid.
    chunk.resize(chunk.size() + size);
    *place = chunk.data() + chunk.size() - size;
    // A new record counts as both live and used; it stops being live only when its row is
    // rewritten or dropped.
    m_liveBytes += size;
    m_usedBytes += size;
    return ref;
}

void TextGrid::compactIfWasteful()
{
    // Rewritten and cleared rows leave dead records behind; rebuild once they outweigh the live ones.
    if (m_usedBytes < 2 * kChunkBytes || m_usedBytes < 2 * m_liveBytes)
        return;
    // Example: 3 MiB used with 1.4 MiB live is rebuilt (3 >= 2.8), while below 2 MiB used nothing
    // happens however much is dead. The old chunks are set aside in old, so each record and any
    // base it refers to can still be read while rows are rewritten, in order, into new chunks.
    std::vector<Chunk> old;
    old.swap(m_chunks);
    forgetBase();
    m_liveBytes = 0;
    m_usedBytes = 0;
    std::vector<Bytes> cells;
    for (uint64_t &ref : m_rows) {
        if (ref == kEmptyRow)
            continue;
        cells.clear();
        // INT_MAX reads every stored cell and resolves cells taken from a base. Cells of a whole
        // record read back this way lie one size byte apart, so when each is under 128 bytes they
        // take writeRecord's one-copy path.
        ForEachRecordCell(old[ref >> 32].data() + (ref & 0xFFFFFFFFu), INT_MAX, [&](int, Bytes b) { cells.push_back(b); });
        ref = writeRecord(cells.data(), static_cast<int>(cells.size()));
    }
}

// Decodes only up to column col. The result is empty for a column out of range, an empty row, or a
// cell past the last stored one.
QString TextGrid::Cell(int col, int row) const
{
    QString out;
    if (col >= 0 && col < m_colCount)
        ForEachRecordCell(RecordOf(row), col + 1, [&](int c, Bytes b) {
            if (c == col)
                out = QString::fromUtf8(b.data, static_cast<qsizetype>(b.size));
        });
    return out;
}

QStringList TextGrid::Row(int row) const
{
    QStringList out;
    // One entry per column, trailing empty cells included.
    for (const QByteArray &c : decodeRow(row))
        out << QString::fromUtf8(c);
    return out;
}

void TextGrid::SetCell(int col, int row, const QString &text)
{
    if (col < 0 || col >= m_colCount || row < 0 || row >= RowCount())
        return;
    // Changing one cell stores the whole row again as a new record, and the old record becomes
    // dead bytes.
    std::vector<QByteArray> cells = decodeRow(row);
    cells[static_cast<size_t>(col)] = text.toUtf8();
    storeRow(row, cells);
    notifyRowChanged(row);
}

void TextGrid::SetRow(int row, const QStringList &texts)
{
    if (row < 0 || row >= RowCount())
        return;
    // Texts past the column count are ignored, and missing ones are stored empty.
    storeTexts(row, texts);
    notifyRowChanged(row);
}

void TextGrid::AppendRow(const QStringList &texts)
{
    const int row = RowCount();
    // A fixed row is not a model row, so it is announced as a header change instead.
    const bool model = row >= m_fixedRows;
    // Stored before it is announced: whoever learns of the row reads it whole.
    if (model)
        beginInsertRows(QModelIndex(), row - m_fixedRows, row - m_fixedRows);
    m_rows.push_back(kEmptyRow);
    storeTexts(row, texts);
    if (model)
        endInsertRows();
    else
        notifyRowChanged(row);
}

void TextGrid::storeTexts(int row, const QStringList &texts)
{
    // All the cells' bytes in one buffer, then the cells pointing into it.
    QByteArray all;
    // The reservation comes from UTF-16 lengths; non-ASCII text can need more, and append then
    // grows the buffer.
    qsizetype chars = 0;
    for (int c = 0; c < m_colCount && c < texts.size(); ++c)
        chars += texts[c].size();
    all.reserve(chars);
    std::vector<qsizetype> ends(static_cast<size_t>(m_colCount), 0);
    for (int c = 0; c < m_colCount; ++c) {
        if (c < texts.size())
            WithUtf8(texts[c], [&](const char *data, size_t size) { all.append(data, static_cast<qsizetype>(size)); });
        // ends holds each cell's end offset in all. Pointers are taken only after the last append,
        // when all can no longer move.
        ends[static_cast<size_t>(c)] = all.size();
    }
    std::vector<Bytes> cells(static_cast<size_t>(m_colCount));
    for (size_t c = 0, start = 0; c < cells.size(); start = static_cast<size_t>(ends[c]), ++c)
        cells[c] = {all.constData() + start, static_cast<size_t>(ends[c]) - start};
    storeRecord(row, cells.data(), m_colCount);
}

void TextGrid::SetRowBytes(int row, const Bytes *cells, int count, bool notify)
{
    if (row < 0 || row >= RowCount())
        return;
    // Cells past the column count are dropped.
    storeRecord(row, cells, std::min(count, m_colCount));
    if (notify)
        notifyRowChanged(row);
}

void TextGrid::ClearRow(int row)
{
    // An already empty row is left alone and emits no change.
    if (row < 0 || row >= RowCount() || m_rows[static_cast<size_t>(row)] == kEmptyRow)
        return;
    storeRow(row, {});
    notifyRowChanged(row);
}

bool TextGrid::Watched() const
{
    // Looked up once; isSignalConnected then tells whether any receiver is connected to
    // dataChanged.
    static const QMetaMethod changed = QMetaMethod::fromSignal(&QAbstractItemModel::dataChanged);
    return isSignalConnected(changed);
}

void TextGrid::notifyRowChanged(int row)
{
    // Fixed rows feed the headers, so a change to one refreshes every horizontal header; std::max
    // keeps the range valid when there are no columns.
    if (row < m_fixedRows) {
        emit headerDataChanged(Qt::Horizontal, 0, std::max(m_colCount - 1, 0));
        return;
    }
    const int r = row - m_fixedRows;
    emit dataChanged(index(r, 0), index(r, std::max(m_colCount - 1, 0)), {Qt::DisplayRole});
}

void TextGrid::SetCurrentRow(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    // Emits even when the row is already current.
    m_currentRow = row;
    emit currentRowChanged(row);
}

int TextGrid::ColWidth(int col) const
{
    return (col >= 0 && col < m_colCount) ? m_colWidths[static_cast<size_t>(col)] : 0;
}

void TextGrid::SetColWidth(int col, int width)
{
    if (col < 0 || col >= m_colCount)
        return;
    m_colWidths[static_cast<size_t>(col)] = width;
    emit columnWidthsChanged();
}

void TextGrid::SwapContent(TextGrid &other)
{
    beginResetModel();
    other.beginResetModel();
    std::swap(m_colCount, other.m_colCount);
    std::swap(m_rows, other.m_rows);
    std::swap(m_chunks, other.m_chunks);
    std::swap(m_liveBytes, other.m_liveBytes);
    std::swap(m_usedBytes, other.m_usedBytes);
    std::swap(m_baseOffset, other.m_baseOffset);
    std::swap(m_baseCells, other.m_baseCells);
    // Widths stay with each grid and are cut, or padded with 64, to the new column count. Fixed
    // rows and columns are not exchanged.
    m_colWidths.resize(static_cast<size_t>(m_colCount), 64);
    other.m_colWidths.resize(static_cast<size_t>(other.m_colCount), 64);
    // Current rows are clamped to the new row counts and become -1 when a grid is now empty.
    m_currentRow = std::min(m_currentRow, RowCount() - 1);
    other.m_currentRow = std::min(other.m_currentRow, other.RowCount() - 1);
    other.endResetModel();
    endResetModel();
}

size_t TextGrid::StorageBytes() const
{
    // Counts capacities, reserved space included, not only the bytes in use.
    size_t n = m_rows.capacity() * sizeof(uint64_t);
    for (const auto &c : m_chunks)
        n += c.capacity();
    return n;
}

int TextGrid::rowCount(const QModelIndex &parent) const
{
    // Model rows are the grid rows below the fixed ones.
    return parent.isValid() ? 0 : std::max(RowCount() - m_fixedRows, 0);
}

int TextGrid::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_colCount; }

QVariant TextGrid::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // A cell shows its start only: laying out megabytes of text for one cell would stall the view.
        QString text = Cell(index.column(), index.row() + m_fixedRows);
        if (text.size() > 1000)
            text.truncate(1000);
        return text;
    }
    case Qt::TextAlignmentRole:
        return m_centered ? QVariant(Qt::AlignCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return m_textColor.isValid() ? QVariant(m_textColor) : QVariant();
    case Qt::BackgroundRole:
        // Fixed columns look like headings, as in the grid this stands in for.
        return index.column() < m_fixedCols ? QVariant(QColor(236, 233, 216)) : QVariant(QColor(Qt::white));
    default:
        return {};
    }
}

QVariant TextGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Column headings come from grid row 0 only, and only when the grid has fixed rows.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && m_fixedRows > 0)
        return Cell(section, 0);
    if (orientation == Qt::Horizontal && role == Qt::ForegroundRole && m_textColor.isValid())
        return m_textColor;
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace Zentrix
