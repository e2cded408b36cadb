/*
 * Publishes JSON to an MQTT broker through libmosquitto, driven by the Qt event loop rather than
 * by a library thread. Start sets up the client, its last will and TLS, then connectNow begins an
 * asynchronous connect. Two QSocketNotifiers service the client's socket, and misc services it
 * once a second. Messages wait in a bounded queue that pump drains into a window of unacknowledged
 * QoS 1 publishes, and onPublish refills that window. afterCall turns lost-connection codes into
 * reconnects with doubling backoff. Finish drains the queue, then finishNow publishes offline,
 * disconnects, and Finished follows.
 */
#include "labfeed/LabFeed.h"

#include "base/AppError.h"
#include "base/ReadingLine.h"
#include "settings/Global.h"
#include "settings/Sections.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <mosquitto.h>
#include <mutex>

namespace Zentrix {

namespace {

// Messages handed to the client and not yet acknowledged: the rest wait in our own bounded queue,
// so that a slow broker never grows the client's queue without bound.
constexpr int kInFlightWindow = 20;
constexpr int kKeepAliveSeconds = 10;
// Reconnect delays go 500, 1000, 2000, 4000, 8000 ms and then stay at 8000.
constexpr int kFirstBackoffMs = 500;
constexpr int kMaxBackoffMs = 8000;

// Runs once per process however many feeds exist. SIGPIPE is ignored only while it still has its
// default action, so a handler the program installed is kept.
void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        // The client writes to its socket with write(): a broker gone between two writes would
        // otherwise end the whole program with SIGPIPE instead of an error to reconnect from.
        struct sigaction old = {};
        if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL)
            std::signal(SIGPIPE, SIG_IGN);
    });
}

// Formats an offset in seconds as ±HH:MM, dropping leftover seconds: 7200 gives +02:00 and -16200
// gives -04:30.
QString offsetText(int seconds)
{
    const QChar sign = seconds < 0 ? QChar('-') : QChar('+');
    const int a = std::abs(seconds) / 60;
    return QStringLiteral("%1%2:%3").arg(sign).arg(a / 60, 2, 10, QChar('0')).arg(a % 60, 2, 10, QChar('0'));
}

// The value is the sample's number of the channel: every digit the meter gave, in the line's unit.
QJsonObject channelJson(const QString &line, const std::optional<double> &v)
{
    // A missing value becomes JSON null rather than an absent key, so every channel object has the
    // same four keys.
    QJsonObject o;
    o.insert(QStringLiteral("raw"), line);
    o.insert(QStringLiteral("function"), LineFunction(line));
    o.insert(QStringLiteral("value"), v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("unit"), LineUnit(line));
    return o;
}

} // namespace

std::optional<LabFeedConfig> ParseLabFeedUrl(const QString &url, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<LabFeedConfig> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    if (!u.isValid())
        return fail(QStringLiteral("'%1' is not a URL").arg(url));
    LabFeedConfig c;
    const QString scheme = u.scheme().toLower();
    if (scheme == QLatin1String("mqtts"))
        c.tls = true;
    else if (scheme != QLatin1String("mqtt"))
        return fail(QStringLiteral("'%1' is not an mqtt:// or mqtts:// URL").arg(url));
    c.host = u.host();
    if (c.host.isEmpty())
        return fail(QStringLiteral("'%1' names no host").arg(url));
    if (!u.path().isEmpty() && u.path() != QLatin1String("/"))
        return fail(QStringLiteral("'%1': the topic prefix is set apart, not in the URL").arg(url));
    c.port = u.port(c.tls ? 8883 : 1883);
    if (c.port < 1 || c.port > 65535)
        return fail(QStringLiteral("'%1' has no valid port").arg(url));
    c.user = u.userName(QUrl::FullyDecoded);
    c.password = u.password(QUrl::FullyDecoded);
    // Secrets are better kept out of a command line that every user can see.
    if (c.user.isEmpty())
        c.user = qEnvironmentVariable("ZENTRIX_MQTT_USER");
    if (c.password.isEmpty())
        c.password = qEnvironmentVariable("ZENTRIX_MQTT_PASSWORD");
    // The CA file comes only from the environment. When it is empty, Start uses the system
    // certificate directory instead.
    c.caFile = qEnvironmentVariable("ZENTRIX_MQTT_CAFILE");
    return c;
}

