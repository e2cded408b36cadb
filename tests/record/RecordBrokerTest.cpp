// The lab feed of zentrix-record against a real mosquitto broker started by the test.
#include "RecordRun.h"
#include "TestBroker.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

class RecordBroker : public RecordRun
{
protected:
    TestBroker broker;

    void SetUp() override
    {
        const QString missing = TestBroker::Missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        RecordRun::SetUp();
        ASSERT_TRUE(broker.Start()) << "mosquitto did not start on port " << broker.Port();
    }
    static QJsonObject json(const QByteArray &payload)
    {
        QJsonParseError e;
        const QJsonDocument d = QJsonDocument::fromJson(payload, &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << payload.constData();
        return d.object();
    }
};

TEST_F(RecordBroker, EverySampleArrivesOnceAsJsonWithTheNumbersOfTheRow)
{
    TestSubscriber sub(broker);
    ASSERT_TRUE(sub.Ready());
    startMeter();
    writeIni("[MODEL]\nNAME1=1Orbis BM-55/Bench\n");
    const QString err = runRecorder({"--count", "4", "--out", path("out.DMM"), "--mqtt", broker.Url()});
    ASSERT_EQ(rec.exitCode(), 0) << err.toStdString();
    // The meter's name as one topic level.
    const QByteArray topic = "zentrix/Orbis BM-55_Bench/sample";
    ASSERT_TRUE(QTest::qWaitFor([&] { return sub.Payloads(topic).size() >= 4; }, 5000))
        << sub.Read().constData();
    const QList<QByteArray> msgs = sub.Payloads(topic);
    ASSERT_EQ(msgs.size(), 4);

    QList<QByteArray> rows = read(path("out.DMM")).split('\n');
    for (int i = 0; i < 4; ++i) {
        const QJsonObject o = json(msgs[i]);
        const QList<QByteArray> cells = rows[i + 1].split(',');
        EXPECT_EQ(o["number"].toInt(-1), i);
        EXPECT_TRUE(o["accepted"].toBool(false));
        // The row's time of day, with the offset of this machine's time zone.
        const QDateTime t = QDateTime::fromString(o["time"].toString(), Qt::ISODate);
        ASSERT_TRUE(t.isValid()) << o["time"].toString().toStdString();
        EXPECT_TRUE(QRegularExpression("[+-]\\d\\d:\\d\\d$").match(o["time"].toString()).hasMatch());
        EXPECT_EQ(t.toLocalTime().time().toString("HH:mm:ss"), QString::fromLatin1(cells[5]));
        const QJsonObject main = o["main"].toObject();
        EXPECT_EQ(main["raw"].toString(), QString::fromLatin1(cells[1]));
        EXPECT_EQ(main["function"].toString(), "DC");
        EXPECT_EQ(main["unit"].toString(), "V");
        // The number of the value field, as a JSON number.
        ASSERT_TRUE(main["value"].isDouble()) << msgs[i].constData();
        EXPECT_DOUBLE_EQ(main["value"].toDouble(), cells[1].mid(2, 7).trimmed().toDouble());
        // The simulator leaves SUB3 blank: no number, not a zero.
        EXPECT_TRUE(o["sub3"].toObject()["value"].isNull()) << msgs[i].constData();
    }
    // Online while running, offline (retained) at the end; the broker may hand on the last status
    // after the samples, on a loaded machine noticeably later.
    const QByteArray statusTopic = "zentrix/Orbis BM-55_Bench/status";
    (void)QTest::qWaitFor([&] { return sub.Payloads(statusTopic).endsWith("offline"); }, 5000);
    const QList<QByteArray> status = sub.Payloads(statusTopic);
    ASSERT_FALSE(status.isEmpty());
    EXPECT_EQ(status.first(), "online");
    EXPECT_EQ(status.last(), "offline");

    // A dashboard that comes later gets the last sample and the status at once: both are retained.
    TestSubscriber later(broker);
    ASSERT_TRUE(later.Ready());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !later.Payloads(topic).isEmpty(); }, 3000));
    EXPECT_EQ(later.Payloads(topic).size(), 1);
    EXPECT_EQ(json(later.Payloads(topic).first())["number"].toInt(), 3);
    EXPECT_EQ(later.Payloads("zentrix/Orbis BM-55_Bench/status"), QList<QByteArray>{"offline"});
}

