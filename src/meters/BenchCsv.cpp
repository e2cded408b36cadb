#include "meters/BenchCsv.h"

#include "base/AppError.h"
#include "datafile/CsvExport.h"
#include "meters/BenchSpec.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryDir>

namespace Zentrix {

namespace {

QString stemOf(const QString &dataFile)
{
    return dataFile.endsWith(QLatin1String(".DMM"), Qt::CaseInsensitive) ? dataFile.chopped(4) : dataFile;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file %1").arg(path));
    return f.readAll();
}

// The CSV lines of one file, its heading first; the cells of a line split at commas (the fields
// that matter here never hold one: numbers, codes and units of the meters' lines).
QList<QList<QByteArray>> csvLines(const QByteArray &text)
{
    QList<QList<QByteArray>> lines;
    for (const QByteArray &l : text.split('\n')) {
        const QByteArray line = l.endsWith('\r') ? l.chopped(1) : l;
        if (!line.isEmpty())
            lines << line.split(',');
    }
    return lines;
}

} // namespace

QString BenchFilePath(const QString &dataFile) { return stemOf(dataFile) + QStringLiteral(".bench"); }

QString BenchSiblingPath(const QString &dataFile, int meter)
{
    return stemOf(dataFile) + QStringLiteral(".m%1.DMM").arg(meter);
}

QString BenchComputedPath(const QString &dataFile) { return stemOf(dataFile) + QStringLiteral(".computed.csv"); }

void ExportBenchCsv(const QString &dataFile, const QString &outFile)
{
    const TBenchSpec spec = ParseBenchJson(readAll(BenchFilePath(dataFile)));
    // Every meter's rows as the one-meter export gives them, dated by meter 1's run.
    const RunDating dating = DateRows(FileRows(dataFile), dataFile);
    QTemporaryDir tmp;
    QList<QList<QList<QByteArray>>> meters;
    for (qsizetype i = 0; i < spec.Meters.size(); ++i) {
        const QString file = i == 0 ? dataFile : BenchSiblingPath(dataFile, static_cast<int>(i) + 1);
        const QString csv = tmp.filePath(QString::number(i));
        RunDating d = dating;
        ExportCsv(FileRows(file), d, csv);
        meters << csvLines(readAll(csv));
    }
    // The run's time and the computed channels of each sample.
    QHash<QByteArray, QList<QByteArray>> computed;
    QFile cf(BenchComputedPath(dataFile));
    if (cf.open(QIODevice::ReadOnly)) {
        const auto lines = csvLines(cf.readAll());
        for (qsizetype r = 1; r < lines.size(); ++r)
            computed.insert(lines[r].value(0), lines[r].mid(2));
    }

    const QList<QByteArray> &head = meters[0].value(0);
    QByteArray out = "sample,time,elapsed_s";
    for (qsizetype i = 0; i < spec.Meters.size(); ++i)
        for (qsizetype c = 2; c < 18; ++c)
            out += ',' + spec.Meters[i].Name.toUtf8() + '_' + head.value(c);
    for (const TCalcDef &c : spec.Calcs)
        out += ',' + c.Name.toUtf8();
    for (qsizetype c = 18; c < head.size(); ++c)
        out += ',' + head[c];
    out += "\r\n";
    for (qsizetype r = 1; r < meters[0].size(); ++r) {
        const QList<QByteArray> &first = meters[0][r];
        const QList<QByteArray> more = computed.value(first.value(0));
        out += first.value(0) + ',' + first.value(1) + ',' + more.value(0);
        for (const auto &m : meters) {
            const QList<QByteArray> row = m.value(r);
            // A further meter's file may end sooner (a program that died between two files).
            const bool same = row.value(0) == first.value(0);
            for (qsizetype c = 2; c < 18; ++c)
                out += ',' + (same ? row.value(c) : QByteArray());
        }
        for (qsizetype c = 0; c < spec.Calcs.size(); ++c)
            out += ',' + more.value(c + 1);
        for (qsizetype c = 18; c < first.size(); ++c)
            out += ',' + first[c];
        out += "\r\n";
    }
    QSaveFile f(outFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw AppError(QStringLiteral("Cannot write file %1").arg(outFile));
}

} // namespace Zentrix