// Makes one safe topic level: '/', '+', '#' and control characters become '_'. Example: " bench/2
// #a " gives "bench_2 _a", and a blank name gives "meter".
QString TopicLevel(const QString &name)
{
    QString out;
    for (QChar ch : name.trimmed())
        out += (ch == QChar('/') || ch == QChar('+') || ch == QChar('#') || ch.unicode() < 32 ||
                ch.unicode() == 127)
                   ? QChar('_')
                   : ch;
    return out.isEmpty() ? QStringLiteral("meter") : out;
}

QByteArray SampleJson(const TSample &s)
{
    QJsonObject o;
    o.insert(QStringLiteral("number"), s.Number);
    o.insert(QStringLiteral("time"),
             s.Stamp.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + offsetText(s.Stamp.offsetFromUtc()));
    o.insert(QStringLiteral("accepted"), s.Accepted);
    o.insert(QStringLiteral("main"), channelJson(s.Main, s.ValueOf(0)));
    o.insert(QStringLiteral("sub1"), channelJson(s.Sub1, s.ValueOf(1)));
    o.insert(QStringLiteral("sub2"), channelJson(s.Sub2, s.ValueOf(2)));
    o.insert(QStringLiteral("sub3"), channelJson(s.Sub3, s.ValueOf(3)));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Only wires timers; nothing touches the network until Start. The retry timer reconnects, the
// finish deadline forces finishNow, and the bye deadline emits Finished if the broker's disconnect
// never comes.
TLabFeed::TLabFeed(const LabFeedConfig &config, QObject *parent)
    : QObject(parent), m_config(config), m_misc(new QTimer(this)), m_retry(new QTimer(this)),
      m_finishDeadline(new QTimer(this)), m_byeDeadline(new QTimer(this))
{
    initLibrary();
    m_misc->setInterval(1000);
    connect(m_misc, &QTimer::timeout, this, &TLabFeed::misc);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &TLabFeed::connectNow);
    m_finishDeadline->setSingleShot(true);
    connect(m_finishDeadline, &QTimer::timeout, this, &TLabFeed::finishNow);
    m_byeDeadline->setSingleShot(true);
    connect(m_byeDeadline, &QTimer::timeout, this, &TLabFeed::emitFinished);
}

// Sends offline without waiting for delivery. The notifiers go before the client whose socket they
// watch.
TLabFeed::~TLabFeed()
{
    if (!m_mosq)
        return;
    if (m_connected && !m_finished) {
        const QByteArray status = m_config.StatusTopic().toUtf8();
        mosquitto_publish(m_mosq, nullptr, status.constData(), 7, "offline", 1, true);
        mosquitto_disconnect(m_mosq);
    }
    delete m_read;
    delete m_write;
    mosquitto_destroy(m_mosq);
}

// No URL gives nullopt with an empty error, which FromSettings treats as the feed being off. A bad
// URL gives nullopt with the reason.
std::optional<LabFeedConfig> LabFeedFromSection(const TMqttSection &section, QString *error)
{
    if (error)
        error->clear();
    if (section.Url.isEmpty())
        return std::nullopt;
    std::optional<LabFeedConfig> c = ParseLabFeedUrl(section.Url, error);
    if (!c)
        return std::nullopt;
    if (!section.Topic.isEmpty())
        c->prefix = section.Topic;
    c->meter = TopicLevel(ModelName(Settings.MODEL));
    return c;
}

TLabFeed *TLabFeed::FromSettings(QObject *parent)
{
    QString why;
    const std::optional<LabFeedConfig> c = LabFeedFromSection(ReadMqttSection(), &why);
    if (!c) {
        if (why.isEmpty())
            return nullptr;
        throw AppError(QStringLiteral("Lab feed: %1").arg(why));
    }
    auto *feed = new TLabFeed(*c, parent);
    feed->Start();
    return feed;
}

