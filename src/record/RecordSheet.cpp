#include "record/RecordSheet.h"

#include "base/AppError.h"
#include "datafile/GridLine.h"
#include "acquisition/RunCore.h"

#include <QFileInfo>
#include <QSaveFile>

namespace Zentrix {

void TRecordSheet::Add(const TSample &s)
{
    AppendGridLine(m_body, {QString::number(s.Number), s.Main, s.Sub1, s.Sub2, s.Sub3, s.Time}, 6);
    ++m_rows;
}

QByteArray TRecordSheet::DataBytes() const
{
    QByteArray out;
    out.reserve(m_body.size() + 64);
    AppendGridLine(out, {"NO", "MAIN", "SUB1", "SUB2", "SUB3", "TIME"}, 6);
    if (m_rows == 0)
        AppendGridLine(out, {}, 6);
    out += m_body;
    return ToFileCodePage(out);
}

QByteArray TRecordSheet::ConfigBytes(const TSettings &s)
{
    QByteArray out;
    for (const QStringList &row : ConfigRows(s))
        AppendGridLine(out, row, 6);
    return ToFileCodePage(out);
}

PairNames RecordPairNames(const QString &out)
{
    const QFileInfo fi(out);
    const QString suffix = fi.suffix();
    if (fi.fileName().contains(QChar('.')) && !suffix.isEmpty()) {
        const QString stem = out.left(out.size() - suffix.size() - 1);
        const QString data =
            suffix.compare(QLatin1String("DMM"), Qt::CaseInsensitive) == 0 ? out : stem + ".DMM";
        return {data, stem + QStringLiteral(".CFG")};
    }
    return {out + QStringLiteral(".DMM"), out + QStringLiteral(".CFG")};
}

void WriteRecordPair(const QString &out, const QByteArray &data, const QByteArray &config)
{
    const PairNames names = RecordPairNames(out);
    QSaveFile d(names.data), c(names.companion);
    for (auto [file, bytes] : {std::pair{&d, &data}, std::pair{&c, &config}})
        if (!file->open(QIODevice::WriteOnly) || file->write(*bytes) != bytes->size() || !file->flush()) {
            const QString why = file->errorString();
            d.cancelWriting();
            c.cancelWriting();
            throw AppError(QStringLiteral("Cannot create file %1: %2").arg(file->fileName(), why));
        }
    if (!d.commit())
        throw AppError(QStringLiteral("Cannot create file %1: %2").arg(names.data, d.errorString()));
    if (!c.commit())
        throw AppError(QStringLiteral("Cannot create file %1: %2").arg(names.companion, c.errorString()));
}

} // namespace Zentrix
