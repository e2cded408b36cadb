/*
 * Wraps libsigrok as a source of meter readings, and lists its drivers and the devices one finds.
 * A single process-wide context sits behind a mutex that every library call but the session loop
 * takes. Open resolves the connection, checks a device path, scans, opens the first device found
 * and maps its first four analog channels to MAIN..SUB3. It then runs the session loop on a worker
 * thread, whose feed callback stores readings and posts Arrived to the home object's thread. Close
 * stops and joins that thread, and release frees the session and device in reverse order.
 */
#include "acquisition/SigrokSource.h"

#include "settings/Global.h"

#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>

#include <libsigrok/libsigrok.h>

namespace Zentrix {

// The rule's numbers are libsigrok's own.
static_assert(int(Quantity::Voltage) == SR_MQ_VOLTAGE && int(Quantity::Continuity) == SR_MQ_CONTINUITY &&
              int(Quantity::Gain) == SR_MQ_GAIN && int(Quantity::PowerFactor) == SR_MQ_POWER_FACTOR &&
              int(Quantity::HarmonicRatio) == SR_MQ_HARMONIC_RATIO);
// feed casts libsigrok's mq and unit numbers straight into Quantity and Unit, so any enum that
// drifts from them fails the build instead of mislabelling readings.
static_assert(int(Unit::Volt) == SR_UNIT_VOLT && int(Unit::DecibelMw) == SR_UNIT_DECIBEL_MW &&
              int(Unit::DecibelSpl) == SR_UNIT_DECIBEL_SPL && int(Unit::Watt) == SR_UNIT_WATT &&
              int(Unit::Piece) == SR_UNIT_PIECE);
static_assert(MqFlag::AC == SR_MQFLAG_AC && MqFlag::DC == SR_MQFLAG_DC && MqFlag::Diode == SR_MQFLAG_DIODE);

namespace {

// One libsigrok context for the process: its drivers are global, so two contexts would share them.
// Everything but the sessions' loops is called under its lock.
struct Library
{
    // Guards Ctx, Initialised and OpenDevices.
    std::mutex Lock;
    sr_context *Ctx = nullptr;
    // Drivers already passed to sr_driver_init; each is initialised once per process and never
    // torn down on its own.
    std::set<sr_dev_driver *> Initialised;
    // Open instances per driver: sr_dev_clear runs only when this count is zero, so a scan cannot
    // clear a device a run still holds.
    std::map<sr_dev_driver *, int> OpenDevices;
    // A separate lock because the log callback runs inside library calls made under Lock, and
    // taking that non-recursive mutex again there would deadlock.
    std::mutex LogLock;
    QString LastProblem;