TEST_F(RecordBroker, RecorderThatDiesIsMarkedOfflineByItsWill)
{
    startMeter();
    writeIni("COUNTREP=1\n");
    TestSubscriber sub(broker);
    ASSERT_TRUE(sub.Ready());
    startRecorder({"--mqtt", broker.Url()});
    const QByteArray status = "zentrix/meter/status";
    ASSERT_TRUE(QTest::qWaitFor([&] { return sub.Payloads(status).contains("online"); }, 5000));
    ::kill(static_cast<pid_t>(rec.processId()), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sub.Payloads(status).contains("offline"); }, 5000))
        << sub.Read().constData();
}

// The status follows the run's waits for its meter: "waiting" while it is away, "online" when it is
// back; a run stopped while it waits goes straight to "offline".
TEST_F(RecordBroker, StatusSaysWaitingWhileTheMeterIsAway)
{
    const struct
    {
        QStringList meter;
        bool stopWhileAway;
        QList<QByteArray> said;
    } cases[] = {
        {{"--replug-after", "2", "--away", "300", "--replugs", "2"}, false,
         {"online", "waiting", "online", "waiting", "online", "offline"}},
        {{"--replug-after", "2", "--away", "60000", "--replugs", "1"}, true, {"online", "waiting", "offline"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.meter.join(' ').toStdString());
        startMeter(c.meter + QStringList{"--log", path("sim.log")});
        writeIni("COUNTREP=1\n");
        // A prefix of its own: the status the case before left retained is not heard.
        const QString prefix = c.stopWhileAway ? "stopped" : "replugged";
        const QByteArray status = prefix.toUtf8() + "/meter/status";
        TestSubscriber sub(broker, prefix + "/#");
        ASSERT_TRUE(sub.Ready());
        startRecorder({"--mqtt", broker.Url(), "--mqtt-prefix", prefix});
        if (c.stopWhileAway) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return sub.Payloads(status).contains("waiting"); }, 10000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return read(path("sim.log")).count(" back ") == 2; }, 20000));
            ASSERT_TRUE(sim.WaitBetweenPolls(answered() + 1, 200));
        }
        ::kill(static_cast<pid_t>(rec.processId()), SIGTERM);
        ASSERT_TRUE(rec.waitForFinished(10000));
        EXPECT_EQ(rec.exitCode(), 0) << rec.readAllStandardError().constData();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sub.Payloads(status).contains("offline"); }, 5000));
        QTest::qWait(200);
        // The broker may hand on the will after the recorder's own "offline".
        QList<QByteArray> said = sub.Payloads(status);
        while (said.size() >= 2 && said.last() == "offline" && said[said.size() - 2] == "offline")
            said.removeLast();
        EXPECT_EQ(said, c.said);
        // Standard error tells of a return only when the meter came back.
        const QString err = QString::fromUtf8(rec.readAllStandardError());
        EXPECT_EQ(err.count("meter back after"), c.stopWhileAway ? 0 : 2) << err.toStdString();
        ::kill(static_cast<pid_t>(sim.process.processId()), SIGTERM);
        sim.process.waitForFinished(3000);
        QFile::remove(path("sim.log"));
        QDir(path("runs")).removeRecursively();
    }
}

