#pragma once

#include <QByteArray>
#include <QString>

namespace Zentrix {

struct TSample;
struct TSettings;

// The rows of a recorded run, kept as the data file's own text (a few dozen bytes a sample), and
// the pair they make: the very bytes Save File writes for the same rows and settings.
class TRecordSheet
{
public:
    void Add(const TSample &s);
    int Rows() const { return m_rows; }
    // NAME.DMM: the heading and the rows; an empty sheet keeps one empty row, as the window's.
    QByteArray DataBytes() const;
    // NAME.CFG: the settings' four rows.
    static QByteArray ConfigBytes(const TSettings &s);

private:
    QByteArray m_body;
    int m_rows = 0;
};

// FILE.DMM and FILE.CFG for a name given with or without its .DMM.
struct PairNames
{
    QString data;
    QString companion;
};
PairNames RecordPairNames(const QString &out);

// Both files written aside and put in place only when both are whole; throws AppError otherwise,
// leaving any old pair as it was.
void WriteRecordPair(const QString &out, const QByteArray &data, const QByteArray &config);

} // namespace Zentrix
