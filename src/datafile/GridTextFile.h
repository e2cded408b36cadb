#pragma once

#include <QSaveFile>
#include <QString>
#include <exception>
#include <functional>
#include <climits>

namespace Zentrix {

class TextGrid;
struct TSettings;

// The grid text form: one line per row, every cell followed by ",", lines ended by CR LF.
// A cell holding a comma or a line break (or starting with a quote) is written between quotes,
// with its quotes doubled, so that it reads back as one cell; other cells are written as they are.
QByteArray GridText(const TextGrid &grid);
// The same text into an open file, a piece at a time; progress(rowsWritten) answers false to stop.
// False when stopped or when a write fell short.
bool WriteGridText(const TextGrid &grid, QSaveFile &file, const std::function<bool(int)> &progress = {});
// The widest and longest grid text a kind of file may hold.
struct GridLimits
{
    int columns = INT_MAX;
    int rows = INT_MAX;
};
// The data sheet has six columns and reads a seventh; the companion is four rows of six cells.
// Anything larger is not one of our files, and opening it must not turn a few kilobytes into a
// grid that the next save writes as megabytes.
inline constexpr GridLimits kDataFileLimits{7, INT_MAX};
inline constexpr GridLimits kCompanionLimits{6, 4};

// The operator cancelled a long read; what was being read into is to be thrown away.
class ReadCancelled : public std::exception
{
public:
    const char *what() const noexcept override { return "cancelled"; }
};
// Told how far a long read has come (0 to 1); false cancels it by ReadCancelled.
using ReadProgress = std::function<bool(double)>;
// Told of each row of a read as soon as it is stored.
using RowStored = std::function<void(int row)>;

// Reads the text into the grid from cell (0, 0); the grid grows to hold it, never shrinks.
// False when the text has more lines or cells in a line than allowed: the grid then holds the
// lines before, never more than the limits, so a caller that keeps its grid reads into a scratch one.
bool ParseGridText(TextGrid &grid, const QByteArray &text, GridLimits limits = {}, const ReadProgress &progress = {},
                   const RowStored &stored = {});

// Write and read whole files. SaveGridText replaces the file only once it is fully written.
// Errors: "Cannot create file <name>", "Cannot open file <name>".
void SaveGridText(const TextGrid &grid, const QString &fileName);
// Opens the file aside and writes all of the bytes, or throws "Cannot create file <name>"; a write
// that falls short (a full disk) is an error, not a shorter file.
void WriteWhole(QSaveFile &file, const QByteArray &bytes);
// Also throws "Cannot open file <name>: it is not a data file" for binary text or text beyond
// the limits. The file is read a piece at a time, never whole; the grid is a scratch one when
// a refused or cancelled file must leave the caller's as it was.
void LoadGridText(TextGrid &grid, const QString &fileName, GridLimits limits = {}, const ReadProgress &progress = {},
                  const RowStored &stored = {});
// The same for text already read, named by the file it came from.
void LoadGridBytes(TextGrid &grid, const QByteArray &text, const QString &fileName, GridLimits limits = {},
                   const ReadProgress &progress = {}, const RowStored &stored = {});

// The companion grid into settings; throws "'<text>' is not a valid integer value" for an
// integer cell that is not one, leaving s unchanged.
void ApplyConfigGrid(const TextGrid &config, TSettings &s);

} // namespace Zentrix
