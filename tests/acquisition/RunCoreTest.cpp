// The run core on its own: no window, no QApplication.
#include "base/AppError.h"
#include "FakePort.h"
#include "settings/Global.h"
#include "datafile/Journal.h"
#include "acquisition/RunCore.h"
#include "base/LocaleFormat.h"
#include "TestDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <deque>
#include <limits>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

QString mainLine(const QString &value) { return "DC" + value.rightJustified(7) + "V   "; }
QString response(const QString &main) { return main + "\rAC  0.000V   \rFR 50.000Hz  \r             \r"; }

class RunCore : public ::testing::Test
{
protected:
    TestProgramDir program;
    TRunCore core;
    FakePort *port = nullptr;
    std::vector<TSample> samples;
    std::vector<std::pair<RunEnd, QString>> ends;

    void SetUp() override
    {
        auto p = std::make_unique<FakePort>();
        port = p.get();
        core.SetPort(std::move(p));
        QObject::connect(&core, &TRunCore::SampleTaken, [this](const TSample &s) { samples.push_back(s); });
        QObject::connect(&core, &TRunCore::RunEnded,
                         [this](RunEnd why, const QString &text) { ends.emplace_back(why, text); });
        Settings.COUNTREP = true;
    }
    void sample(const QString &value)
    {
        core.RTimerTimer();
        port->receive(response(mainLine(value)), 7);
    }
    QByteArray journal() const
    {
        QFile f(core.JournalPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(RunCore, CountedRunNumbersItsSamplesAndEndsAfterTheLast)
{
    Settings.COUNTREP = false;
    Settings.COUNT = 3;
    Settings.PORT = 2;
    core.Start();
    EXPECT_TRUE(core.Running());
    EXPECT_EQ(port->PortNumber(), 2);
    EXPECT_EQ(core.PollTimer()->interval(), 2000);
    for (const char *v : {"1.000", "2.000", "3.000"})
        sample(v);
    ASSERT_EQ(samples.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(samples[i].Number, i);
        EXPECT_TRUE(samples[i].Counted);
        EXPECT_TRUE(samples[i].Accepted);
        EXPECT_EQ(samples[i].Sub2, "FR 50.000Hz  ");
        EXPECT_EQ(samples[i].Stamp.date(), QDate::currentDate());
        EXPECT_EQ(samples[i].Time, samples[i].Stamp.toString("HH:mm:ss"));
    }
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, RunEnd::CountReached);
    EXPECT_EQ(ends[0].second, "Samples completed(3)");
    EXPECT_FALSE(core.Running());
    EXPECT_FALSE(port->IsOpen());
    EXPECT_EQ(SampleCounter, 3);
}

TEST_F(RunCore, EndsOfARun)
{
    struct Case
    {
        const char *name;
        std::function<void(TRunCore &, FakePort &)> end;
        RunEnd why;
        QString text;
    };
    const Case cases[] = {
        {"three polls unanswered",
         [](TRunCore &c, FakePort &) {
             for (int i = 0; i < 4; ++i)
                 c.RTimerTimer();
         },
         RunEnd::NoReply, "Check Your System (Unit or COM1)"},
        {"device vanished", [](TRunCore &, FakePort &p) { emit p.LinkLost("Input/output error"); }, RunEnd::LinkLost,
         "Check Your System (Unit or COM1)"},
        {"operator", [](TRunCore &c, FakePort &) { c.Stop(); }, RunEnd::Operator, QString()},
    };
    for (const Case &c : cases) {
        ends.clear();
        core.Start();
        sample("1.000");
        c.end(core, *port);
        ASSERT_EQ(ends.size(), 1u) << c.name;
        EXPECT_EQ(ends[0].first, c.why) << c.name;
        EXPECT_EQ(ends[0].second, c.text) << c.name;
        EXPECT_FALSE(core.Running()) << c.name;
        EXPECT_FALSE(port->IsOpen()) << c.name;
        // Every end closes the journal: the run is no longer live.
        EXPECT_TRUE(UnsavedRuns(core.JournalDir()).isEmpty()) << c.name;
        EXPECT_FALSE(core.Journaling()) << c.name;
    }
    // One poll per sample, and no poll on the tick that gives up.
    EXPECT_EQ(port->sent.size(), 3 + 3);
}

TEST_F(RunCore, AcceptedFlagFollowsTriggerAndCapture)
{
    struct Case
    {
        int trigger, delay, capture;
        const char *high, *low;
        std::vector<const char *> values;
        std::vector<bool> accepted;
    };
    const Case cases[] = {
        {1, 1, 0, "0", "0", {"1", "6", "2", "3", "4"}, {false, false, false, true, true}},
        {2, 1, 0, "0", "0", {"-1", "5", "5"}, {false, false, true}},
        {0, 1, 3, "5", "2", {"1", "3", "5", "6"}, {false, true, true, false}},
        // Delay 0 opens the trigger at once; the capture still limits.
        {1, 0, 1, "10", "0", {"20", "5"}, {true, false}},
    };
    for (const Case &c : cases) {
        samples.clear();
        Settings.TRIGGER = c.trigger;
        Settings.VALUE = "5";
        Settings.DELAY = c.delay;
        Settings.CAPTURE = c.capture;
        Settings.HIGH = c.high;
        Settings.LOW = c.low;
        core.Start();
        for (const char *v : c.values)
            sample(v);
        core.Stop();
        ASSERT_EQ(samples.size(), c.accepted.size());
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(samples[i].Accepted, c.accepted[i]) << "trigger " << c.trigger << " sample " << i;
    }
}

// Numbers of the settings file outside what the dialog offers reach the run as they are: a
// trigger beyond the modes never arms (with delay 0 it opens at once), one of 0 or below is not
// consulted; a capture beyond the conditions accepts nothing, one of 0 or below is not
// consulted; any other main channel tests the MAIN line. The run's companion keeps them as read.
TEST_F(RunCore, SettingsOutsideTheListsAcceptAsDescribedAndAreJournalledAsRead)
{
    struct Case
    {
        const char *settings;
        std::vector<const char *> values;
        std::vector<bool> accepted;
        const char *cfgLine;
    };
    const Case cases[] = {
        {"TRIGGER=5\nDELAY=1\n", {"6", "1", "1"}, {false, false, false}, "CFG2,0,0,5,1,5,"},
        {"TRIGGER=3\nDELAY=0\n", {"1", "1"}, {true, true}, "CFG2,0,0,3,0,5,"},
        {"TRIGGER=-1\nDELAY=1\n", {"6", "1"}, {true, true}, "CFG2,0,0,-1,1,5,"},
        {"TRIGGER=1\nDELAY=-3\n", {"1", "1"}, {true, true}, "CFG2,0,0,1,-3,5,"},
        {"CAPTURE=4\n", {"3", "-1", "99"}, {false, false, false}, "CFG3,4,10,0,"},
        {"CAPTURE=-1\n", {"3", "-1"}, {true, true}, "CFG3,-1,10,0,"},
        {"CAPTURE=1\nMAINCHANNEL=4\n", {"11", "6"}, {true, false}, "CFG2,4,0,0,1,5,"},
        {"CAPTURE=1\nMAINCHANNEL=-1\n", {"11", "6"}, {true, false}, "CFG2,-1,0,0,1,5,"},
    };
    for (const Case &c : cases) {
        program.writeIni(QByteArray("[ZENTRIX]\nCOUNTREP=1\nVALUE=5\nHIGH=10\nLOW=0\n") + c.settings);
        ReadWriteSettings(true);
        samples.clear();
        core.Start();
        for (const char *v : c.values)
            sample(v);
        ASSERT_EQ(samples.size(), c.accepted.size()) << c.settings;
        for (size_t i = 0; i < samples.size(); ++i)
            EXPECT_EQ(samples[i].Accepted, c.accepted[i]) << c.settings << "sample " << i;
        QFile cfg(core.JournalPath().chopped(4) + ".CFG");
        ASSERT_TRUE(cfg.open(QIODevice::ReadOnly)) << c.settings;
        EXPECT_TRUE(cfg.readAll().contains(c.cfgLine)) << c.settings;
        core.Stop();
    }
}

TEST_F(RunCore, JournalHoldsEachSampleBeforeListenersSeeIt)
{
    core.Start();
    int rowsSeen = -1;
    QObject::connect(&core, &TRunCore::SampleTaken, [&] { rowsSeen = journal().count("\r\n") - 1; });
    sample("1.000");
    EXPECT_EQ(rowsSeen, 1);
    sample("-2.000");
    EXPECT_EQ(rowsSeen, 2);
    const QByteArray text = journal();
    EXPECT_TRUE(text.startsWith("NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n0,DC  1.000V   ,AC  0.000V   ,FR 50.000Hz  ,"))
        << text.toStdString();
    // While the run goes on it is live: not offered to another program as a dead one's.
    EXPECT_TRUE(UnsavedRuns(core.JournalDir()).isEmpty());
    const QString cfg = core.JournalPath().chopped(4) + ".CFG";
    EXPECT_TRUE(QFile::exists(cfg));
    core.Stop();
    EXPECT_EQ(ListRuns(core.JournalDir()).value(0).samples, 2);
}

// A device that streams: the test decides what each tick finds.
struct FakeSource : TReadingSource
{
    bool open = false;
    std::deque<std::optional<TReadings>> ticks;
    void Open() override { open = true; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    std::optional<TReadings> Take() override
    {
        if (ticks.empty())
            return std::nullopt;
        auto t = ticks.front();
        ticks.pop_front();
        return t;
    }
};

TReading volts(double v, int digits = 3, std::uint32_t flags = MqFlag::DC)
{
    return {Quantity::Voltage, flags, Unit::Volt, v, digits};
}

TEST_F(RunCore, AnotherSourceFeedsTheSameRunAndNothingNewIsAnUnansweredPoll)
{
    auto s = std::make_unique<FakeSource>();
    FakeSource *source = s.get();
    core.SetSource(std::move(s));
    Settings.CAPTURE = 1;
    Settings.HIGH = "2";
    source->ticks = {TReadings{volts(1.5)}, std::nullopt, TReadings{volts(2.5), volts(0.1, 1, MqFlag::AC)}};
    core.Start();
    EXPECT_TRUE(source->open);
    EXPECT_TRUE(core.LinkOpen());
    for (int i = 0; i < 3; ++i)
        core.RTimerTimer();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_FALSE(samples[0].Accepted);
    EXPECT_EQ(samples[0].Main, "DC  1.500V   ");
    EXPECT_EQ(samples[0].Sub1, "             ") << "a channel without a reading is a blank line";
    EXPECT_TRUE(samples[1].Accepted);
    EXPECT_EQ(samples[1].Number, 1);
    EXPECT_EQ(samples[1].Sub1, "AC    0.1V   ");
    // Its readings are not the meter family's counted display: the views scale them by their digits.
    EXPECT_FALSE(samples[0].Counted || samples[1].Counted);
    EXPECT_TRUE(port->sent.isEmpty());
    // Three ticks with nothing new, and the fourth gives up as for a silent meter.
    for (int i = 0; i < 4; ++i)
        core.RTimerTimer();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, RunEnd::NoReply);
    EXPECT_FALSE(source->open);
    // A device that vanishes ends the run as a vanished port does.
    ends.clear();
    core.Start();
    source->Lost("gone");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, RunEnd::LinkLost);
    EXPECT_EQ(ListRuns(core.JournalDir()).size(), 1);
}

// What a run makes of readings: the samples, the trace and the journal.
struct Road
{
    std::vector<TSample> samples;
    QStringList trace;
    QByteArray journal;
};

// The same readings through a source, and framed as a meter's response through the port: the run
// cannot tell them apart.
TEST_F(RunCore, ASourcesReadingsTakeTheRoadOfAMetersResponse)
{
    const TReading co{Quantity::Frequency, 0, Unit::Hertz, 50, 2};
    const struct
    {
        const char *name;
        QChar sep;
        std::vector<TReadings> ticks;
        QString main0; // the first sample's main line, as the operator sees it
    } cases[] = {
        {"point", '.', {{volts(1.5), volts(0.25, 3, MqFlag::AC), co}, {volts(2.5)}}, "DC  1.500V   "},
        {"comma", ',', {{volts(-0.0123, 4), std::nullopt, co, volts(1e6, 0)}, {volts(3)}}, "DC  -12.3mV  "},
        {"overload", ',', {{volts(std::numeric_limits<double>::infinity())}, {volts(-1.0 / 0.0)}}, "DC     OLV   "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto run = [&](bool typed) {
            Road road;
            TestProgramDir dir; // fresh settings, counter and runs folder for each road
            SetDecimalSeparator(c.sep);
            Settings.COUNTREP = true;
            Settings.CAPTURE = 1;
            Settings.HIGH = "2";
            TRunCore r;
            auto p = std::make_unique<FakePort>();
            FakePort *meter = p.get();
            r.SetPort(std::move(p));
            auto s = std::make_unique<FakeSource>();
            FakeSource *source = s.get();
            if (typed)
                r.SetSource(std::move(s));
            r.Trace = [&](const QString &line) { road.trace << line; };
            QObject::connect(&r, &TRunCore::SampleTaken, [&](const TSample &t) { road.samples.push_back(t); });
            r.Start();
            for (const TReadings &t : c.ticks) {
                if (typed) {
                    source->ticks.push_back(t);
                    r.RTimerTimer();
                } else {
                    r.RTimerTimer();
                    QString response;
                    for (const QString &l : ReadingLines(t))
                        response += l + '\r';
                    meter->receive(response, 5);
                }
            }
            r.Stop();
            QFile f(r.JournalPath());
            if (f.open(QIODevice::ReadOnly))
                road.journal = f.readAll();
            return road;
        };
        const Road framed = run(false), typed = run(true);
        EXPECT_EQ(typed.trace, framed.trace);
        EXPECT_EQ(typed.trace.size(), 4 * qsizetype(c.ticks.size()));
        ASSERT_EQ(typed.samples.size(), framed.samples.size());
        ASSERT_EQ(typed.samples.size(), c.ticks.size());
        EXPECT_EQ(typed.samples[0].Main, QString(c.main0).replace('.', c.sep));
        for (size_t i = 0; i < typed.samples.size(); ++i) {
            const TSample &a = typed.samples[i], &b = framed.samples[i];
            EXPECT_EQ(a.Number, b.Number);
            EXPECT_EQ(a.Accepted, b.Accepted) << "sample " << i;
            for (int ch = 0; ch < 4; ++ch) {
                EXPECT_EQ(a.Line(ch), b.Line(ch)) << "sample " << i << " channel " << ch;
                EXPECT_EQ(a.Values[size_t(ch)].cls, b.Values[size_t(ch)].cls);
                EXPECT_EQ(a.Values[size_t(ch)].blank, b.Values[size_t(ch)].blank);
                EXPECT_EQ(a.Values[size_t(ch)].num, b.Values[size_t(ch)].num);
            }
        }
        // The journal's rows differ only in their time of day.
        static const QRegularExpression time(",\\d\\d:\\d\\d:\\d\\d,");
        EXPECT_EQ(QString(typed.journal).replace(time, ",T,"), QString(framed.journal).replace(time, ",T,"));
        EXPECT_FALSE(typed.journal.isEmpty());
    }
}

TEST_F(RunCore, AnErrorInAHandlerIsToldAndTheRunGoesOn)
{
    QStringList errors;
    core.OnError = [&](const QString &t) { errors << t; };
    bool fail = true;
    QObject::connect(&core, &TRunCore::SampleTaken, [&] {
        if (fail)
            throw AppError("Cannot show the sample");
    });
    core.Start();
    // Through the port's own signal and the poll timer, as the event loop delivers them.
    port->receive(response(mainLine("1.0")));
    EXPECT_EQ(errors, QStringList({"Cannot show the sample"}));
    fail = false;
    QMetaObject::invokeMethod(core.PollTimer(), "timeout");
    port->receive(response(mainLine("2.0")));
    EXPECT_TRUE(core.Running());
    EXPECT_EQ(samples.size(), 2u);
    EXPECT_EQ(port->sent.size(), 1);
}

TEST_F(RunCore, JournalOffWritesNothing)
{
    program.writeIni("[ZENTRIX]\nJOURNAL=0\n");
    core.Start();
    sample("1.000");
    core.Stop();
    EXPECT_EQ(samples.size(), 1u);
    EXPECT_FALSE(QDir(program.path("runs")).exists());
}

TEST_F(RunCore, UnwritableRunsFolderWarnsOnceAndTheRunGoesOn)
{
    // A plain file where the folder should be.
    QFile blocker(program.path("runs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QSignalSpy failed(&core, &TRunCore::JournalFailed);
    core.Start();
    for (int i = 0; i < 3; ++i)
        sample("1.000");
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(samples.size(), 3u);
    EXPECT_TRUE(core.Running());
    EXPECT_FALSE(core.Journaling());
    // The next run tries again and warns again.
    core.Stop();
    core.Start();
    sample("1.000");
    EXPECT_EQ(failed.count(), 2);
}

TEST_F(RunCore, RunsDiscoveredAfterADeadProgramKeepEveryCompleteRow)
{
    // What a killed program leaves: the pair and an unlocked marker, the last row torn.
    QDir().mkpath(program.path("runs"));
    const QString stem = program.path("runs/2026-03-04_050607");
    QFile data(stem + ".DMM");
    ASSERT_TRUE(data.open(QIODevice::WriteOnly));
    data.write("NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n0,DC  1.000V   ,,,,05:06:08,\r\n1,\"a,b\",,,,05:06:09,\r\n2,DC  1.0");
    data.close();
    QFile(stem + ".live").open(QIODevice::WriteOnly);
    QFile(stem + ".CFG").open(QIODevice::WriteOnly);

    const QList<RunInfo> unsaved = UnsavedRuns(program.path("runs/"));
    ASSERT_EQ(unsaved.size(), 1);
    EXPECT_EQ(unsaved[0].samples, 2);
    EXPECT_EQ(unsaved[0].start, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_TRUE(data.readAll().endsWith("05:06:09,\r\n"));
    data.close();
    // Offered once, then it is an ordinary kept run.
    MarkOffered(unsaved[0]);
    EXPECT_TRUE(UnsavedRuns(program.path("runs/")).isEmpty());
    EXPECT_EQ(ListRuns(program.path("runs/")).size(), 1);
}

} // namespace

namespace {

// Runs the event loop until done() holds or about two seconds pass.
template <class Done> bool spinUntil(Done done, int ms = 2000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

QStringList eventsOf(const TRunCore &core)
{
    QFile f(RunEventsPath(core.JournalPath()));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts) : QStringList();
}

// A device that goes away mid-run is waited for: no polls and no port while it is away, the same
// run going on when it is back (polled at once, numbers continuing), and the outage kept beside
// the journal's run. Another device at the port is not taken for it.
TEST_F(RunCore, AGoneDeviceIsWaitedForAndTheRunGoesOn)
{
    core.SetReconnect({true, false, 0, 5});
    bool sameDevice = false;
    core.SameDevice = [&] { return sameDevice; };
    QSignalSpy waits(&core, &TRunCore::WaitChanged);
    core.Start();
    sample("1.000");
    sample("2.000");
    port->failOpen = true;
    port->Close();
    emit port->LinkLost(QStringLiteral("gone"));
    EXPECT_TRUE(core.Waiting());
    EXPECT_TRUE(core.Running());
    EXPECT_EQ(core.WaitCause(), "gone");
    EXPECT_EQ(core.Outages(), 1);
    EXPECT_TRUE(ends.empty());
    ASSERT_EQ(waits.count(), 1);
    const int opens = port->opens, polls = static_cast<int>(port->sent.size());
    // Back at its name, but not the run's device: still waiting, never opened.
    port->failOpen = false;
    spinUntil([] { return false; }, 60);
    EXPECT_TRUE(core.Waiting());
    EXPECT_EQ(port->opens, opens);
    EXPECT_EQ(port->sent.size(), polls) << "no polls while the device is away";
    sameDevice = true;
    ASSERT_TRUE(spinUntil([&] { return !core.Waiting(); }));
    EXPECT_TRUE(port->open);
    EXPECT_EQ(port->sent.size(), polls + 1) << "asked at once when it is back";
    port->receive(response(mainLine("3.000")), 7);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[2].Number, 2);
    EXPECT_EQ(waits.count(), 2);
    EXPECT_EQ(journal().count("\r\n"), 4);
    const QStringList events = eventsOf(core);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].contains(R"("cause":"gone")") && events[0].contains(R"("ended":"back")")) << events[0].toStdString();
    core.Stop();
}

// A wait ends with the run: by the operator (at once, every row kept) or by its limit (as a
// vanished device ends a run today). Each outage is one line of the run's events.
TEST_F(RunCore, AWaitEndsByStopOrByItsLimit)
{
    for (const bool byStop : {true, false}) {
        ends.clear();
        samples.clear();
        core.SetReconnect({true, false, byStop ? 0 : 1, 5});
        core.Start();
        sample("1.000");
        port->failOpen = true;
        port->Close();
        emit port->LinkLost(QStringLiteral("gone"));
        ASSERT_TRUE(core.Waiting());
        if (byStop)
            core.Stop();
        else
            spinUntil([&] { return !ends.empty(); }, 3000);
        EXPECT_FALSE(core.Waiting());
        EXPECT_FALSE(core.Running());
        ASSERT_EQ(ends.size(), 1u) << byStop;
        EXPECT_EQ(ends[0].first, byStop ? RunEnd::Operator : RunEnd::LinkLost);
        EXPECT_EQ(journal().count("\r\n"), 2);
        const QStringList events = eventsOf(core);
        ASSERT_EQ(events.size(), 1);
        EXPECT_TRUE(events[0].contains(byStop ? R"("ended":"stop")" : R"("ended":"limit")")) << events[0].toStdString();
        EXPECT_EQ(core.WaitEndedBy(), byStop ? "stop" : "limit");
        port->failOpen = false;
    }
}

// With silence waited for, a meter that stops answering is asked on at every tick instead of
// ending the run; its first answer ends the wait and the numbers go on.
TEST_F(RunCore, ASilentMeterWaitedForIsAskedOnUntilItAnswers)
{
    core.SetReconnect({false, true, 0, 1000});
    core.Start();
    sample("1.000");
    for (int i = 0; i < 8; ++i)
        core.RTimerTimer();
    EXPECT_TRUE(ends.empty());
    EXPECT_TRUE(core.Waiting());
    EXPECT_EQ(core.WaitCause(), "silent");
    EXPECT_EQ(port->sent.size(), 9) << "every tick still asks";
    port->receive(response(mainLine("2.000")), 7);
    EXPECT_FALSE(core.Waiting());
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].Number, 1);
    const QStringList events = eventsOf(core);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].contains(R"("cause":"silent")") && events[0].contains(R"("ended":"back")"));
    core.Stop();
}

// A source that goes away and comes back (libsigrok's devices cannot be unplugged here): the
// same wait through the source interface.
TEST_F(RunCore, AGoneSourceIsWaitedForThroughTheSourceInterface)
{
    struct GoingSource : FakeSource
    {
        bool away = false;
        void Open() override
        {
            if (away)
                throw AppError(QStringLiteral("not there"));
            FakeSource::Open();
        }
    };
    auto s = std::make_unique<GoingSource>();
    GoingSource *source = s.get();
    core.SetSource(std::move(s));
    core.SetReconnect({true, false, 0, 5});
    source->ticks = {TReadings{volts(1.5)}};
    core.Start();
    core.RTimerTimer();
    source->away = true;
    source->Close();
    source->Lost(QStringLiteral("gone"));
    EXPECT_TRUE(core.Waiting());
    EXPECT_FALSE(source->open);
    spinUntil([] { return false; }, 30);
    EXPECT_TRUE(core.Waiting());
    source->away = false;
    source->ticks = {TReadings{volts(2.5)}};
    ASSERT_TRUE(spinUntil([&] { return !core.Waiting(); }));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].Number, 1);
    EXPECT_EQ(samples[1].Main, "DC  2.500V   ");
    core.Stop();
}

} // namespace
