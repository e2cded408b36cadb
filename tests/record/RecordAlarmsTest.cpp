// zentrix-record's figures and alarms against dmm-sim: the summary of every sample, and each alarm's
// raise and clear in the events file, in a command's environment, on the desktop (a notification
// service of the test's own on a private session bus) and on a real mosquitto broker.
#include "PrivateBus.h"
#include "RecordRun.h"
#include "ScpiSim.h"
#include "TestBroker.h"

#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {

class RecordAlarms : public RecordRun
{
protected:
    ScpiSim scpi;

    // A run of n readings of the SCPI simulator, one each 20 ms, every fifth an overload.
    QString runScpi(int n, const QStringList &more, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        scpi.Start({"--overload-every", "5"});
        rec.setProcessEnvironment(env);
        return runRecorder(QStringList{"--driver", "scpi", "--conn", QStringLiteral("tcp/127.0.0.1/%1").arg(scpi.port),
                                       "--every-reading", "--interval-ms", "20", "--count", QString::number(n), "-q"} +
                           more);
    }
    // The lines of the run's events file that are alarms.
    QList<QJsonObject> alarmEvents()
    {
        QList<QJsonObject> out;
        const QString data = journalData();
        for (const QByteArray &line : read(data.left(data.size() - 4) + ".events.jsonl").split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o["event"].toString() == "alarm")
                out << o;
        }
        return out;
    }
};

TEST_F(RecordAlarms, SummaryOfEverySampleWithEveryDigitAndOverloadsApart)
{
    writeIni("");
    const QString err = runScpi(20, {"--summary", path("figures.json")});
    ASSERT_EQ(rec.exitCode(), 0) << err.toStdString();
    // The meter's numbers: the journal's full ones where the line could not hold every digit.
    const QString data = journalData();
    const QList<QByteArray> rows = rowsOf(read(data));
    const QList<QByteArray> full = read(data.left(data.size() - 4) + ".full.csv").trimmed().split('\n');
    ASSERT_EQ(rows.size(), 20);
    std::vector<double> values;
    int overloads = 0;
    for (const QByteArray &row : rows) {
        const QByteArray line = row.split(',')[1];
        if (line.contains("OL")) {
            ++overloads;
            continue;
        }
        double v = line.mid(2, 7).trimmed().toDouble();
        for (const QByteArray &f : full)
            if (f.startsWith(row.split(',')[0] + ',') && !f.split(',')[1].isEmpty())
                v = f.split(',')[1].toDouble();
        values.push_back(v);
    }
    ASSERT_GE(overloads, 3);
    double mean = 0;
    for (double v : values)
        mean += v / static_cast<double>(values.size());
    double sq = 0;
    for (double v : values)
        sq += (v - mean) * (v - mean);

    const QJsonObject doc = QJsonDocument::fromJson(read(path("figures.json"))).object();
    EXPECT_EQ(doc["samples"].toInt(), 20);
    const QJsonObject main = doc["channels"].toArray()[0].toObject();
    EXPECT_EQ(main["name"].toString(), "main");
    EXPECT_EQ(main["unit"].toString(), "V");
    EXPECT_EQ(main["count"].toInt(), static_cast<int>(values.size()));
    EXPECT_EQ(main["overloads"].toInt(), overloads);
    EXPECT_EQ(main["blanks"].toInt(), 0);
    EXPECT_NEAR(main["mean"].toDouble(), mean, 1e-12);
    EXPECT_NEAR(main["stddev"].toDouble(), std::sqrt(sq / static_cast<double>(values.size())), 1e-12);
    EXPECT_EQ(main["first"].toObject()["value"].toDouble(), values.front());
    EXPECT_EQ(main["last"].toObject()["sample"].toInt(), 19);
    // A channel the meter never filled has blanks only.
    const QJsonObject sub3 = doc["channels"].toArray()[3].toObject();
    EXPECT_EQ(sub3["count"].toInt(), 0);
    EXPECT_TRUE(sub3["mean"].isNull());
    // And a line a channel with numbers on standard error.
    EXPECT_TRUE(err.contains(QStringLiteral("main: %1 numbers, mean ").arg(values.size()))) << err.toStdString();
}

TEST_F(RecordAlarms, EachOverloadRaisesAndClearsOnceInTheEventsFileAndTheCommandsEnvironment)
{
    writeIni("");
    // The command writes what it is given; a value can inject nothing, it is never in the command line.
    QFile script(path("told.sh"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf '%s|%s|%s|%s|%s|%s\\n' \"$1\" \"$ZENTRIX_ALARM\" \"$ZENTRIX_CHANNEL\" "
                 "\"$ZENTRIX_VALUE\" \"$ZENTRIX_UNIT\" \"$ZENTRIX_STATE\" >> \"$(dirname \"$0\")/told.txt\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString err = runScpi(10, {"--alarm", "main overload do event run " + path("told.sh") + " arg1",
                                     "--alarm", "main below -100"});
    ASSERT_EQ(rec.exitCode(), 0) << err.toStdString();

    // Each overload raises at its sample and clears at the next, which is a number.
    QList<int> expected;
    const QList<QByteArray> rows = rowsOf(read(journalData()));
    for (int r = 0; r < rows.size(); ++r)
        if (rows[r].split(',')[1].contains("OL"))
            expected << r << r + 1;
    if (!expected.isEmpty() && expected.last() == rows.size())
        expected.removeLast();
    ASSERT_GE(expected.size(), 3);
    const QList<QJsonObject> events = alarmEvents();
    ASSERT_EQ(events.size(), expected.size()) << read(journalData()).constData();
    for (qsizetype i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i]["rule"].toString(), "A1");
        EXPECT_EQ(events[i]["channel"].toString(), "main");
        EXPECT_EQ(events[i]["sample"].toInt(), expected[i]);
        EXPECT_EQ(events[i]["state"].toString(), i % 2 ? "cleared" : "raised");
    }
    EXPECT_EQ(events[0]["value"].toString(), "OL");
    EXPECT_TRUE(events[1]["value"].isDouble());

    // The command ran for each, with the facts in its environment only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return read(path("told.txt")).count('\n') == events.size(); }, 5000))
        << read(path("told.txt")).constData();
    const QList<QByteArray> told = read(path("told.txt")).trimmed().split('\n');
    EXPECT_EQ(told[0], "arg1|A1|main|OL||raised");
    EXPECT_TRUE(told[1].startsWith("arg1|A1|main|1.")) << told[1].constData();
    EXPECT_TRUE(told[1].endsWith("|V|cleared")) << told[1].constData();
}

