#pragma once

#include "acquisition/MeterLink.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QStringList>
#include <memory>

class QTimer;

namespace Zentrix {

// What a test of a port found, or why the port could not be opened.
enum class PortVerdict {
    Answered,         // four reading lines came back
    PermissionDenied, // this user may not open the device
    Busy,             // another program holds the device
    NotThere,         // the device vanished or never existed
    Silent,           // opened, polled, nothing came back
    NotAMeter,        // something came back, but not a meter's response
    OtherFailure,     // none of the above: the system's own words
};

// One diagnosis in plain words with its fix. Lines of details indented by four spaces are
// commands or data to be shown as they stand.
struct PortDiagnosis
{
    PortVerdict verdict = PortVerdict::OtherFailure;
    QString headline; // a few words: "Permission denied"
    QString details;  // what was found and what to do about it
};

// A process that holds a device open, as far as it can be found.
struct PortHolder
{
    qint64 pid = 0;
    QString name;
};

// The meter's line: 9600 baud, 7 data bits, no parity, 2 stop bits, no flow control.
void SetMeterLine(QSerialPort &port);
// Once open: DTR on and RTS off, which power an isolated interface cable. False where the device
// has no modem lines (a pseudo-terminal, some adapters): the port works without them.
bool SetMeterModemLines(QSerialPort &port);

// Why a device could not be opened, with the fix. The serial port's error and text are the
// starting point; the device itself, its group, lock files and /proc are looked at for the rest.
PortDiagnosis DiagnoseOpenFailure(const QString &device, QSerialPort::SerialPortError error,
                                  const QString &systemText);

// The processes that hold a device: lock files first (their writer), then open descriptors
// under /proc that this user may read.
QList<PortHolder> PortHolders(const QString &device);

// Bytes as hex pairs, at most max of them, with a note of how many more there were.
QString HexBytes(const QByteArray &bytes, int max = 48);

constexpr int kProbeTimeoutMs = 2000;

struct ProbeResult
{
    QString device;
    PortDiagnosis diagnosis;
    QStringList lines;          // the four reading lines, when the meter answered
    QByteArray received;        // every byte that came back
    bool modemLinesSet = false; // DTR on and RTS off took effect
    bool ok() const { return diagnosis.verdict == PortVerdict::Answered; }
    // Headline and details as one text, for a command line or a log.
    QString text() const;
};

// Tests one device with the meter's settings (9600 baud, 7 data bits, no parity, 2 stop bits,
// DTR on, RTS off): one poll "D", then up to the deadline for four lines. Runs on the event loop
// of its thread and reports with Finished, never from within Start.
class TPortProbe : public QObject
{
    Q_OBJECT

public:
    explicit TPortProbe(QObject *parent = nullptr);
    ~TPortProbe() override;

    void Start(const QString &device, int timeoutMs = kProbeTimeoutMs);
    bool IsRunning() const { return m_running; }
    const ProbeResult &Result() const { return m_result; }

signals:
    void Finished(const Zentrix::ProbeResult &result);

private:
    void onReadyRead();
    void onError(QSerialPort::SerialPortError e);
    void finish(PortDiagnosis d);
    void judge();

    std::unique_ptr<QSerialPort> m_port;
    // Frames what comes back as the run does.
    MeterLink m_link;
    QTimer *m_deadline;
    ProbeResult m_result;
    bool m_running = false;
    int m_timeoutMs = kProbeTimeoutMs;
};

// The same, waiting for the answer in an event loop of its own: for command lines and tests.
ProbeResult ProbePort(const QString &device, int timeoutMs = kProbeTimeoutMs);

} // namespace Zentrix
