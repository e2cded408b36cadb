#pragma once

#include "datafile/DataFilePair.h"

#include <QByteArray>
#include <QFile>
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
    // One sample's row as NAME.DMM holds it, under the number given.
    static QByteArray RowBytes(const TSample &s, int number);

private:
    QByteArray m_body;
    int m_rows = 0;
};

// The pair named as Save File names it (DeriveDataFileNames), written as Save File writes it
// (WriteDataFilePair); throws AppError "Cannot create file <name>: <reason>", leaving any old
// pair as it was.
void WriteRecordPair(const QString &out, const QByteArray &data, const QByteArray &config);

// The pair of out when neither of its files exists, else the first NAME_2, NAME_3, ... of which
// neither does: a run never takes the place of another.
DataFileNames FreeRecordPair(const QString &out);

// An --append pair that cannot be continued by this run: another run's settings, or no data file.
class AppendRefused : public AppError
{
public:
    using AppError::AppError;
};

// The pair of --append, written as the run goes: the companion at the start, each row on disk as
// it comes, so that a killed recorder loses none. The rows go on from the pair's last number, and
// the data file ends as the bytes a single run of all its rows would write.
class TRecordAppend
{
public:
    // Reads the pair of out, if any, before the run starts. Throws AppendRefused when its
    // companion was recorded with other acquisition settings than s (naming each that differs) or
    // its data file is none; AppError when it cannot be read.
    void Check(const QString &out, const TSettings &s);
    // The run has started: the companion is written from s, the data file opened (made with its
    // heading when new). AppendRefused when another recorder holds it; AppError when it cannot be
    // written.
    void Begin(const TSettings &s);
    // A sample's row, numbered on from the pair's last; AppError when it cannot be written (the
    // file then keeps every whole row before).
    void Add(const TSample &s);
    // The run ended: an empty run gets the empty row Save File writes; the file is closed.
    void End();

    const DataFileNames &Names() const { return m_names; }
    // The number this run's first sample gets.
    int FirstNumber() const { return m_first; }
    int Rows() const { return m_rows; }

private:
    void write(const QByteArray &bytes);

    DataFileNames m_names;
    QFile m_data;
    qint64 m_keep = 0; // bytes of the old data file that stay: its heading and whole rows
    qint64 m_seen = 0; // its size when checked
    int m_first = 0;
    int m_rows = 0;    // rows in the file
    bool m_fresh = true; // no heading yet
};

} // namespace Zentrix
