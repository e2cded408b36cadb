#pragma once

#include "base/AppError.h"
#include "acquisition/ReadingRule.h"
#include "acquisition/RunCore.h"

#include <QObject>
#include <QStringList>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

struct sr_dev_driver;
struct sr_dev_inst;
struct sr_session;
struct sr_datafeed_packet;

namespace Zentrix {

// A meter driver or device that libsigrok could not give us. The kind lets a command line tell an
// unknown driver from a connection that failed.
class SigrokError : public AppError
{
public:
    enum Kind { UnknownDriver, ConnectionFailed };
    SigrokError(Kind kind, const QString &text) : AppError(text), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

struct TSigrokDriver
{
    QString Name;     // as libsigrok names it: "demo", "uni-t-ut61e"
    QString LongName; // "Demo driver and pattern generator", "UNI-T UT61E"
    bool Multimeter = false;
};

// libsigrok's version, as "0.5.2".
QString SigrokVersion();

// Every driver this libsigrok knows: multimeters first, each group by name.
std::vector<TSigrokDriver> SigrokDrivers();
// The names of the multimeter drivers alone.
QStringList ListMultimeterDrivers();
// One line per driver, "name  long name", multimeters first (a command line's --list-drivers).
QStringList DriverListLines();

// The connection as libsigrok takes it: "COMn" becomes the device the PORT row maps it to.
QString ResolveConnection(const QString &conn);


// The devices a driver finds on a connection, as "vendor model (connection)". Throws SigrokError.
QStringList ScanSigrokDevices(const QString &driver, const QString &conn, const QString &serialComm);

// A device that libsigrok drives, as a source of readings for the run. Its session runs on a
// worker thread with its own GLib loop; readings reach the run only through the locked store.
class TSigrokSource : public TReadingSource
{
public:
    // Throws SigrokError(UnknownDriver) for a driver this libsigrok does not have.
    TSigrokSource(const QString &driver, const QString &conn, const QString &serialComm);
    ~TSigrokSource() override;

    // Throws SigrokError(ConnectionFailed) naming driver and connection.
    void Open() override;
    void Close() override;
    bool IsOpen() const override { return m_open; }
    std::optional<TReadings> Take() override;
    void SetEveryReading(bool on) override;

    // Set where the device has the option: readings per second (streaming devices such as the
    // demo), and an end after so many samples (0: none).
    quint64 SampleRate = 5;
    quint64 LimitSamples = 0;

    QString Driver() const { return m_driver; }
    // "vendor model" of the open device, and its channels that become MAIN..SUB3.
    QString DeviceName() const { return m_deviceName; }
    QStringList ChannelNames() const { return m_channelNames; }

private:
    static void feed(const sr_dev_inst *sdi, const sr_datafeed_packet *packet, void *self);
    void sessionEnded();
    void release();

    QString m_driver, m_conn, m_serialComm;
    sr_dev_driver *m_drv = nullptr;
    sr_dev_inst *m_sdi = nullptr;
    sr_session *m_session = nullptr;
    std::array<void *, 4> m_channels{}; // the sr_channel of MAIN..SUB3
    TNewestReadings m_newest;
    bool m_everyReading = false;
    // An arrival told to the run's thread and not yet handled there: one is enough for many.
    std::atomic<bool> m_arrivalPending{false};
    std::thread m_thread;
    std::atomic<bool> m_closing{false};
    bool m_open = false;
    int m_generation = 0;
    QString m_deviceName;
    QStringList m_channelNames;
    // Lives in the thread that made the source: the session's end is told there.
    std::unique_ptr<QObject> m_home;
};

// What a short acquisition from a device gave: its name, the channels used and the four lines a run
// would record now (nothing when no reading came).
struct TSigrokProbe
{
    QString DeviceName;
    QStringList Channels;
    std::optional<std::array<QString, 4>> Lines;
};
// Opens the device, acquires for ms milliseconds and closes it. Throws SigrokError.
TSigrokProbe ProbeSigrokDevice(const QString &driver, const QString &conn, const QString &serialComm, int ms);

// The source for driver and connection; "COMn" is mapped as the PORT row maps it.
std::unique_ptr<TReadingSource> MakeSigrokSource(const QString &driver, const QString &conn,
                                                 const QString &serialComm);

} // namespace Zentrix