void TLabFeed::Start()
{
    // A failure to create the client or to set up TLS leaves m_lastError set with no timer and no
    // connect, and later calls return here.
    if (m_started)
        return;
    m_started = true;
    // this is the user data that the static callbacks cast back to TLabFeed.
    m_mosq = mosquitto_new(nullptr, true, this);
    if (!m_mosq) {
        m_lastError = QStringLiteral("cannot make an MQTT client");
        return;
    }
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosq, &TLabFeed::onConnect);
    mosquitto_disconnect_callback_set(m_mosq, &TLabFeed::onDisconnect);
    mosquitto_publish_callback_set(m_mosq, &TLabFeed::onPublish);
    const QByteArray status = m_config.StatusTopic().toUtf8();
    // The retained "offline" will is published by the broker if the client vanishes without a
    // clean disconnect.
    mosquitto_will_set(m_mosq, status.constData(), 7, "offline", 1, true);
    if (!m_config.user.isEmpty()) {
        const QByteArray user = m_config.user.toUtf8(), password = m_config.password.toUtf8();
        mosquitto_username_pw_set(m_mosq, user.constData(),
                                  m_config.password.isEmpty() ? nullptr : password.constData());
    }
    if (m_config.tls) {
        // With no CA file, /etc/ssl/certs is used as the CA directory.
        const QByteArray ca = QFile::encodeName(m_config.caFile);
        const int rc =
            mosquitto_tls_set(m_mosq, ca.isEmpty() ? nullptr : ca.constData(),
                              ca.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            // Never falls back to a plain connection, which would show the password to the network.
            m_lastError = QStringLiteral("TLS: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
            return;
        }
    }
    m_misc->start();
    connectNow();
}

void TLabFeed::connectNow()
{
    // m_connectTried is set whatever rc was, so every later attempt takes the reconnect path. On
    // success, notifiers are put on the new socket.
    if (!m_mosq || m_connected || m_finished)
        return;
    const QByteArray host = m_config.host.toUtf8();
    const int rc = m_connectTried
                       ? mosquitto_reconnect_async(m_mosq)
                       : mosquitto_connect_async(m_mosq, host.constData(), m_config.port, kKeepAliveSeconds);
    m_connectTried = true;
    if (rc != MOSQ_ERR_SUCCESS) {
        scheduleReconnect(rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(std::strerror(errno))
                                               : QString::fromUtf8(mosquitto_strerror(rc)));
        return;
    }
    syncNotifiers();
}

// While a retry is pending, further failures neither restart the timer nor double the delay again.
// Only onConnect resets the backoff.
void TLabFeed::scheduleReconnect(const QString &why)
{
    if (!why.isEmpty())
        m_lastError = why;
    dropNotifiers();
    if (m_finished || m_retry->isActive())
        return;
    m_backoffMs = m_backoffMs == 0 ? kFirstBackoffMs : std::min(m_backoffMs * 2, kMaxBackoffMs);
    m_retry->start(m_backoffMs);
}

// Called from within a mosquitto_loop_* call. On success the status is handed to the client before
// pump sends anything queued.
void TLabFeed::onConnect(mosquitto *, void *self, int rc)
{
    auto *f = static_cast<TLabFeed *>(self);
    if (rc != 0) {
        // Refused (credentials, protocol): try again later, the operator sees why.
        f->m_lastError = QString::fromUtf8(mosquitto_connack_string(rc));
        emit f->ConnectionChanged(false, f->m_lastError);
        return;
    }
    f->m_connected = true;
    f->m_backoffMs = 0;
    f->m_lastError.clear();
    f->publishStatus();
    emit f->ConnectionChanged(true, QString());
    f->pump();
}

// While disconnected only the flag changes, and onConnect publishes the current value when the
// link returns.
void TLabFeed::SetWaiting(bool waiting)
{
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    if (m_mosq && m_connected && !m_finished) {
        afterCall(publishStatus());
        syncNotifiers();
    }
}