    // Runs at static destruction; sr_exit only when a context was ever made.
    ~Library()
    {
        if (Ctx)
            sr_exit(Ctx);
    }
};

Library &library()
{
    // Built on first call; static local initialisation is thread-safe in C++11.
    static Library lib;
    return lib;
}

int logToUs(void *, int level, const char *format, va_list args)
{
    // Messages longer than 511 characters are cut by vsnprintf.
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::fprintf(stderr, "sr: %s\n", text);
    // The last warning or error says in the library's words why a scan or an open failed.
    std::lock_guard lock(library().LogLock);
    // The level is not checked, so whatever message came last is the one kept.
    library().LastProblem = QString::fromUtf8(text).trimmed();
    return SR_OK;
}

// The context, made on first use; call with the lock held.
sr_context *context()
{
    Library &lib = library();
    if (!lib.Ctx) {
        // Set before sr_init so that messages from initialisation are caught too.
        sr_log_callback_set(logToUs, nullptr);
        const int rc = sr_init(&lib.Ctx);
        if (rc != SR_OK) {
            // Left null on failure, so the next call tries sr_init again.
            lib.Ctx = nullptr;
            throw SigrokError(SigrokError::ConnectionFailed,
                              QStringLiteral("libsigrok cannot start: %1").arg(sr_strerror(rc)));
        }
    }
    return lib.Ctx;
}

QString takeProblem()
{
    std::lock_guard lock(library().LogLock);
    QString p = library().LastProblem;
    // Cleared when taken, so a later failure never reports an older message.
    library().LastProblem.clear();
    return p;
}

sr_dev_driver *findDriver(const QString &name)
{
    // Matched exactly against the driver's byte name after trimming; case matters.
    const QByteArray n = name.trimmed().toUtf8();
    for (sr_dev_driver **d = sr_driver_list(context()); d && *d; ++d)
        if (n == (*d)->name)
            return *d;
    return nullptr;
}

sr_dev_driver *driverReady(const QString &name)
{
    sr_dev_driver *drv = findDriver(name);
    if (!drv)
        throw SigrokError(SigrokError::UnknownDriver,
                          QStringLiteral("Unknown meter driver \"%1\" (libsigrok %2 has no such driver)")
                              .arg(name, SR_PACKAGE_VERSION_STRING));
    if (!library().Initialised.count(drv)) {
        const int rc = sr_driver_init(context(), drv);
        if (rc != SR_OK)
            throw SigrokError(
                SigrokError::ConnectionFailed,
                QStringLiteral("Meter driver \"%1\" cannot start: %2").arg(name, sr_strerror(rc)));
        library().Initialised.insert(drv);
    }
    return drv;
}

bool isMultimeter(sr_dev_driver *drv)
{
    // Driver-wide options (no device, no channel group); a driver counts as a multimeter when
    // SR_CONF_MULTIMETER is among them.
    GArray *opts = sr_dev_options(drv, nullptr, nullptr);
    bool dmm = false;
    for (guint i = 0; opts && i < opts->len; ++i)
        dmm = dmm || g_array_index(opts, uint32_t, i) == SR_CONF_MULTIMETER;
    if (opts)
        g_array_free(opts, TRUE);
    return dmm;
}

QString where(const QString &conn)
{
    return conn.isEmpty() ? QStringLiteral("(no connection given)") : conn;
}

// The devices found, the scan options freed whatever happens.
GSList *scan(sr_dev_driver *drv, const QString &conn, const QString &serialComm)
{
    GSList *options = nullptr;
    auto add = [&options](uint32_t key, const QString &value) {
        // An empty value adds no option at all, leaving the driver's default.
        if (value.trimmed().isEmpty())
            return;
        auto *c = g_new0(sr_config, 1);
        c->key = key;
        // The floating variant is sunk so that the single unref below frees it.
        c->data = g_variant_ref_sink(g_variant_new_string(value.trimmed().toUtf8().constData()));
        options = g_slist_append(options, c);
    };
    add(SR_CONF_CONN, ResolveConnection(conn));
    add(SR_CONF_SERIALCOMM, serialComm);
    // Drops any earlier message so that noDevice reports this scan's reason.
    takeProblem();
    GSList *devices = sr_driver_scan(drv, options);
    g_slist_free_full(options, [](gpointer p) {
        auto *c = static_cast<sr_config *>(p);
        g_variant_unref(c->data);
        g_free(c);
    });
    return devices;
}

QString deviceName(const sr_dev_inst *sdi)
{
    QStringList parts;
    for (const char *s : {sr_dev_inst_vendor_get(sdi), sr_dev_inst_model_get(sdi)})
        if (s && *s)
            parts << QString::fromUtf8(s);
    return parts.join(' ');
}

SigrokError noDevice(const QString &driver, const QString &conn, QString why)
{
    return SigrokError(SigrokError::ConnectionFailed,
                       QStringLiteral("Meter driver \"%1\" found no device on %2%3")
                           .arg(driver, where(conn), why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}

SigrokError noDevice(const QString &driver, const QString &conn)
{
    QString why = takeProblem();
    // libserialport's answer for a pseudo-terminal or any device that is not a serial port.
    if (why.contains(QLatin1String("invalid parameters")))
        why = QStringLiteral(
                  "libsigrok cannot open %1 as a serial port (it refuses pseudo-terminals and devices "
                  "that are not serial ports)")
                  .arg(ResolveConnection(conn));
    return noDevice(driver, conn, why);
}

// A device path that is missing or forbidden is told before libsigrok tries it: its own words
// ("invalid parameters") say nothing an operator can act on, and its serial scan leaks on that road.
void checkPath(const QString &driver, const QString &conn)
{
    const QString device = ResolveConnection(conn);
    // Only absolute paths are checked: "COM3" has already become its device path, while "tcp/..."
    // or a USB id passes unchecked.
    if (!device.startsWith('/'))
        return;
    const QByteArray path = QFile::encodeName(device);
    if (::access(path.constData(), F_OK) != 0)
        throw noDevice(driver, conn, QStringLiteral("%1 does not exist").arg(device));
    if (::access(path.constData(), R_OK | W_OK) != 0)
        throw noDevice(driver, conn,
                       QStringLiteral("no permission to use %1 (is the user in group dialout?)").arg(device));
}

} // namespace

QString SigrokVersion()
{
    return QString::fromLatin1(sr_package_version_string_get());
}

std::vector<TSigrokDriver> SigrokDrivers()
{
    std::lock_guard lock(library().Lock);
    std::vector<TSigrokDriver> list;
    for (sr_dev_driver **d = sr_driver_list(context()); d && *d; ++d)
        list.push_back({QString::fromUtf8((*d)->name), QString::fromUtf8((*d)->longname), isMultimeter(*d)});
    // Multimeter drivers come first, then by name; when the flags differ, a precedes b exactly
    // when a is the multimeter.
    std::stable_sort(list.begin(), list.end(), [](const TSigrokDriver &a, const TSigrokDriver &b) {
        return a.Multimeter != b.Multimeter ? a.Multimeter : a.Name < b.Name;
    });
    return list;
}

QStringList ListMultimeterDrivers()
{
    QStringList names;
    for (const TSigrokDriver &d : SigrokDrivers())
        if (d.Multimeter)
            names << d.Name;
    return names;
}

QStringList DriverListLines()
{
    QStringList lines;
    // leftJustified pads to 24 columns but does not truncate, so a longer name shifts its
    // description.
    for (const TSigrokDriver &d : SigrokDrivers())
        lines << QStringLiteral("%1  %2").arg(d.Name.leftJustified(24), d.LongName);
    return lines;
}

QString ResolveConnection(const QString &conn)
{
    static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(conn.trimmed());
    // "com3" becomes PortDevice(3), case-insensitively; anything else is returned trimmed but
    // otherwise unchanged.
    return m.hasMatch() ? PortDevice(m.captured(1).toInt()) : conn.trimmed();
}

QStringList ScanSigrokDevices(const QString &driver, const QString &conn, const QString &serialComm)
{
    std::lock_guard lock(library().Lock);
    sr_dev_driver *drv = driverReady(driver);
    checkPath(driver, conn);
    GSList *devices = scan(drv, conn, serialComm);
    if (!devices)
        throw noDevice(driver, conn);
    QStringList found;
    for (GSList *l = devices; l; l = l->next) {
        auto *sdi = static_cast<sr_dev_inst *>(l->data);
        const char *id = sr_dev_inst_connid_get(sdi);
        found << deviceName(sdi) +
                     QStringLiteral(" (%1)").arg(id && *id ? QString::fromUtf8(id) : where(conn));
    }
    // Frees only the list nodes; the instances stay with the driver.
    g_slist_free(devices);
    // The instances found belong to the driver until cleared; none is open unless a run holds one.
    if (library().OpenDevices[drv] == 0)
        sr_dev_clear(drv);
    return found;
}

TSigrokSource::TSigrokSource(const QString &driver, const QString &conn, const QString &serialComm)
    : m_driver(driver.trimmed()), m_conn(conn.trimmed()), m_serialComm(serialComm.trimmed()),
      m_home(std::make_unique<QObject>())
{
    std::lock_guard lock(library().Lock);
    // Only the name is checked here; the driver is initialised at Open.
    if (!findDriver(m_driver))
        throw SigrokError(SigrokError::UnknownDriver,
                          QStringLiteral("Unknown meter driver \"%1\" (libsigrok %2 has no such driver)")
                              .arg(m_driver, SR_PACKAGE_VERSION_STRING));
}

TSigrokSource::~TSigrokSource()
{
    Close();
}

void TSigrokSource::Open()
{
    // A reopen first undoes any earlier opening.
    Close();
    std::unique_lock lock(library().Lock);
    m_drv = driverReady(m_driver);
    checkPath(m_driver, m_conn);
    GSList *devices = scan(m_drv, m_conn, m_serialComm);
    if (!devices)
        throw noDevice(m_driver, m_conn);
    // Only the first device found is used; the others remain with the driver until it is cleared.
    m_sdi = static_cast<sr_dev_inst *>(devices->data);
    g_slist_free(devices);
    // Counted before sr_dev_open, so release's decrement matches even when the open fails.
    library().OpenDevices[m_drv] += 1;
    try {
        if (const int rc = sr_dev_open(m_sdi); rc != SR_OK) {
            const QString why = takeProblem();
            throw SigrokError(
                SigrokError::ConnectionFailed,
                QStringLiteral("Meter driver \"%1\" cannot open the device on %2: %3")
                    .arg(m_driver, where(m_conn), why.isEmpty() ? QString(sr_strerror(rc)) : why));
        }
        m_deviceName = deviceName(m_sdi);
        // The first four analog channels are MAIN..SUB3; the rest are not acquired at all.
        m_channels = {};
        m_channelNames.clear();
        int used = 0;
        // For analog P1, analog P2 and an enabled logic D0: P1 becomes MAIN, P2 becomes SUB1, and
        // D0 is disabled.
        for (GSList *l = sr_dev_inst_channels_get(m_sdi); l; l = l->next) {
            auto *ch = static_cast<sr_channel *>(l->data);
            const bool take = ch->type == SR_CHANNEL_ANALOG && ch->enabled && used < 4;
            if (take) {
                m_channels[used++] = ch;
                m_channelNames << QString::fromUtf8(ch->name);
            } else if (ch->enabled) {
                sr_dev_channel_enable(ch, FALSE);
            }
        }
        // A reading is whole with its last channel.
        m_newest.KeepEvery(m_everyReading ? used : 0);
        if (used == 0)
            throw SigrokError(SigrokError::ConnectionFailed,
                              QStringLiteral("The device of meter driver \"%1\" on %2 has no analog channel")
                                  .arg(m_driver, where(m_conn)));
        // Set only where the device offers the option; the result of sr_config_set is not checked.
        if (SampleRate > 0 && sr_dev_has_option(m_sdi, SR_CONF_SAMPLERATE))
            sr_config_set(m_sdi, nullptr, SR_CONF_SAMPLERATE, g_variant_new_uint64(SampleRate));
        if (LimitSamples > 0 && sr_dev_has_option(m_sdi, SR_CONF_LIMIT_SAMPLES))
            sr_config_set(m_sdi, nullptr, SR_CONF_LIMIT_SAMPLES, g_variant_new_uint64(LimitSamples));

        // These calls stop at the first failure; whatever session was made is destroyed by
        // release.
        if (sr_session_new(context(), &m_session) != SR_OK || sr_session_dev_add(m_session, m_sdi) != SR_OK ||
            sr_session_datafeed_callback_add(m_session, &TSigrokSource::feed, this) != SR_OK)
            throw SigrokError(SigrokError::ConnectionFailed,
                              QStringLiteral("Meter driver \"%1\" cannot start a session on %2")
                                  .arg(m_driver, where(m_conn)));

        // The session's loop runs on its own context in its own thread; it is started there so
        // that its event sources belong to that context.
        m_closing = false;
        m_newest.Clear();
        std::promise<int> started;
        auto result = started.get_future();
        // Each queued sessionEnded carries this number, and release bumps it, so an end posted by
        // an older session is ignored.
        const int generation = ++m_generation;
        // started lives on Open's stack; Open waits on its future below, so the thread sets it
        // before Open can return.
        m_thread = std::thread([this, generation, &started] {
            GMainContext *loop = g_main_context_new();
            g_main_context_push_thread_default(loop);
            const int rc = sr_session_start(m_session);
            started.set_value(rc);
            if (rc == SR_OK)
                sr_session_run(m_session);
            g_main_context_pop_thread_default(loop);
            g_main_context_unref(loop);
            // Posted only for a loop that really ran and ended without Close asking it to stop.
            if (rc == SR_OK && !m_closing)
                QMetaObject::invokeMethod(
                    m_home.get(),
                    [this, generation] {
                        if (generation == m_generation)
                            sessionEnded();
                    },
                    Qt::QueuedConnection);
        });
        if (const int rc = result.get(); rc != SR_OK) {
            // A failed start skips the loop, so this join returns at once.
            m_thread.join();
            const QString why = takeProblem();
            throw SigrokError(
                SigrokError::ConnectionFailed,
                QStringLiteral("Meter driver \"%1\" cannot acquire from %2: %3")
                    .arg(m_driver, where(m_conn), why.isEmpty() ? QString(sr_strerror(rc)) : why));
        }
    } catch (...) {
        // Runs with the unique_lock still held, as release requires.
        release();
        throw;
    }
    m_open = true;
}

void TSigrokSource::sessionEnded()
{
    // The device stopped by itself (unplugged, or at its own limit): the run ends as for a lost port.
    if (!m_open)
        return;
    Close();
    if (Lost)
        Lost(QStringLiteral("The device of meter driver \"%1\" on %2 stopped").arg(m_driver, where(m_conn)));
}

void TSigrokSource::Close()
{
    // Already closed: Close may be called repeatedly, as the destructor and Open both do.
    if (!m_thread.joinable() && !m_session && !m_sdi)
        return;
    // Read by the session thread so that a requested stop is not reported as the device stopping.
    m_closing = true;
    // sr_session_stop hands the stop to the session's own loop, so it may be called from here.
    if (m_thread.joinable()) {
        if (m_session)
            sr_session_stop(m_session);
        m_thread.join();
    }
    std::lock_guard lock(library().Lock);
    release();
}

// Frees what Open took, in reverse order; call with the library's lock held and the thread gone.
void TSigrokSource::release()
{
    if (m_thread.joinable())
        m_thread.join();
    if (m_session) {
        sr_session_destroy(m_session);
        m_session = nullptr;
    }
    if (m_sdi) {
        sr_dev_close(m_sdi);
        m_sdi = nullptr;
        // The last open instance of a driver also clears the driver's instance list.
        if (--library().OpenDevices[m_drv] == 0)
            sr_dev_clear(m_drv);
    }
    m_channels = {};
    m_open = false;
    // Invalidates any sessionEnded still queued for this opening.
    ++m_generation;
    m_newest.Clear();
}

std::optional<TReadings> TSigrokSource::Take()
{
    return m_newest.Take();
}

void TSigrokSource::feed(const sr_dev_inst *, const sr_datafeed_packet *packet, void *self)
{
    // On the session's thread: only the locked store is touched.
    auto *src = static_cast<TSigrokSource *>(self);
    // Headers, ends and other non-analog packets carry no reading.
    if (packet->type != SR_DF_ANALOG)
        return;
    const auto *analog = static_cast<const sr_datafeed_analog *>(packet->payload);
    const guint channels = g_slist_length(analog->meaning->channels);
    if (analog->num_samples == 0 || channels == 0)
        return;
    // One buffer per session thread, reused across packets to avoid reallocating.
    thread_local std::vector<float> values;
    values.resize(size_t(analog->num_samples) * channels);
    if (sr_analog_to_float(analog, values.data()) != SR_OK)
        return;
    // Samples come frame by frame, the channels of one frame side by side: the last frame is the
    // newest, and the only one that counts unless every reading is kept.
    bool arrived = false;
    // With num_samples 3 and two channels, only frame 2 is read, values 4 and 5; with every
    // reading kept, frames 0 to 2 are read.
    for (guint frame = src->m_everyReading ? 0 : analog->num_samples - 1; frame < analog->num_samples;
         ++frame) {
        const float *values_ = values.data() + size_t(frame) * channels;
        guint i = 0;
        for (GSList *l = analog->meaning->channels; l; l = l->next, ++i) {
            const auto slot = std::find(src->m_channels.begin(), src->m_channels.end(), l->data);
            // A packet channel outside the four taken gives no reading; the slot's index is the
            // channel number, 0 to 3.
            if (slot == src->m_channels.end())
                continue;
            TReading r;
            r.Mq = Quantity(analog->meaning->mq);
            r.Flags = analog->meaning->mqflags;
            r.U = Unit(analog->meaning->unit);
            r.Value = values_[i];
            r.Digits = analog->encoding->digits;
            // Put comes first in the expression, so it runs even when arrived is already true.
            arrived = src->m_newest.Put(int(slot - src->m_channels.begin()), r) || arrived;
        }
    }
    // At most one Arrived call is queued at a time; the flag is cleared on the home thread before
    // calling Arrived, so packets during the handler post again.
    if (arrived && !src->m_arrivalPending.exchange(true))
        QMetaObject::invokeMethod(
            src->m_home.get(),
            [src] {
                src->m_arrivalPending = false;
                if (src->Arrived)
                    src->Arrived();
            },
            Qt::QueuedConnection);
}

void TSigrokSource::SetEveryReading(bool on)
{
    // Taken at the next opening, when the channels are known.
    m_everyReading = on;
}

TSigrokProbe ProbeSigrokDevice(const QString &driver, const QString &conn, const QString &serialComm, int ms)
{
    TSigrokSource source(driver, conn, serialComm);
    source.Open();
    // Blocks the calling thread for ms while the session thread stores readings; no reading by
    // then leaves Lines empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    TSigrokProbe probe{source.DeviceName(), source.ChannelNames(), std::nullopt};
    if (const auto readings = source.Take())
        probe.Lines = ReadingLines(*readings);
    source.Close();
    return probe;
}

std::unique_ptr<TReadingSource> MakeSigrokSource(const QString &driver, const QString &conn,
                                                 const QString &serialComm)
{
    return std::make_unique<TSigrokSource>(driver, conn, serialComm);
}

} // namespace Zentrix