TEST_F(RecordBroker, BrokerKilledAndBackMidRunNeitherStopsNorSlowsTheRun)
{
    startMeter();
    writeIni("COUNTREP=1\n");
    TestSubscriber before(broker, "lab/#");
    ASSERT_TRUE(before.Ready());
    // A queue of two: an outage of several samples must drop some, and say so.
    startRecorder(
        {"--out", path("out.DMM"), "--mqtt", broker.Url(), "--mqtt-queue", "2", "--mqtt-prefix", "lab/a"});
    const QByteArray topic = "lab/a/meter/sample";
    ASSERT_TRUE(QTest::qWaitFor([&] { return before.Payloads(topic).size() >= 2; }, 15000))
        << before.Read().constData();

    broker.Kill();
    const int atKill = answered();
    // The run goes on at its interval while the broker is away.
    QTest::qWait(4500);
    EXPECT_GE(answered() - atKill, 3);
    ASSERT_TRUE(broker.Start());
    TestSubscriber after(broker, "lab/#");
    ASSERT_TRUE(after.Ready());
    // Publishing resumes: samples taken after the restart arrive.
    const int atRestart = answered();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<QByteArray> msgs = after.Payloads(topic);
            return !msgs.isEmpty() && json(msgs.last())["number"].toInt() >= atRestart;
        },
        20000))
        << after.Read().constData();

    ::kill(static_cast<pid_t>(rec.processId()), SIGTERM);
    ASSERT_TRUE(rec.waitForFinished(15000));
    EXPECT_EQ(rec.exitCode(), 0);
    const QString err = QString::fromUtf8(rec.readAllStandardError());
    const auto m = QRegularExpression("lab feed: (\\d+) samples delivered, (\\d+) dropped").match(err);
    ASSERT_TRUE(m.hasMatch()) << err.toStdString();
    EXPECT_GE(m.captured(2).toInt(), 1) << err.toStdString();

    // Every poll made a row, none lost to the outage, each a second or so after the one before.
    const int n = answered();
    const QList<QByteArray> rows = read(path("out.DMM")).split('\n').mid(1, n);
    ASSERT_EQ(rows.size(), n);
    QTime prev;
    for (int r = 0; r < n; ++r) {
        EXPECT_TRUE(rows[r].startsWith(QByteArray::number(r) + ','));
        const QTime t = QTime::fromString(QString::fromLatin1(rows[r].split(',').value(5)), "HH:mm:ss");
        if (prev.isValid()) {
            EXPECT_LE(prev.secsTo(t), 2) << "row " << r;
        }
        prev = t;
    }
}

} // namespace

namespace {

// A bench on the feed: each further meter's samples under its own name, and the computed channels
// of each tick on <TOPIC>/<bench>/computed, numbered as meter 1's rows and worked out from them.
TEST_F(RecordBroker, ABenchPublishesEachMeterAndItsComputedChannels)
{
    TestSubscriber sub(broker);
    ASSERT_TRUE(sub.Ready());
    startMeter();
    SimMeter second;
    second.Start(path("meter2"), {"--scenario", "aci"});
    writeIni("");
    const QString err = runRecorder({"--count", "3", "--out", path("out.DMM"), "--mqtt", broker.Url(), "--name1",
                                     "vin", "--meter", "iin=" + path("meter2"), "--calc", "P=vin.main*iin.main[W]"});
    second.process.kill();
    second.process.waitForFinished(3000);
    ASSERT_EQ(rec.exitCode(), 0) << err.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sub.Payloads("zentrix/bench/computed").size() >= 3; }, 5000))
        << sub.Read().constData();
    const QList<QByteArray> samples = sub.Payloads("zentrix/iin/sample"), computed = sub.Payloads("zentrix/bench/computed");
    ASSERT_EQ(samples.size(), 3);
    ASSERT_EQ(computed.size(), 3);
    const QList<QByteArray> rows1 = rowsOf(read(path("out.DMM"))), rows2 = rowsOf(read(path("out.m2.DMM")));
    for (int i = 0; i < 3; ++i) {
        const QJsonObject s = json(samples[i]), c = json(computed[i]);
        EXPECT_EQ(s["number"].toInt(-1), i);
        EXPECT_EQ(s["main"].toObject()["raw"].toString().toLatin1(), rows2[i].split(',').value(1));
        EXPECT_EQ(c["number"].toInt(-1), i);
        const QJsonObject p = c["channels"].toObject()["P"].toObject();
        EXPECT_EQ(p["unit"].toString(), "W");
        // Volts times milliamperes, in base units.
        const double v = rows1[i].split(',').value(1).mid(2, 7).trimmed().toDouble();
        const double a = rows2[i].split(',').value(1).mid(2, 7).trimmed().toDouble() / 1000;
        EXPECT_NEAR(p["value"].toDouble(), v * a, 1e-12) << computed[i].constData();
        EXPECT_GE(c["elapsed_s"].toDouble(-1), 0);
    }
}

} // namespace
