// The window's samples on the lab feed when section MQTT of the settings file names a broker.
#include "labfeed/LabFeed.h"
#include "Responders.h"
#include "TestBroker.h"
#include "TestDir.h"
#include "app/TfrmMain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

TEST(WindowFeed, SamplesOfTheRunReachTheBrokerOfSectionMqtt)
{
    // TestBroker::Missing() gives a non-empty reason when no broker can run on this machine, and
    // the test is then skipped rather than failed.
    const QString missing = TestBroker::Missing();
    if (!missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    TestBroker broker;
    ASSERT_TRUE(broker.Start());
    // The wildcard "lab/#" catches every topic under the TOPIC prefix written below, so one
    // subscriber collects both the sample and the status topics.
    TestSubscriber sub(broker, "lab/#");
    ASSERT_TRUE(sub.Ready());

    TestProgramDir program;
    // MODEL=2 selects NAME2. As the model-table tests show, the first digit is the type and the
    // rest, "Orbis BM-56 #2", is the name that forms the topic.
    program.writeIni("[ZENTRIX]\nMODEL=2\n[MODEL]\nNAME1=1Orbis BM-55\nNAME2=1Orbis BM-56 #2\n[MQTT]\nURL=" +
                     broker.Url().toUtf8() + "\nTOPIC=lab/b\n");
    auto frame = std::make_unique<TfrmMain>();
    frame->CreateChildWindows();
    auto *feed = frame->findChild<TLabFeed *>();
    ASSERT_NE(feed, nullptr);
    // Waits up to 5 s for the feed to connect. On a timeout, the feed's last error is printed to
    // explain why.
    ASSERT_TRUE(QTest::qWaitFor([&] { return feed->Connected(); }, 5000)) << feed->LastError().toStdString();

    TSample s;
    s.Number = 7;
    s.Stamp = QDateTime::currentDateTime();
    s.Time = "10:00:00";
    s.Main = "DC  1.244V   ";
    JudgeSample(s);
    emit frame->Core->SampleTaken(s);
    // The topic is the prefix, then the model name with '#' turned into '_', then "sample":
    // "lab/b" + "/Orbis BM-56 _2" + "/sample".
    const QByteArray topic = "lab/b/Orbis BM-56 _2/sample";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sub.Payloads(topic).isEmpty(); }, 5000))
        << sub.Read().constData();
    const QJsonObject o = QJsonDocument::fromJson(sub.Payloads(topic).first()).object();
    EXPECT_EQ(o["number"].toInt(), 7);
    // The main reading "DC  1.244V   " must arrive in the JSON as the number 1.244 under
    // main.value, not as text.
    EXPECT_DOUBLE_EQ(o["main"].toObject()["value"].toDouble(), 1.244);

    // A run waiting for its meter says so, and "online" again when it is back; closing the
    // program says "offline".
    const QByteArray status = "lab/b/Orbis BM-56 _2/status";
    emit frame->Core->WaitChanged(true);
    emit frame->Core->WaitChanged(false);
    // Destroying the frame is what must publish "offline", so it has to happen before the wait
    // below.
    frame.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sub.Payloads(status).contains("offline"); }, 5000))
        << sub.Read().constData();
    // Only the first four status payloads are compared, so anything published after "offline" does
    // not fail the test.
    EXPECT_EQ(sub.Payloads(status).mid(0, 4), QList<QByteArray>({"online", "waiting", "online", "offline"}))
        << sub.Read().constData();
}

TEST(WindowFeed, WithoutSectionMqttThereIsNoFeedAndABadUrlIsToldNotFatal)
{
    {
        TestProgramDir program;
        program.writeIni("[ZENTRIX]\nMODEL=1\n");
        TfrmMain frame;
        EXPECT_EQ(frame.findChild<TLabFeed *>(), nullptr);
    }
    Responders answer;
    TestProgramDir program;
    program.writeIni("[MQTT]\nURL=http://broker.lab\n");
    TfrmMain frame;
    EXPECT_EQ(frame.findChild<TLabFeed *>(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 2000));
    EXPECT_TRUE(answer.messages[0].text.contains("mqtt://")) << answer.messages[0].text.toStdString();
}

} // namespace
