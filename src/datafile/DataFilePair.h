#pragma once

#include "base/AppError.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QSaveFile;

namespace Zentrix {

// The two names of a data file pair, derived from the name the operator chose: a name ending in
// .DMM (any case) is the data file itself, another extension gives way to .DMM, and a name without
// one gets it; the companion is always the stem's .CFG. A dot in a folder's name is no extension.
struct DataFileNames
{
    QString data;      // .DMM
    QString companion; // .CFG
};
DataFileNames DeriveDataFileNames(const QString &fileName);

// How filling one file of the pair ended.
enum class PairFill { Whole, Short, Stopped };
// Fills one file of the pair, already open for writing.
using PairFiller = std::function<PairFill(QSaveFile &file)>;
// A filler that writes these bytes.
PairFiller PairBytes(const QByteArray &bytes);

// A pair that could not be written: text() is "Cannot create file <name>", reason() the system's
// words for it, for a caller that shows them.
class PairWriteError : public AppError
{
public:
    PairWriteError(const QString &fileName, const QString &reason)
        : AppError(QStringLiteral("Cannot create file %1").arg(fileName)), m_reason(reason)
    {
    }
    const QString &reason() const { return m_reason; }
    // "Cannot create file <name>: <reason>".
    QString withReason() const { return QStringLiteral("%1: %2").arg(text(), m_reason); }

private:
    QString m_reason;
};

// Writes the pair: the data file, then the companion, each into a file aside and flushed; only
// when both are whole are they put in place (QSaveFile's commit), data first. A
// failure or a stop before that removes both files aside and leaves any old pair as it was;
// false when a filler stopped, PairWriteError on a failure.
bool WriteDataFilePair(const DataFileNames &names, const PairFiller &data, const PairFiller &companion);

} // namespace Zentrix
