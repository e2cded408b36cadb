#pragma once

#include "datafile/GridLine.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace Zentrix {

// A grid of texts addressed by (column, row), with fixed heading rows and columns and a
// current row. Rows are kept as packed records (one run of bytes per row), so a million
// sample rows cost little more than their own text. It is also the table model of its view:
// model row r is grid row r + FixedRows; the fixed rows are the view's column headings.
class TextGrid : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit TextGrid(int colCount, int rowCount, int fixedCols, int fixedRows, QObject *parent = nullptr);

    int ColCount() const { return m_colCount; }
    int RowCount() const { return static_cast<int>(m_rows.size()); }
    int FixedCols() const { return m_fixedCols; }
    int FixedRows() const { return m_fixedRows; }
    void SetColCount(int n);
    // Growing adds empty rows; shrinking drops the rows at the end.
    void SetRowCount(int n);

    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString &text);
    // Every cell of a row at once; cheaper than cell by cell.
    void SetRow(int row, const QStringList &cells);
    // A row added at the end with these cells.
    void AppendRow(const QStringList &cells);
    QStringList Row(int row) const;
    void ClearRow(int row);

    int CurrentRow() const { return m_currentRow; }
    void SetCurrentRow(int row);

    int ColWidth(int col) const;
    void SetColWidth(int col, int width);

    // Raw UTF-8 cells of one row, for the file reader: sets the row to exactly these cells.
    using Bytes = GridCell;
    // notify false when nothing watches the grid's changes (see Watched): a read aside of millions
    // of rows skips them.
    void SetRowBytes(int row, const Bytes *cells, int count, bool notify = true);
    // Whether a view or anything else watches the cells' changes.
    bool Watched() const;
    bool RowEmpty(int row) const { return row < 0 || row >= RowCount() || m_rows[static_cast<size_t>(row)] == kEmptyRow; }
    // Calls f(cellIndex, bytes) for the stored cells of a row, in order; for the file writer.
    template <class F> void ForEachCellBytes(int row, F f) const;
    // A row's stored record, nullptr when it is empty. It stays where it is while rows are only
    // added, so a record handed to another thread stays readable while the grid grows.
    const char *RecordOf(int row) const
    {
        return RowEmpty(row) ? nullptr : recordAt(m_rows[static_cast<size_t>(row)]);
    }
    // Calls f(cellIndex, bytes) for the first cells of a record (none for nullptr), at most maxCells.
    template <class F> static void ForEachRecordCell(const char *record, int maxCells, F f);

    // Takes over the other grid's rows and columns (the other gets this grid's); widths and look stay.
    void SwapContent(TextGrid &other);

    // A record's sizes are written 7 bits a byte, low bits first.
    static size_t GetSize(const char *&p)
    {
        size_t n = 0;
        int shift = 0;
        for (;;) {
            const auto b = static_cast<unsigned char>(*p++);
            n |= static_cast<size_t>(b & 0x7F) << shift;
            if (!(b & 0x80))
                return n;
            shift += 7;
        }
    }
    // Bytes held for the rows' texts and their index; for the benchmark.
    size_t StorageBytes() const;

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Look of the cells in the view.
    void SetTextColor(const QColor &c) { m_textColor = c; }
    void SetCentered(bool on) { m_centered = on; }

signals:
    void currentRowChanged(int row);
    void columnWidthsChanged();

private:
    static constexpr uint64_t kEmptyRow = UINT64_MAX;
    static constexpr size_t kChunkBytes = 1u << 20;
    // The size of a chunk once a grid holds a few.
    static constexpr size_t kBigChunkBytes = 2u << 20;

    // Makes room for a record of this size in the chunks, answers where it starts and tells where
    // to write it in *place.
    uint64_t appendRecord(size_t size, char **place);
    // Writes these cells (the last one not empty) as a new record and answers where it starts.
    uint64_t writeRecord(const Bytes *cells, int used);
    // Writes them against the base record when that saves enough; false when it does not.
    bool writeAgainstBase(const Bytes *cells, int used, size_t wholeSize, uint64_t &ref);
    void forgetBase() { m_baseCells.clear(); }
    std::vector<QByteArray> decodeRow(int row) const;
    void storeRow(int row, const std::vector<QByteArray> &cells);
    void storeTexts(int row, const QStringList &texts);
    // Replaces a row's record by these cells (trailing empty ones left out).
    void storeRecord(int row, const Bytes *cells, int count);
    const char *recordAt(uint64_t ref) const { return m_chunks[ref >> 32].data() + (ref & 0xFFFFFFFFu); }
    void compactIfWasteful();
    void notifyRowChanged(int row);

    int m_colCount;
    int m_fixedCols;
    int m_fixedRows;
    int m_currentRow = -1;
    std::vector<int> m_colWidths;
    QColor m_textColor;
    bool m_centered = false;

    // Record of row r: where it starts in the chunks (chunk << 32 | offset), or kEmptyRow.
    // A whole record is its cell count times two, then each cell: a variable-length size followed
    // by UTF-8 bytes. Rows of a log repeat most cells of the row before (the units, a sub display,
    // the time), so a record may instead be written against an earlier whole record of its chunk,
    // its base: count times two plus one, how far back the base starts, then each cell either 0
    // (the base's cell) or its size plus one followed by its bytes.
    std::vector<uint64_t> m_rows;
    // Bases lie at most this far back, so that the distance takes two bytes and the base is near.
    static constexpr size_t kBaseReach = 1u << 14;
    using Chunk = std::vector<char>;
    std::vector<Chunk> m_chunks;
    size_t m_liveBytes = 0;
    size_t m_usedBytes = 0;
    // The newest whole record of the last chunk, and its cells; none when m_baseCells is empty.
    size_t m_baseOffset = 0;
    std::vector<Bytes> m_baseCells;
};

template <class F> void TextGrid::ForEachCellBytes(int row, F f) const
{
    ForEachRecordCell(RecordOf(row), m_colCount, f);
}

template <class F> void TextGrid::ForEachRecordCell(const char *record, int maxCells, F f)
{
    if (!record)
        return;
    const char *p = record;
    const size_t head = GetSize(p);
    const size_t stored = head >> 1;
    if (!(head & 1)) {
        for (size_t c = 0; c < stored && static_cast<int>(c) < maxCells; ++c) {
            const size_t len = GetSize(p);
            f(static_cast<int>(c), Bytes{p, len});
            p += len;
        }
        return;
    }
    const char *base = record - GetSize(p);
    const size_t baseStored = GetSize(base) >> 1;
    for (size_t c = 0; c < stored && static_cast<int>(c) < maxCells; ++c) {
        Bytes inBase{nullptr, 0};
        if (c < baseStored) {
            const size_t len = GetSize(base);
            inBase = Bytes{base, len};
            base += len;
        }
        const size_t mark = GetSize(p);
        if (mark == 0) {
            f(static_cast<int>(c), inBase);
        } else {
            f(static_cast<int>(c), Bytes{p, mark - 1});
            p += mark - 1;
        }
    }
}

} // namespace Zentrix