// No mid is kept, so onPublish ignores this message's acknowledgement.
int TLabFeed::publishStatus()
{
    const QByteArray status = m_config.StatusTopic().toUtf8();
    const QByteArray text = m_waiting ? QByteArrayLiteral("waiting") : QByteArrayLiteral("online");
    return mosquitto_publish(m_mosq, nullptr, status.constData(), static_cast<int>(text.size()),
                             text.constData(), 1, true);
}

// After finishNow, the disconnect it asked for lands here and leads to Finished rather than a
// reconnect. m_inFlight and m_sampleMids survive an ordinary drop.
void TLabFeed::onDisconnect(mosquitto *, void *self, int rc)
{
    auto *f = static_cast<TLabFeed *>(self);
    const bool was = f->m_connected;
    f->m_connected = false;
    // The client hands unacknowledged messages out again after a reconnect: they stay in flight.
    if (f->m_finished) {
        QTimer::singleShot(0, f, &TLabFeed::emitFinished);
        return;
    }
    const QString why = rc == 0 ? QString() : QString::fromUtf8(mosquitto_strerror(rc));
    if (was)
        emit f->ConnectionChanged(false, why);
    // Not from inside the client's own call: the socket is closed there.
    QTimer::singleShot(
        0, f, [f, why] { f->scheduleReconnect(why.isEmpty() ? QStringLiteral("disconnected") : why); });
}

// The follow-up is deferred so that no publish starts inside the client's callback. When finishing
// and Queued() reaches 0, the feed ends before its deadline.
void TLabFeed::onPublish(mosquitto *, void *self, int mid)
{
    auto *f = static_cast<TLabFeed *>(self);
    // Status messages are acknowledged too: only samples count.
    if (!f->m_sampleMids.remove(mid))
        return;
    --f->m_inFlight;
    ++f->m_delivered;
    QTimer::singleShot(0, f, [f] {
        f->pump();
        if (f->m_finishing && f->Queued() == 0)
            f->finishNow();
    });
}

void TLabFeed::Publish(const TSample &sample)
{
    enqueue(m_config.SampleTopic().toUtf8(), SampleJson(sample));
}

void TLabFeed::PublishAs(const QString &meter, const TSample &sample)
{
    enqueue((m_config.prefix + '/' + TopicLevel(meter) + QStringLiteral("/sample")).toUtf8(),
            SampleJson(sample));
}

void TLabFeed::PublishComputed(const QString &bench, const QByteArray &json)
{
    enqueue((m_config.prefix + '/' + TopicLevel(bench) + QStringLiteral("/computed")).toUtf8(), json);
}

void TLabFeed::PublishOn(const QString &meter, const QString &level, const QByteArray &json)
{
    // An empty meter uses the configured level as it stands. Example: prefix p, meter "bench/2"
    // and level status give p/bench_2/status.
    enqueue((m_config.prefix + '/' + (meter.isEmpty() ? m_config.meter : TopicLevel(meter)) + '/' + level).toUtf8(),
            json);
}

// After finishing, messages are only counted. A queueLimit of 0 or less means no limit; with a
// limit of 100 and 100 waiting, the next one drops the front one.
void TLabFeed::enqueue(const QByteArray &topic, const QByteArray &json)
{
    if (m_finished) {
        ++m_unsent;
        return;
    }
    if (m_config.queueLimit > 0 && static_cast<int>(m_queue.size()) >= m_config.queueLimit) {
        // The newest readings matter most to a dashboard: the oldest waiting one goes.
        m_queue.pop_front();
        ++m_dropped;
    }
    m_queue.push_back({topic, json});
    pump();
}

void TLabFeed::pump()
{
    if (!m_mosq || !m_connected)
        return;
    // Each message is retained at QoS 1, and its mid is kept to tell samples from status messages.
    // A failed publish leaves the message at the front for the next pump.
    while (!m_queue.empty() && m_inFlight < kInFlightWindow) {
        const QByteArray &topic = m_queue.front().first;
        const QByteArray &msg = m_queue.front().second;
        int mid = 0;
        const int rc = mosquitto_publish(m_mosq, &mid, topic.constData(), static_cast<int>(msg.size()),
                                         msg.constData(), 1, true);
        if (rc != MOSQ_ERR_SUCCESS) {
            afterCall(rc);
            break;
        }
        m_queue.pop_front();
        m_sampleMids.insert(mid);
        ++m_inFlight;
    }
    syncNotifiers();
}

