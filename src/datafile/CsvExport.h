#pragma once

#include <QDateTime>
#include <QFile>
#include <array>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace Zentrix {

class TextGrid;

// A time the run waited for its meter and then went on: when the wait ended and how long it was.
struct RunGap
{
    QDateTime end;
    double seconds = 0;
};

// Where the dates of a run's rows come from: the time of day of each row is all a data file keeps.
struct RunDating
{
    QDateTime start;        // the run's start; the first row's date follows from it
    bool estimated = false; // taken from the file's modification time, not known
    // The run's outages, from its events file; none when it has no events file.
    std::optional<QList<RunGap>> gaps = std::nullopt;
};

// The start of a journal's run, from its name (yyyy-MM-dd_HHmmss); nothing for another name.
std::optional<QDateTime> JournalStart(const QString &dataFile);

// Every data row of a sheet, in order, each as its six cells; the visitor answers false to stop.
using RowVisitor = std::function<bool(const QStringList &cells)>;
using RowSource = std::function<void(const RowVisitor &)>;

// The dates of a file that is no journal: its rows end at its modification time, and each time the
// time of day goes back, a day has passed.
RunDating EstimateDating(const RowSource &rows, const QDateTime &modified);
// The outages a run's events file beside dataFile tells of that the run went on after, in the order
// they ended; lines that cannot be read are passed over. Nothing when there is no events file.
std::optional<QList<RunGap>> ReadRunGaps(const QString &dataFile);
// The dates of the rows of a data file: a journal's name gives its start; else runStart, when valid
// (the caller's own run, whose rows these are); else they are estimated from the file's age, or
// from now for a file that is not there. The gaps come from the file's events file.
RunDating DateRows(const RowSource &rows, const QString &dataFile, const QDateTime &runStart = {});

// The rows as CSV (RFC 4180, UTF-8, CR LF): sample number, ISO 8601 date and time with its offset,
// and per channel the function code, the value as a plain number with "." (empty for overloads and
// blanks), the overload mark ("OL" or "-OL") and the unit; then whether the dates are estimated;
// then, with gaps known, gap_before_s: on the first row after an outage, its length in seconds.
// Written aside and put in place at the end. progress(rowsDone) answers false to cancel: the file
// is then left as it was and false is answered. Throws AppError when the file cannot be written.
// fullFile: the run's full-numbers file (RunFullPath); where it has a row's numbers, in the rows'
// order, the value columns carry every digit of them instead of the line's.
bool ExportCsv(const RowSource &rows, const RunDating &dating, const QString &outFile,
               const std::function<bool(qint64)> &progress = {}, const QString &fullFile = {});

// A run's full-numbers file read row by row, in step with the run's rows.
class TFullNumbersReader
{
public:
    explicit TFullNumbersReader(const QString &fullFile);
    // The values of the sample numbered number (a channel without one empty); nothing when the
    // file has no row for it. Rows are asked for in the run's order, which is the file's: the file's
    // rows of samples not asked for are passed over; a number lower than the last asked ends it.
    std::optional<std::array<QString, 4>> Next(QStringView number);

private:
    bool readRow();

    QFile m_file;
    bool m_open = false;
    qint64 m_number = -1; // of the row read ahead
    std::array<QString, 4> m_values;
};

// The value field of a reading line as CSV gives it: number text, overload mark.
struct CsvValue
{
    QString value;
    QString overload;
};
CsvValue CsvValueOf(const QString &line);

// A data file's rows, read as they come from the file (bounded memory).
RowSource FileRows(const QString &dataFile);
// A data sheet's rows after its heading, those it holds now; the sheet must outlive the source.
RowSource GridRows(const TextGrid &sheet);

} // namespace Zentrix
