// The lab feed's message, its URL and topic rules, and its queue with no broker to take it.
#include "labfeed/LabFeed.h"
#include "TestBroker.h"
#include "base/LocaleFormat.h"
#include "settings/Global.h"
#include "settings/Sections.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Zentrix;

namespace {

// A channel's value is the number the run judged its value field to be, read by the locale's
// separator as the data sheet, the graphs and the gauges read it: the window and the feed never
// disagree on what a reading is.
TEST(SampleJson, ValueIsTheRunsJudgementOfTheField)
{
    const struct
    {
        char separator;
        const char *line;
        std::optional<double> want;
    } cases[] = {
        {'.', "DC  1.244V   ", 1.244},
        {'.', "DC -0.012V   ", -0.012},
        {',', "DC  1,244V   ", 1.244}, // the run puts the locale's separator in the line
        {'.', "DC  1,244V   ", std::nullopt},
        {'.', "OH   1234k   ", 1234},
        {'.', "DC 1.2e-3V   ", 0.0012},
        {'.', "OH    OL M   ", std::nullopt},
        {'.', "OH   O.L M   ", std::nullopt},
        {',', "OH   O,L M   ", std::nullopt},
        {'.', "OH   -OL M   ", std::nullopt},
        {'.', "             ", std::nullopt},
        {'.', "", std::nullopt},
        {'.', "DC  --.--V   ", std::nullopt},
        {'.', "DC  1.2.3V   ", std::nullopt}, // plotted at 0, yet no reading
        {'.', "DC  1 2  V   ", std::nullopt},
        {'.', "DC    inf    ", std::nullopt},
        {'.', "DC    nan    ", std::nullopt},
    };
    for (const auto &c : cases) {
        SetDecimalSeparator(QChar(c.separator));
        TSample s;
        s.Main = QString::fromLatin1(c.line);
        JudgeSample(s);
        const QJsonValue got = QJsonDocument::fromJson(SampleJson(s)).object()["main"].toObject()["value"];
        EXPECT_EQ(got.isDouble(), c.want.has_value()) << '[' << c.line << "] " << c.separator;
        if (got.isDouble() && c.want) {
            EXPECT_DOUBLE_EQ(got.toDouble(), *c.want) << '[' << c.line << ']';
        }
    }
    ResetDecimalSeparator();
}

TEST(SampleJson, ValueHasEveryDigitTheMeterGave)
{
    TSample s;
    s.Main = QStringLiteral("DC1.23457V   ");
    s.Sub1 = QStringLiteral("DC     OLV   ");
    JudgeSample(s);
    s.Full = {1.2345678, std::nan(""), std::nan(""), std::nan("")};
    const QJsonObject o = QJsonDocument::fromJson(SampleJson(s)).object();
    EXPECT_DOUBLE_EQ(o["main"].toObject()["value"].toDouble(), 1.2345678);
    EXPECT_EQ(o["main"].toObject()["raw"].toString(), "DC1.23457V   ");
    EXPECT_TRUE(o["sub1"].toObject()["value"].isNull());
}

TEST(SampleJson, HoldsNumberTimeWithOffsetAcceptedAndEveryChannel)
{
    TSample s;
    s.Number = 41;
    s.Accepted = false;
    s.Main = "DC  1.244V   ";
    s.Sub1 = "OH   -OL M   ";
    s.Sub2 = "";
    s.Sub3 = "FR  50.02Hz  ";
    JudgeSample(s);
    const QDate d(2026, 3, 9);
    const QTime t(7, 5, 9);
    const struct
    {
        int offset;
        const char *time;
    } zones[] = {{0, "2026-03-09T07:05:09+00:00"},
                 {2 * 3600, "2026-03-09T07:05:09+02:00"},
                 {-(3 * 3600 + 30 * 60), "2026-03-09T07:05:09-03:30"}};
    for (const auto &z : zones) {
        s.Stamp = QDateTime(d, t, QTimeZone(z.offset));
        const QJsonObject o = QJsonDocument::fromJson(SampleJson(s)).object();
        EXPECT_EQ(o["time"].toString(), QString::fromLatin1(z.time));
        // The text names the same instant as the sample.
        EXPECT_EQ(QDateTime::fromString(o["time"].toString(), Qt::ISODate).toSecsSinceEpoch(),
                  s.Stamp.toSecsSinceEpoch());
    }
    const QJsonObject o = QJsonDocument::fromJson(SampleJson(s)).object();
    EXPECT_EQ(o["number"].toInt(), 41);
    EXPECT_EQ(o["accepted"], QJsonValue(false));
    const QJsonObject main = o["main"].toObject();
    EXPECT_EQ(main["raw"].toString(), s.Main);
    EXPECT_EQ(main["function"].toString(), "DC");
    EXPECT_EQ(main["unit"].toString(), "V");
    EXPECT_TRUE(main["value"].isDouble());
    EXPECT_DOUBLE_EQ(main["value"].toDouble(), 1.244);
    // An overload and a blank channel have a null value, never a zero.
    EXPECT_TRUE(o["sub1"].toObject()["value"].isNull());
    EXPECT_EQ(o["sub1"].toObject()["unit"].toString(), "M");
    EXPECT_TRUE(o["sub2"].toObject().contains("value"));
    EXPECT_TRUE(o["sub2"].toObject()["value"].isNull());
    EXPECT_EQ(o["sub2"].toObject()["raw"].toString(), "");
    EXPECT_DOUBLE_EQ(o["sub3"].toObject()["value"].toDouble(), 50.02);
}

TEST(LabFeedUrl, SchemesPortsCredentialsAndRefusals)
{
    qunsetenv("ZENTRIX_MQTT_USER");
    qunsetenv("ZENTRIX_MQTT_PASSWORD");
    const struct
    {
        const char *url;
        bool ok;
        const char *host;
        int port;
        bool tls;
        const char *user;
        const char *password;
    } cases[] = {
        {"mqtt://broker.lab", true, "broker.lab", 1883, false, "", ""},
        {"mqtt://127.0.0.1:1884", true, "127.0.0.1", 1884, false, "", ""},
        {"mqtts://broker.lab", true, "broker.lab", 8883, true, "", ""},
        {"MQTTS://broker.lab:9000/", true, "broker.lab", 9000, true, "", ""},
        {"mqtt://ann:s%40cret@broker.lab", true, "broker.lab", 1883, false, "ann", "s@cret"},
        {"mqtt://[::1]:1883", true, "::1", 1883, false, "", ""},
        {"http://broker.lab", false, "", 0, false, "", ""},
        {"broker.lab:1883", false, "", 0, false, "", ""},
        {"mqtt://", false, "", 0, false, "", ""},
        {"mqtt://broker.lab:99999", false, "", 0, false, "", ""},
        {"mqtt://broker.lab/zentrix", false, "", 0, false, "", ""},
        {"", false, "", 0, false, "", ""},
    };
    for (const auto &c : cases) {
        QString why;
        const std::optional<LabFeedConfig> got = ParseLabFeedUrl(QString::fromLatin1(c.url), &why);
        ASSERT_EQ(got.has_value(), c.ok) << c.url;
        if (!got) {
            EXPECT_FALSE(why.isEmpty()) << c.url;
            continue;
        }
        EXPECT_EQ(got->host, c.host) << c.url;
        EXPECT_EQ(got->port, c.port) << c.url;
        EXPECT_EQ(got->tls, c.tls) << c.url;
        EXPECT_EQ(got->user, c.user) << c.url;
        EXPECT_EQ(got->password, c.password) << c.url;
    }
    // Kept out of the command line: from the environment, unless the URL has them.
    qputenv("ZENTRIX_MQTT_USER", "env-user");
    qputenv("ZENTRIX_MQTT_PASSWORD", "env-pass");
    EXPECT_EQ(ParseLabFeedUrl("mqtt://h")->user, "env-user");
    EXPECT_EQ(ParseLabFeedUrl("mqtt://h")->password, "env-pass");
    EXPECT_EQ(ParseLabFeedUrl("mqtt://u:p@h")->user, "u");
    EXPECT_EQ(ParseLabFeedUrl("mqtt://u:p@h")->password, "p");
    qunsetenv("ZENTRIX_MQTT_USER");
    qunsetenv("ZENTRIX_MQTT_PASSWORD");
}

// The section as the window reads it and as the recorder's options leave it: no URL is no feed
// and no error; an empty topic keeps the default prefix instead of an empty first level.
TEST(LabFeedSection, NoUrlNoFeedTopicOverTheDefaultPrefix)
{
    ResetGlobals();
    const struct
    {
        const char *url, *topic;
        bool feed, error;
        const char *prefix;
    } cases[] = {
        {"", "", false, false, ""},
        {"", "lab", false, false, ""},
        {"mqtt://h", "", true, false, "zentrix"},
        {"mqtt://h", "lab/bench", true, false, "lab/bench"},
        {" mqtt://h ", "lab", true, false, "lab"},
        {"http://h", "lab", false, true, ""},
        {" ", "", false, true, ""},
    };
    for (const auto &c : cases) {
        QString why = "stale";
        const std::optional<LabFeedConfig> got =
            LabFeedFromSection({QString::fromLatin1(c.url), QString::fromLatin1(c.topic)}, &why);
        ASSERT_EQ(got.has_value(), c.feed) << c.url << " " << c.topic;
        EXPECT_EQ(!why.isEmpty(), c.error) << c.url << " " << c.topic;
        if (got) {
            EXPECT_EQ(got->prefix, c.prefix) << c.url << " " << c.topic;
            EXPECT_EQ(got->meter, TopicLevel(ModelName(Settings.MODEL)));
        }
    }
}

TEST(TopicLevel, WildcardsSeparatorsAndControlsNeverReachTheTopic)
{
    EXPECT_EQ(TopicLevel("Orbis BM-55 Bench"), "Orbis BM-55 Bench");
    EXPECT_EQ(TopicLevel("a/b+c#d"), "a_b_c_d");
    EXPECT_EQ(TopicLevel(QStringLiteral("x\ty") + QChar(0)), "x_y_");
    EXPECT_EQ(TopicLevel("  "), "meter");
    EXPECT_EQ(TopicLevel(""), "meter");
}

// A loopback port nobody listens on.
int closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

TEST(LabFeedQueue, BrokerDownKeepsTheNewestSamplesAndCountsTheDropped)
{
    LabFeedConfig c = *ParseLabFeedUrl(QStringLiteral("mqtt://127.0.0.1:%1").arg(closedPort()));
    c.queueLimit = 3;
    TLabFeed feed(c);
    feed.Start();
    TSample s;
    s.Stamp = QDateTime::currentDateTime();
    s.Main = "DC  1.244V   ";
    for (int i = 0; i < 8; ++i) {
        s.Number = i;
        feed.Publish(s);
        QTest::qWait(50);
    }
    EXPECT_FALSE(feed.Connected());
    EXPECT_EQ(feed.Queued(), 3);
    EXPECT_EQ(feed.Dropped(), 5);
    EXPECT_EQ(feed.Delivered(), 0);
    // The reason is there to be told.
    EXPECT_FALSE(feed.LastError().isEmpty());
    // At the end it waits no longer than it was given, and counts what it could not hand over.
    QSignalSpy finished(&feed, &TLabFeed::Finished);
    QElapsedTimer t;
    t.start();
    feed.Finish(300);
    ASSERT_TRUE(finished.wait(3000));
    EXPECT_LT(t.elapsed(), 2500);
    EXPECT_EQ(feed.Unsent(), 3);
    EXPECT_EQ(feed.Queued(), 0);
}

// While the run waits for its meter the retained status says "waiting": told at once, told first
// thing on a connection made while waiting (a broker that lost it all, too), "online" again when the
// meter is back, and "offline" at the end.
TEST(LabFeedStatus, WaitingWhileTheMeterIsAwayOnlineWhenBack)
{
    const QString missing = TestBroker::Missing();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TestBroker broker;
    ASSERT_TRUE(broker.Start());
    LabFeedConfig c = *ParseLabFeedUrl(broker.Url());
    c.meter = QStringLiteral("bench");
    const QByteArray topic = c.StatusTopic().toUtf8();
    auto statuses = [&](TestSubscriber &sub, qsizetype count) {
        (void)QTest::qWaitFor([&] { return sub.Payloads(topic).size() >= count; }, 5000);
        QTest::qWait(200); // nothing more comes
        // The broker may hand on the will after the feed's own "offline": one is what it says.
        QList<QByteArray> said = sub.Payloads(topic);
        while (said.size() >= 2 && said.last() == "offline" && said[said.size() - 2] == "offline")
            said.removeLast();
        return said;
    };
    using Said = QList<QByteArray>;

    TestSubscriber sub(broker);
    ASSERT_TRUE(sub.Ready());
    TLabFeed feed(c);
    feed.SetWaiting(true); // the meter was gone before the broker was reached
    feed.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.Connected(); }, 5000));
    EXPECT_EQ(statuses(sub, 1), Said({"waiting"}));
    feed.SetWaiting(false);
    feed.SetWaiting(false); // no news, nothing said
    EXPECT_EQ(statuses(sub, 2), Said({"waiting", "online"}));
    feed.SetWaiting(true);
    EXPECT_EQ(statuses(sub, 3), Said({"waiting", "online", "waiting"}));
    {
        // Retained: one who comes later hears the run waits.
        TestSubscriber late(broker);
        ASSERT_TRUE(late.Ready());
        EXPECT_EQ(statuses(late, 1), Said({"waiting"}));
    }

    // A broker that restarts has forgotten the status: the reconnection says it again.
    broker.Kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !feed.Connected(); }, 5000));
    ASSERT_TRUE(broker.Start());
    TestSubscriber again(broker);
    ASSERT_TRUE(again.Ready());
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed.Connected(); }, 15000));
    EXPECT_EQ(statuses(again, 1), Said({"waiting"}));
    feed.SetWaiting(false);
    QSignalSpy finished(&feed, &TLabFeed::Finished);
    feed.Finish(1000);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(statuses(again, 3), Said({"waiting", "online", "offline"}));
}

TEST(LabFeedTls, UnusableCertificatesNeverFallBackToAPlainConnection)
{
    // A plain broker on the port: a client that gave up on TLS would connect to it.
    const QString missing = TestBroker::Missing();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TestBroker broker;
    ASSERT_TRUE(broker.Start());
    qputenv("ZENTRIX_MQTT_CAFILE", "/nonexistent/ca.pem");
    const std::optional<LabFeedConfig> c =
        ParseLabFeedUrl(QStringLiteral("mqtts://u:secret@127.0.0.1:%1").arg(broker.Port()));
    qunsetenv("ZENTRIX_MQTT_CAFILE");
    ASSERT_TRUE(c);
    TLabFeed feed(*c);
    feed.Start();
    QTest::qWait(1000);
    EXPECT_FALSE(feed.Connected());
    EXPECT_TRUE(feed.LastError().startsWith("TLS")) << feed.LastError().toStdString();
}

} // namespace
