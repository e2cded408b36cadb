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

// The pair named as Save File names it (DeriveDataFileNames), written as Save File writes it
// (WriteDataFilePair); throws AppError "Cannot create file <name>: <reason>", leaving any old
// pair as it was.
void WriteRecordPair(const QString &out, const QByteArray &data, const QByteArray &config);

} // namespace Zentrix
