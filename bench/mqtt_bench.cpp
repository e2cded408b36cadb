// The lab feed's cost per sample: handed to the feed and acknowledged by a local mosquitto
// broker (QoS 1), samples given as fast as the feed takes them, so the figure is its throughput.
#include "BenchUtil.h"
#include "labfeed/LabFeed.h"
#include "TestBroker.h"

#include <QElapsedTimer>

using namespace Zentrix;

int main(int argc, char **argv)
{
    BenchProgram program(argc, argv);
    const QString missing = TestBroker::Missing();
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "bench_mqtt: skipped: %s\n", qPrintable(missing));
        return 0;
    }
    TestBroker broker;
    if (!broker.Start())
        return 1;
    LabFeedConfig c = *ParseLabFeedUrl(broker.Url());
    constexpr int kSamples = 20000;
    c.queueLimit = kSamples;
    TLabFeed feed(c);
    feed.Start();
    QElapsedTimer wait;
    wait.start();
    while (!feed.Connected() && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!feed.Connected())
        return 1;

    TSample s;
    s.Stamp = QDateTime::currentDateTime();
    s.Time = QStringLiteral("12:34:56");
    s.Main = QStringLiteral("DC  1.234V   ");
    s.Sub1 = QStringLiteral("AC  0.000V   ");
    s.Sub2 = QStringLiteral("FR 50.000Hz  ");
    s.Sub3 = QStringLiteral("             ");
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kSamples; ++i) {
        s.Number = i;
        feed.Publish(s);
        if (i % 64 == 0)
            QCoreApplication::processEvents();
    }
    while (feed.Delivered() < kSamples && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (feed.Delivered() < kSamples || feed.Dropped() > 0)
        return 1;
    Report("mqtt_publish_us_per_sample", t.nsecsElapsed() / 1000.0 / kSamples, "us");
    return 0;
}
