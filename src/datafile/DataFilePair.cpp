/*
 * Derives the .DMM and .CFG names of a data file pair, and writes the pair through two QSaveFiles,
 * each filled by a caller's PairFiller. WriteDataFilePair opens, fills and flushes the data file,
 * then the companion, and commits them only after both were filled whole, data first. A stopped
 * filler or a failure cancels both.
 */
#include "datafile/DataFilePair.h"

#include <QSaveFile>
#include <algorithm>

namespace Zentrix {

DataFileNames DeriveDataFileNames(const QString &fileName)
{
    const qsizetype lastSep = std::max(fileName.lastIndexOf(QChar('/')), fileName.lastIndexOf(QChar('\\')));
    const qsizetype dot = fileName.lastIndexOf(QChar('.'));
    // This also holds with no dot and no separator (-1 <= -1). A dot only in a folder counts for
    // nothing: "logs.v2/run" gives "logs.v2/run.DMM" and "logs.v2/run.CFG".
    if (dot <= lastSep)
        return {fileName + QStringLiteral(".DMM"), fileName + QStringLiteral(".CFG")};
    const QString stem = fileName.left(dot);
    const QString ext = fileName.mid(dot);
    const QString data =
        ext.compare(QLatin1String(".DMM"), Qt::CaseInsensitive) == 0 ? fileName : stem + QStringLiteral(".DMM");
    return {data, stem + QStringLiteral(".CFG")};
}

PairFiller PairBytes(const QByteArray &bytes)
{
    return [bytes](QSaveFile &file) { return file.write(bytes) == bytes.size() ? PairFill::Whole : PairFill::Short; };
}

bool WriteDataFilePair(const DataFileNames &names, const PairFiller &data, const PairFiller &companion)
{
    QSaveFile d(names.data), c(names.companion);
    auto fail = [&](QSaveFile &file) {
        // The error is taken from the file before both files are cancelled.
        const PairWriteError e(file.fileName(), file.errorString());
        d.cancelWriting();
        c.cancelWriting();
        return e;
    };
    for (auto [file, fill] : {std::pair{&d, &data}, std::pair{&c, &companion}}) {
        if (!file->open(QIODevice::WriteOnly))
            throw fail(*file);
        const PairFill got = (*fill)(*file);
        if (got == PairFill::Stopped) {
            d.cancelWriting();
            c.cancelWriting();
            return false;
        }
        if (got == PairFill::Short || !file->flush())
            throw fail(*file);
    }
    if (!d.commit())
        throw fail(d);
    if (!c.commit())
        throw fail(c);
    return true;
}

} // namespace Zentrix
