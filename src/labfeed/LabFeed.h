#pragma once

#include "acquisition/RunCore.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <deque>
#include <optional>

class QSocketNotifier;
class QTimer;
struct mosquitto;
struct mosquitto_message;

namespace Zentrix {

// Where the lab feed publishes: from an mqtt:// or mqtts:// URL and the topic prefix.
struct TMqttSection;

struct LabFeedConfig
{
    QString host;
    int port = 1883;
    QString user;
    QString password;
    bool tls = false;
    QString caFile; // mqtts: a CA file; the system's CA folder otherwise
    QString prefix = QStringLiteral("zentrix");
    QString meter = QStringLiteral("meter"); // already fit for a topic level
    int queueLimit = 10000;                  // samples waiting for the broker

    QString SampleTopic() const { return prefix + '/' + meter + QStringLiteral("/sample"); }
    QString StatusTopic() const { return prefix + '/' + meter + QStringLiteral("/status"); }
};

// Reads mqtt://[user[:password]@]host[:port] or mqtts://...; user and password not in the URL
// come from ZENTRIX_MQTT_USER and ZENTRIX_MQTT_PASSWORD, a CA file for mqtts from
// ZENTRIX_MQTT_CAFILE. Nothing (and the reason in error) for a URL that is not one of these.
std::optional<LabFeedConfig> ParseLabFeedUrl(const QString &url, QString *error = nullptr);
// The feed a section MQTT asks for (the recorder's options put over it first), for the meter of the
// MODEL row: nothing with an empty reason when the URL is empty, nothing with the reason when the
// URL is not one. A TOPIC replaces the default prefix unless it is empty.
std::optional<LabFeedConfig> LabFeedFromSection(const TMqttSection &section, QString *error);

// A name usable as one topic level: no '/', '+', '#' or control characters; never empty.
QString TopicLevel(const QString &name);

// The JSON of one sample: number, time (ISO 8601 with its offset), accepted, and per channel the
// raw line, function code, value (a number or null) and unit.
QByteArray SampleJson(const TSample &s);

// Publishes every sample handed to it to an MQTT broker (QoS 1, the last one retained), with a
// retained status "online" ("waiting" while the run waits for its meter) and the will "offline". It runs on the event loop of its thread with
// no thread of its own; a broker that is down, slow or gone never holds up the caller: samples
// wait in a bounded queue (the oldest goes when it is full, and is counted) while the client
// reconnects with back-off.
class TLabFeed : public QObject
{
    Q_OBJECT

public:
    explicit TLabFeed(const LabFeedConfig &config, QObject *parent = nullptr);
    // Says "offline" and disconnects if it can without waiting.
    ~TLabFeed() override;

    // The feed the settings file asks for (section MQTT: URL, TOPIC), for the meter of the
    // settings; nullptr without a URL. Throws AppError for a URL it cannot use.
    static TLabFeed *FromSettings(QObject *parent);

    const LabFeedConfig &Config() const { return m_config; }
    // Starts connecting; samples handed over before wait in the queue.
    void Start();
    void Publish(const TSample &sample);
    // A bench's further meter's sample on <prefix>/<meter>/sample, and the computed channels of a
    // tick (JSON made by the caller) on <prefix>/<bench>/computed; queued with the samples.
    void PublishAs(const QString &meter, const TSample &sample);
    void PublishComputed(const QString &bench, const QByteArray &json);
    // A message of the run's own on <prefix>/<meter>/<level> (alarm, stats); meter empty: the
    // feed's meter.
    void PublishOn(const QString &meter, const QString &level, const QByteArray &json);
    // The run waits for its meter (status "waiting") or has it again ("online"); told the broker
    // at once when connected, else on connecting.
    void SetWaiting(bool waiting);
    bool Waiting() const { return m_waiting; }
    // Waits up to timeoutMs for the queue to empty, then says "offline", disconnects and emits
    // Finished. The samples still waiting then are counted by Unsent().
    void Finish(int timeoutMs);

    bool Connected() const { return m_connected; }
    qint64 Delivered() const { return m_delivered; } // acknowledged by the broker
    qint64 Dropped() const { return m_dropped; }     // pushed out of a full queue
    qint64 Unsent() const { return m_unsent; }       // still waiting when Finish gave up
    int Queued() const { return static_cast<int>(m_queue.size()) + m_inFlight; }
    QString LastError() const { return m_lastError; }

signals:
    void ConnectionChanged(bool connected, const QString &text);
    void Finished();

private:
    static void onConnect(mosquitto *, void *self, int rc);
    static void onDisconnect(mosquitto *, void *self, int rc);
    static void onPublish(mosquitto *, void *self, int mid);

    void enqueue(const QByteArray &topic, const QByteArray &json);
    void connectNow();
    int publishStatus();
    void scheduleReconnect(const QString &why);
    void pump();
    void afterCall(int rc);
    void syncNotifiers();
    void dropNotifiers();
    void misc();
    void finishNow();
    void emitFinished();

    LabFeedConfig m_config;
    mosquitto *m_mosq = nullptr;
    QSocketNotifier *m_read = nullptr;
    QSocketNotifier *m_write = nullptr;
    int m_fd = -1;
    QTimer *m_misc;
    QTimer *m_retry;
    QTimer *m_finishDeadline;
    QTimer *m_byeDeadline;
    std::deque<std::pair<QByteArray, QByteArray>> m_queue; // topic, message
    QSet<int> m_sampleMids;
    int m_inFlight = 0;
    int m_backoffMs = 0;
    bool m_started = false;
    bool m_connectTried = false;
    bool m_finishedTold = false;
    bool m_connected = false;
    bool m_finishing = false;
    bool m_finished = false;
    bool m_waiting = false;
    qint64 m_delivered = 0;
    qint64 m_dropped = 0;
    qint64 m_unsent = 0;
    QString m_lastError;
};

} // namespace Zentrix
