#include "datafile/CsvExport.h"
#include "datafile/TextGrid.h"
#include "base/ReadingLine.h"

#include "base/AppError.h"
#include "base/LocaleFormat.h"
#include "base/ValueRules.h"
#include "datafile/GridLine.h"
#include "datafile/Journal.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <utility>

namespace Zentrix {

namespace {

// "hh:nn:ss" with whatever separator the locale of the run had.
std::optional<QTime> timeOfDay(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,2})\\D(\\d{1,2})\\D(\\d{1,2})\\s*$"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QTime t(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

// A time cut to the whole second, as rows keep it.
QDateTime secondOf(const QDateTime &t)
{
    return t.addMSecs(-t.time().msec());
}

bool blankRow(const QStringList &cells)
{
    for (const QString &c : cells)
        if (!c.trimmed().isEmpty())
            return false;
    return true;
}

void appendField(QByteArray &out, const QString &text)
{
    const QByteArray b = text.toUtf8();
    if (b.contains(',') || b.contains('"') || b.contains('\r') || b.contains('\n')) {
        out += '"';
        for (char c : b) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    } else {
        out += b;
    }
}

// Assigns each row its date: a day more each time the time of day goes back.
class Dater
{
public:
    Dater(const QDate &first, const std::optional<QTime> &from) : m_day(first), m_prev(from) {}
    std::optional<QDateTime> at(const QString &timeText)
    {
        const auto t = timeOfDay(timeText);
        if (!t)
            return std::nullopt;
        if (m_prev && *t < *m_prev)
            m_day = m_day.addDays(1);
        m_prev = t;
        return QDateTime(m_day, *t);
    }
    int rollovers(const QDate &first) const { return static_cast<int>(first.daysTo(m_day)); }
    std::optional<QTime> last() const { return m_prev; }

private:
    QDate m_day;
    std::optional<QTime> m_prev;
};

} // namespace

std::optional<QDateTime> JournalStart(const QString &dataFile)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d_\\d{6})(?:_\\d+)?\\.DMM$"));
    const auto m = re.match(QFileInfo(dataFile).fileName());
    if (!m.hasMatch())
        return std::nullopt;
    const QDateTime start = QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd_HHmmss"));
    return start.isValid() ? std::optional<QDateTime>(start) : std::nullopt;
}

RunDating EstimateDating(const RowSource &rows, const QDateTime &modified)
{
    // Count the midnights on a day of our own; the real first day follows from the end.
    const QDate probe(2000, 1, 1);
    Dater dater(probe, std::nullopt);
    std::optional<QTime> first;
    rows([&](const QStringList &cells) {
        if (const auto t = dater.at(cells.value(5)); t && !first)
            first = t->time();
        return true;
    });
    RunDating d;
    d.estimated = true;
    if (!first) {
        d.start = modified;
        return d;
    }
    // The last row was taken at or before the file was last written.
    QDate end = modified.date();
    if (*dater.last() > modified.time())
        end = end.addDays(-1);
    d.start = QDateTime(end.addDays(-dater.rollovers(probe)), *first);
    return d;
}

std::optional<QList<RunGap>> ReadRunGaps(const QString &dataFile)
{
    QFile f(RunEventsPath(dataFile));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QList<RunGap> gaps;
    while (!f.atEnd()) {
        const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
        // An outage the run ended in (stop, limit) has no row after it in that run.
        if (o.value(QLatin1String("event")).toString() != QLatin1String("outage") ||
            o.value(QLatin1String("ended")).toString() != QLatin1String("back") ||
            !o.value(QLatin1String("length_s")).isDouble())
            continue;
        const QDateTime end =
            QDateTime::fromString(o.value(QLatin1String("end")).toString(), Qt::ISODateWithMs);
        if (end.isValid())
            gaps.append({end, o.value(QLatin1String("length_s")).toDouble()});
    }
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const RunGap &a, const RunGap &b) { return a.end < b.end; });
    return gaps;
}

RunDating DateRows(const RowSource &rows, const QString &dataFile, const QDateTime &runStart)
{
    RunDating dating;
    if (const auto start = JournalStart(dataFile)) {
        dating.start = *start;
    } else if (runStart.isValid()) {
        dating.start = runStart;
    } else {
        const QFileInfo file(dataFile);
        dating = EstimateDating(rows, file.exists() ? file.lastModified() : QDateTime::currentDateTime());
    }
    dating.gaps = ReadRunGaps(dataFile);
    return dating;
}

CsvValue CsvValueOf(const QString &line)
{
    // A file may come from a run under either decimal separator: judge it under ours.
    QString field = FieldOf(line).toString();
    const QChar sep = DecimalSeparator();
    field.replace(QChar(sep == QChar('.') ? ',' : '.'), sep);
    switch (ClassifyValue(field)) {
    case vcOverload:
        return {QString(), QStringLiteral("OL")};
    case vcNegOverload:
        return {QString(), QStringLiteral("-OL")};
    case vcNumber: {
        // The meter's own digits, with "." whatever separator the run's locale had.
        QString text = field.trimmed();
        text.replace(sep, QChar('.'));
        if (text.startsWith(QChar('+')))
            text.remove(0, 1);
        bool ok = false;
        text.toDouble(&ok);
        return {ok ? text : QString(), QString()};
    }
    default:
        return {};
    }
}

TFullNumbersReader::TFullNumbersReader(const QString &fullFile) : m_file(fullFile)
{
    if (fullFile.isEmpty() || !m_file.open(QIODevice::ReadOnly))
        return;
    m_open = m_file.readLine().startsWith("sample,") && readRow();
}

