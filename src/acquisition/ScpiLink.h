#pragma once

// The wire to a SCPI bench meter: a TCP socket, a usbtmc character device or a serial line. Each
// carries command lines out and answer lines back, cut and bounded by the SCPI line reader.
#include "acquisition/ScpiAnswer.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace Zentrix {

// Where a SCPI meter is: "tcp/HOST[/PORT]" (5025 by default; an IPv6 address in brackets),
// "usbtmc/PATH" ("usbtmc//dev/usbtmc0"), or a serial device ("COMn" or a path).
struct TScpiConn
{
    enum class Kind { Tcp, Usbtmc, Serial };
    Kind Type = Kind::Tcp;
    QString Host;
    quint16 Port = 5025;
    QString Path; // the device of usbtmc and serial, COMn already mapped
    QString Text; // as given, for messages
};

// Throws AppError naming the forms a connection may take.
TScpiConn ParseScpiConn(const QString &conn);

// One conversation with the meter. Lines come in the order they were sent; each is announced
// through LineReady on the thread that made the channel.
class TScpiChannel : public QObject
{
    Q_OBJECT

public:
    // serialComm: "9600/8n1" and the like, for a serial line only.
    static std::unique_ptr<TScpiChannel> Make(const TScpiConn &conn, const QString &serialComm);

    // Throws AppError with the system's reason and what to do about it; waits at most timeoutMs.
    virtual void Open(int timeoutMs) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // One command or query; the line end is added.
    virtual void Send(const QByteArray &command) = 0;
    // The next answer line (or the refusal of one too long), if one came.
    virtual std::optional<TScpiLineReader::TLine> TakeLine() = 0;
    // Blocks up to ms for the next line: for the conversation at open, before the run's events.
    virtual std::optional<TScpiLineReader::TLine> WaitLine(int ms) = 0;
    // Lines and bytes not yet taken are dropped (answers to questions no longer asked).
    virtual void Discard() = 0;

signals:
    void LineReady();
    // The connection went away under an open channel; it is closed.
    void Lost(const QString &reason);
};

// "9600/8n1": the speed and the frame of a serial line; defaults where a part is missing.
// Throws AppError for a text it cannot read.
struct TSerialFrame
{
    int Baud = 9600;
    int DataBits = 8;
    char Parity = 'n'; // n, e, o
    int StopBits = 1;
};
TSerialFrame ParseSerialFrame(const QString &text);

} // namespace Zentrix
