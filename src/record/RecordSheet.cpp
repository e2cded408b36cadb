#include "record/RecordSheet.h"

#include "base/AppError.h"
#include "datafile/DataFilePair.h"
#include "datafile/GridLine.h"
#include "acquisition/RunCore.h"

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

void WriteRecordPair(const QString &out, const QByteArray &data, const QByteArray &config)
{
    try {
        WriteDataFilePair(DeriveDataFileNames(out), PairBytes(data), PairBytes(config));
    } catch (const PairWriteError &e) {
        // No window to ask again: the message says why.
        throw AppError(e.withReason());
    }
}

} // namespace Zentrix