bool TFullNumbersReader::readRow()
{
    const QList<QByteArray> cells = m_file.readLine(4096).trimmed().split(',');
    bool ok = false;
    const qint64 number = cells.size() == 5 ? cells[0].toLongLong(&ok) : -1;
    if (!ok || number <= m_number)
        return false;
    m_number = number;
    for (size_t i = 0; i < m_values.size(); ++i) {
        // Only a number passes: the file is read back, not trusted.
        const QByteArray &cell = cells[qsizetype(i) + 1];
        cell.toDouble(&ok);
        m_values[i] = ok ? QString::fromLatin1(cell) : QString();
    }
    return true;
}

std::optional<std::array<QString, 4>> TFullNumbersReader::Next(QStringView number)
{
    bool ok = false;
    const qint64 n = number.trimmed().toLongLong(&ok);
    while (m_open && ok && m_number < n)
        m_open = readRow();
    if (!m_open || !ok || m_number != n)
        return std::nullopt;
    return m_values;
}

bool ExportCsv(const RowSource &rows, const RunDating &dating, const QString &outFile,
               const std::function<bool(qint64)> &progress, const QString &fullFile)
{
    TFullNumbersReader full(fullFile);
    QSaveFile file(outFile);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("Cannot create file %1").arg(outFile));
    QByteArray out = "sample,time";
    for (const char *ch : {"main", "sub1", "sub2", "sub3"})
        for (const char *f : {"function", "value", "overload", "unit"})
            out += QByteArray(",") + ch + '_' + f;
    out += dating.gaps ? ",date_estimated,gap_before_s\r\n" : ",date_estimated\r\n";
    const QByteArray estimated = dating.estimated ? ",true" : ",false";
    // Which row an outage comes before, from the times alone: the row asked for when the meter was
    // back is taken at or after the outage's end, and rows keep whole seconds, so the first row of
    // the end's second or later follows it. A row before it lies a poll or more before the outage's
    // start, and a meter gone is looked for a second later at the soonest, so no earlier row shares
    // that second. Outages that end before the same row add up.
    const QList<RunGap> gaps = dating.gaps.value_or(QList<RunGap>());
    qsizetype nextGap = 0;

    // Rows keep whole seconds: a start within the first row's second is no step back.
    const QTime start = dating.start.time();
    Dater dater(dating.start.date(), QTime(start.hour(), start.minute(), start.second()));
    bool cancelled = false, failed = false;
    qint64 done = 0;
    rows([&](const QStringList &cells) {
        if (blankRow(cells))
            return true;
        appendField(out, cells.value(0).trimmed());
        out += ',';
        const auto at = dater.at(cells.value(5));
        if (at)
            out += at->toOffsetFromUtc(at->offsetFromUtc()).toString(Qt::ISODate).toUtf8();
        const auto fullRow = full.Next(cells.value(0));
        for (int ch = 1; ch <= 4; ++ch) {
            const QString line = cells.value(ch);
            CsvValue v = CsvValueOf(line);
            if (fullRow && !v.value.isEmpty() && !(*fullRow)[size_t(ch - 1)].isEmpty())
                v.value = (*fullRow)[size_t(ch - 1)];
            out += ',';
            appendField(out, CodeOf(line).trimmed().toString());
            out += ',' + v.value.toUtf8() + ',' + v.overload.toUtf8() + ',';
            appendField(out, UnitOf(line).trimmed().toString());
        }
        out += estimated;
        if (dating.gaps) {
            out += ',';
            double gap = 0;
            bool after = false;
            while (at && nextGap < gaps.size() && *at >= secondOf(gaps[nextGap].end)) {
                gap += gaps[nextGap++].seconds;
                after = true;
            }
            if (after)
                out += QByteArray::number(gap, 'f', 3);
        }
        out += "\r\n";
        ++done;
        if (out.size() >= (1 << 20)) {
            failed = file.write(out) != out.size();
            out.clear();
        }
        if ((done & 0xFFF) == 0 && progress && !progress(done))
            cancelled = true;
        return !cancelled && !failed;
    });
    if (!cancelled && !failed)
        failed = file.write(out) != out.size();
    if (cancelled || failed) {
        file.cancelWriting();
        if (failed)
            throw AppError(QStringLiteral("Cannot create file %1").arg(outFile));
        return false;
    }
    if (!file.commit())
        throw AppError(QStringLiteral("Cannot create file %1").arg(outFile));
    return true;
}

RowSource GridRows(const TextGrid &sheet)
{
    // The rows there are now: a run going on while they are read adds none to them.
    return [&sheet, n = sheet.RowCount()](const RowVisitor &visit) {
        for (int r = 1; r < n; ++r)
            if (!visit(sheet.Row(r)))
                return;
    };
}

RowSource FileRows(const QString &dataFile)
{
    return [dataFile](const RowVisitor &visit) {
        QFile f(dataFile);
        if (!f.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Cannot open file %1").arg(dataFile));
        QStringList texts;
        bool heading = true; // the heading line is no sample
        const GridReadEnd end = ReadGridLines(f, [&](const GridCells &cells) {
            if (std::exchange(heading, false))
                return true;
            texts.clear();
            for (const GridCell &c : cells) {
                const auto size = static_cast<qsizetype>(c.size);
                texts << (LocalIsUtf8() ? QString::fromUtf8(c.data, size)
                                        : QString::fromLocal8Bit(c.data, size));
            }
            return visit(texts);
        });
        if (end == GridReadEnd::ReadFailed)
            throw AppError(QStringLiteral("Cannot open file %1").arg(dataFile));
    };
}

} // namespace Zentrix
