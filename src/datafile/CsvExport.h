#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace Zentrix {

// Where the dates of a run's rows come from: the time of day of each row is all a data file keeps.
struct RunDating
{
    QDateTime start;        // the run's start; the first row's date follows from it
    bool estimated = false; // taken from the file's modification time, not known
};

// The start of a journal's run, from its name (yyyy-MM-dd_HHmmss); nothing for another name.
std::optional<QDateTime> JournalStart(const QString &dataFile);

// Every data row of a sheet, in order, each as its six cells; the visitor answers false to stop.
using RowVisitor = std::function<bool(const QStringList &cells)>;
using RowSource = std::function<void(const RowVisitor &)>;

// The dates of a file that is no journal: its rows end at its modification time, and each time the
// time of day goes back, a day has passed.
RunDating EstimateDating(const RowSource &rows, const QDateTime &modified);
// The dates of the rows of a data file: a journal's name gives its start; else runStart, when valid
// (the caller's own run, whose rows these are); else they are estimated from the file's age, or
// from now for a file that is not there.
RunDating DateRows(const RowSource &rows, const QString &dataFile, const QDateTime &runStart = {});

// The rows as CSV (RFC 4180, UTF-8, CR LF): sample number, ISO 8601 date and time with its offset,
// and per channel the function code, the value as a plain number with "." (empty for overloads and
// blanks), the overload mark ("OL" or "-OL") and the unit; then whether the dates are estimated.
// Written aside and put in place at the end. progress(rowsDone) answers false to cancel: the file
// is then left as it was and false is answered. Throws AppError when the file cannot be written.
bool ExportCsv(const RowSource &rows, const RunDating &dating, const QString &outFile,
               const std::function<bool(qint64)> &progress = {});

// The value field of a reading line as CSV gives it: number text, overload mark.
struct CsvValue
{
    QString value;
    QString overload;
};
CsvValue CsvValueOf(const QString &line);

// A data file's rows, read as they come from the file (bounded memory).
RowSource FileRows(const QString &dataFile);

} // namespace Zentrix