TEST_F(RecordAlarms, ARuleThatDoesNotParseOrNamesNoChannelExitsTwoNamingIt)
{
    writeIni("");
    const struct
    {
        const char *rule, *says;
    } cases[] = {
        {"vin.main above 5", "there is no channel \"vin.main\""},
        {"main outside 5.25 4.75", "upside down"},
        {"main sideways 3", "A1, character 6"},
    };
    for (const auto &c : cases) {
        const QString err = runRecorder({"--port", path("nothing"), "--count", "1", "--alarm", c.rule});
        EXPECT_EQ(rec.exitCode(), 2) << c.rule;
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.rule)) && err.contains(QString::fromUtf8(c.says)))
            << c.rule << ": " << err.toStdString();
    }
}

TEST_F(RecordAlarms, TheWatchdogRaisesWhenTheMeterFallsSilentAndClearsWhenItIsBack)
{
    // One poll a second; the meter falls silent after two answers for three polls, then answers
    // again (the run waits for a silent meter).
    writeIni("[LINK]\nWAITSILENT=1\n");
    startMeter({"--silent-after", "2", "--silent-polls", "3"});
    const QString err = runRecorder({"--count", "4", "--on-silence", "wait", "--alarm", "silent 1500ms", "-q"}, 60000);
    ASSERT_EQ(rec.exitCode(), 0) << err.toStdString();
    const QList<QJsonObject> events = alarmEvents();
    ASSERT_EQ(events.size(), 2) << err.toStdString();
    EXPECT_EQ(events[0]["state"].toString(), "raised");
    EXPECT_TRUE(events[0]["channel"].toString().isEmpty());
    EXPECT_EQ(events[1]["state"].toString(), "cleared");
    EXPECT_TRUE(err.contains("alarm A1 raised")) << err.toStdString();
}

TEST_F(RecordAlarms, TheDesktopIsToldOnAPrivateSessionBus)
{
    const QString missing = PrivateBus::Missing();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    PrivateBus bus;
    ASSERT_TRUE(bus.Start());
    QDBusConnection listener = bus.Connect("desktop");
    ASSERT_TRUE(listener.isConnected());
    FakeNotifications desktop;
    ASSERT_TRUE(listener.registerService("org.freedesktop.Notifications"));
    ASSERT_TRUE(listener.registerObject("/org/freedesktop/Notifications", &desktop, QDBusConnection::ExportAllSlots));

    writeIni("[ALARMS]\nA1=main overload do notify\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    rec.setProcessEnvironment(env);
    // The recorder runs while this process answers the bus.
    scpi.Start({"--overload-every", "5"});
    startRecorder({"--driver", "scpi", "--conn", QStringLiteral("tcp/127.0.0.1/%1").arg(scpi.port), "--every-reading",
                   "--interval-ms", "20", "--count", "7", "-q"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(rec.exitCode(), 0) << rec.readAllStandardError().constData();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.shown.size() >= 2; }, 5000));
    EXPECT_EQ(desktop.shown[0].summary, "Alarm A1 raised");
    EXPECT_TRUE(desktop.shown[0].body.contains("main: OL")) << desktop.shown[0].body.toStdString();
    EXPECT_EQ(desktop.shown[1].summary, "Alarm A1 cleared");
}

TEST_F(RecordAlarms, AnAlarmAndTheFiguresAreRetainedMessagesOnTheMetersTopics)
{
    const QString missing = TestBroker::Missing();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TestBroker broker;
    ASSERT_TRUE(broker.Start());
    writeIni("[MODEL]\nNAME1=1Bench DMM\n");
    const QString err = runScpi(7, {"--mqtt", broker.Url(), "--alarm", "main overload do mqtt"});
    ASSERT_EQ(rec.exitCode(), 0) << err.toStdString();
    // Retained: a subscriber that comes after the run still gets the last one.
    TestSubscriber late(broker, "zentrix/+/alarm");
    ASSERT_TRUE(late.Ready());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !late.Payloads("zentrix/Bench DMM/alarm").isEmpty(); }, 5000))
        << late.Read().constData();
    const QJsonObject o = QJsonDocument::fromJson(late.Payloads("zentrix/Bench DMM/alarm").last()).object();
    EXPECT_EQ(o["rule"].toString(), "A1");
    EXPECT_EQ(o["channel"].toString(), "main");
    EXPECT_TRUE(o["sample"].isDouble());
    // The run's figures, retained too: sent once a minute and at the end.
    TestSubscriber figures(broker, "zentrix/+/stats");
    ASSERT_TRUE(figures.Ready());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !figures.Payloads("zentrix/Bench DMM/stats").isEmpty(); }, 5000));
    const QJsonObject stats = QJsonDocument::fromJson(figures.Payloads("zentrix/Bench DMM/stats").last()).object();
    EXPECT_EQ(stats["samples"].toInt(), 7);
    EXPECT_EQ(stats["channels"].toArray()[0].toObject()["name"].toString(), "main");
}

} // namespace