void TLabFeed::afterCall(int rc)
{
    if (rc == MOSQ_ERR_SUCCESS)
        return;
    // Only codes that mean a lost link, or a client left without a socket, count as a loss. Other
    // codes are ignored here.
    const bool lost = rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO ||
                      rc == MOSQ_ERR_KEEPALIVE || rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_TLS ||
                      mosquitto_socket(m_mosq) < 0;
    if (lost) {
        const bool was = m_connected;
        m_connected = false;
        if (was)
            emit ConnectionChanged(false, QString::fromUtf8(mosquitto_strerror(rc)));
        scheduleReconnect(QString::fromUtf8(mosquitto_strerror(rc)));
    }
}

// Notifiers are remade when the socket changes and dropped when there is none. Writing is enabled
// only while the client has output pending, so an idle socket does not keep waking the loop.
void TLabFeed::syncNotifiers()
{
    if (!m_mosq)
        return;
    const int fd = mosquitto_socket(m_mosq);
    if (fd != m_fd)
        dropNotifiers();
    if (fd < 0)
        return;
    if (!m_read) {
        m_fd = fd;
        m_read = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_read, &QSocketNotifier::activated, this, [this] {
            afterCall(mosquitto_loop_read(m_mosq, 1));
            syncNotifiers();
        });
        m_write = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(m_write, &QSocketNotifier::activated, this, [this] {
            afterCall(mosquitto_loop_write(m_mosq, 1));
            syncNotifiers();
        });
    }
    m_write->setEnabled(mosquitto_want_write(m_mosq));
}

void TLabFeed::dropNotifiers()
{
    // Called from within their own signals too: they go once control is back in the loop.
    for (QSocketNotifier **n : {&m_read, &m_write})
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
    m_fd = -1;
}

// Once a second, mosquitto_loop_misc handles keep-alive and timeouts. It is skipped while no
// socket exists, since the retry timer covers that state.
void TLabFeed::misc()
{
    if (!m_mosq || m_fd < 0)
        return;
    afterCall(mosquitto_loop_misc(m_mosq));
    syncNotifiers();
}

// A repeated call only matters with a timeout of 0 or less, which ends at once. Otherwise the
// first deadline stands.
void TLabFeed::Finish(int timeoutMs)
{
    if (m_finishing) {
        if (timeoutMs <= 0)
            finishNow();
        return;
    }
    m_finishing = true;
    if (!m_started || Queued() == 0 || timeoutMs <= 0)
        finishNow();
    else
        m_finishDeadline->start(timeoutMs);
}

// Whatever is queued or in flight is counted as unsent, and late acknowledgements are ignored.
// Unconnected, Finished comes on the next loop turn, never during this call.
void TLabFeed::finishNow()
{
    if (m_finished)
        return;
    m_finished = true;
    m_finishing = true;
    m_retry->stop();
    m_finishDeadline->stop();
    m_unsent += Queued();
    m_queue.clear();
    m_inFlight = 0;
    m_sampleMids.clear();
    if (m_mosq && m_connected) {
        const QByteArray status = m_config.StatusTopic().toUtf8();
        mosquitto_publish(m_mosq, nullptr, status.constData(), 7, "offline", 1, true);
        mosquitto_disconnect(m_mosq);
        // Enables the write notifier so that the offline message and the disconnect reach the
        // socket.
        syncNotifiers();
        // Finished comes with the disconnect; a broker that never takes it does not hold us.
        m_byeDeadline->start(2000);
        return;
    }
    QTimer::singleShot(0, this, &TLabFeed::emitFinished);
}

// Reached from onDisconnect, the bye deadline or finishNow's deferred call. m_finishedTold makes
// Finished come once, whichever arrives first.
void TLabFeed::emitFinished()
{
    if (m_finishedTold)
        return;
    m_finishedTold = true;
    m_byeDeadline->stop();
    m_misc->stop();
    dropNotifiers();
    emit Finished();
}

} // namespace Zentrix
