// The further meters of a bench beside meter 1's run, on ports and sources of the test's own.
#include "FakePort.h"
#include "TestDir.h"
#include "acquisition/BenchRun.h"
#include "acquisition/RunCore.h"
#include "base/AppError.h"
#include "datafile/Journal.h"
#include "settings/Global.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <deque>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

QString response(const QString &value, const QString &unit = "V   ")
{
    return "DC" + value.rightJustified(7) + unit + "\rAC  0.000V   \rFR 50.000Hz  \r             \r";
}

struct Source : TReadingSource
{
    bool open = false, failOpen = false;
    std::deque<std::optional<TReadings>> ticks;
    void Open() override
    {
        if (failOpen)
            throw AppError("Cannot open the demo device");
        open = true;
    }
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

template <class Done> bool spinUntil(Done done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

class BenchRun : public ::testing::Test
{
protected:
    TestProgramDir program;
    TRunCore core;
    TBenchRun bench{&core};
    FakePort *first = nullptr, *second = nullptr;
    Source *third = nullptr;
    std::vector<TBenchTick> ticks;

    void SetUp() override
    {
        auto p = std::make_unique<FakePort>();
        first = p.get();
        core.SetPort(std::move(p));
        auto q = std::make_unique<FakePort>();
        second = q.get();
        bench.AddMeter(std::move(q), 2);
        auto s = std::make_unique<Source>();
        third = s.get();
        bench.AddSource(std::move(s));
        QObject::connect(&bench, &TBenchRun::TickTaken, [this](const TBenchTick &t) { ticks.push_back(t); });
        Settings.COUNTREP = true;
        Settings.INTERVAL = 1;
    }
    void start()
    {
        bench.Open();
        core.Start();
    }
    static QStringList rowsOf(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList rows = QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        rows.removeFirst(); // the heading
        return rows;
    }
};

TReadings volts(double v) { return {TReading{Quantity::Voltage, MqFlag::DC, Unit::Volt, v, 3}, {}, {}, {}}; }

// Every tick that made a sample of meter 1 is a row of every meter, with meter 1's number and time,
// whoever answered first; a further meter that did not answer leaves blank cells; a tick without a
// sample of meter 1 leaves no row anywhere, and a late answer is never taken for the next tick.
TEST_F(BenchRun, EveryMeterHasARowAtEveryTickOfMeterOne)
{
    start();
    // 0: the others answer after meter 1.
    third->ticks.push_back(volts(5.0));
    core.RTimerTimer();
    first->receive(response("1.000"));
    EXPECT_TRUE(ticks.empty());
    second->receive(response("0.250", "mA  "));
    ASSERT_EQ(ticks.size(), 1u);
    // 1: meter 2 answers first; the source has nothing new.
    core.RTimerTimer();
    second->receive(response("0.260", "mA  "));
    first->receive(response("1.100"));
    ASSERT_TRUE(spinUntil([&] { return ticks.size() == 2; }));
    // 2: meter 1 does not answer; meter 2 does, too late for tick 1 and no row of its own.
    core.RTimerTimer();
    second->receive(response("9.999", "mA  "));
    // 3: meter 2 silent.
    third->ticks.push_back(volts(5.1));
    core.RTimerTimer();
    first->receive(response("1.200"));
    ASSERT_TRUE(spinUntil([&] { return ticks.size() == 3; }));
    core.Stop();

    ASSERT_EQ(ticks.size(), 3u);
    const struct
    {
        int number;
        QString main2, main3;
        bool answered2, answered3;
    } want[] = {
        {0, "DC  0.250mA  ", "DC  5.000V   ", true, true},
        {1, "DC  0.260mA  ", "", true, false},
        {2, "", "DC  5.100V   ", false, true},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TBenchTick &t = ticks[i];
        EXPECT_EQ(t.First.Number, want[i].number);
        ASSERT_EQ(t.Others.size(), 2);
        for (const TSample &o : t.Others) {
            EXPECT_EQ(o.Number, t.First.Number);
            EXPECT_EQ(o.Time, t.First.Time);
            EXPECT_EQ(o.Stamp, t.First.Stamp);
        }
        EXPECT_EQ(t.Others[0].Main, want[i].main2);
        EXPECT_EQ(t.Others[1].Main, want[i].main3);
        EXPECT_EQ(t.Answered, QList<bool>({want[i].answered2, want[i].answered3}));
        EXPECT_TRUE(t.Others[0].Counted);
        EXPECT_FALSE(t.Others[1].Counted);
        EXPECT_EQ(t.Others[0].Values[0].blank, !want[i].answered2);
    }

    // The journal: a pair per further meter beside meter 1's, row for row, blank cells included.
    const QString journal = ListRuns(core.JournalDir()).value(0).dataPath;
    ASSERT_FALSE(journal.isEmpty());
    const QString stem = journal.chopped(4);
    const QStringList rows1 = rowsOf(journal), rows2 = rowsOf(stem + ".m2.DMM"), rows3 = rowsOf(stem + ".m3.DMM");
    ASSERT_EQ(rows1.size(), 3);
    ASSERT_EQ(rows2.size(), 3);
    ASSERT_EQ(rows3.size(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rows1[r].section(',', 0, 0), rows2[r].section(',', 0, 0));
        EXPECT_EQ(rows1[r].section(',', 5, 5), rows3[r].section(',', 5, 5));
    }
    EXPECT_TRUE(rows2[2].startsWith("2,,,,,")) << rows2[2].toStdString();
    EXPECT_TRUE(rows3[1].startsWith("1,,,,,")) << rows3[1].toStdString();
    EXPECT_TRUE(QFile::exists(stem + ".m2.CFG"));
    // Only meter 1's pair is a run of the journal.
    EXPECT_EQ(ListRuns(core.JournalDir()).size(), 1);
    PruneRuns(core.JournalDir(), 0, 0);
    EXPECT_FALSE(QFile::exists(stem + ".m2.DMM"));
    EXPECT_FALSE(QFile::exists(stem + ".m3.CFG"));
}

// A further meter that goes away leaves blank cells and stops nothing; it is taken again when it is
// back. One that cannot be opened at the start is named and nothing stays open.
TEST_F(BenchRun, AFurtherMeterGoneLeavesBlanksAndComesBack)
{
    start();
    core.RTimerTimer();
    first->receive(response("1.000"));
    emit second->LinkLost("gone");
    second->Close();
    second->failOpen = true;
    ASSERT_TRUE(spinUntil([&] { return ticks.size() == 1; }));
    core.RTimerTimer();
    first->receive(response("1.100"));
    ASSERT_TRUE(spinUntil([&] { return ticks.size() == 2; }));
    EXPECT_FALSE(ticks[1].Answered[0]);
    EXPECT_TRUE(core.Running());
    second->failOpen = false;
    core.RTimerTimer();
    EXPECT_TRUE(second->open);
    second->receive(response("0.300", "mA  "));
    first->receive(response("1.200"));
    ASSERT_TRUE(spinUntil([&] { return ticks.size() == 3; }));
    EXPECT_EQ(ticks[2].Others[0].Main, "DC  0.300mA  ");
    core.Stop();
    EXPECT_FALSE(second->open);
    EXPECT_FALSE(third->open);

    third->failOpen = true;
    try {
        bench.Open();
        ADD_FAILURE() << "opened";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.text().startsWith("Meter 3: Cannot open the demo device")) << e.text().toStdString();
    }
    EXPECT_FALSE(second->open);
}

// The count's end comes right after meter 1's last sample: the others still get their row.
TEST_F(BenchRun, TheLastSampleOfACountedRunHasItsRowsEverywhere)
{
    Settings.COUNTREP = false;
    Settings.COUNT = 2;
    start();
    for (int i = 0; i < 2; ++i) {
        core.RTimerTimer();
        first->receive(response("1.000"));
    }
    EXPECT_FALSE(core.Running());
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[1].First.Number, 1);
    EXPECT_FALSE(second->open);
}

// A further meter on a bare adapter name is taken back only when the adapter there is the one the
// run started with: another that took its name meanwhile leaves blank cells and is never asked.
TEST(BenchRunIdentity, AnotherAdapterAtTheMetersNameIsNotTheMeter)
{
    TestProgramDir program;
    TRunCore core;
    auto p = std::make_unique<FakePort>();
    FakePort *first = p.get();
    core.SetPort(std::move(p));
    TBenchRun bench(&core);
    auto q = std::make_unique<FakePort>();
    FakePort *second = q.get();
    bench.AddMeter(std::move(q), 1, "/dev/ttyUSB7");
    DeviceIdentity there{"/dev/ttyUSB7", "ttyUSB7", true, true, true, "0403", "6001", "A1"};
    bench.Identify = [&](const QString &path) {
        EXPECT_EQ(path, "/dev/ttyUSB7");
        return there;
    };
    std::vector<TBenchTick> ticks;
    QObject::connect(&bench, &TBenchRun::TickTaken, [&](const TBenchTick &t) { ticks.push_back(t); });
    Settings.COUNTREP = true;
    bench.Open();
    core.Start();
    auto tick = [&](bool secondAnswers) {
        core.RTimerTimer();
        first->receive(response("1.000"));
        if (secondAnswers && second->open)
            second->receive(response("0.500", "mA  "));
        spinUntil([&] { return !ticks.empty() && ticks.back().First.Number == SampleCounter - 1; });
    };
    tick(true);
    // Pulled; another adapter (another serial number) comes up under its name.
    second->Close();
    there.serial = "B2";
    const int opens = second->opens;
    tick(true);
    tick(true);
    EXPECT_EQ(second->opens, opens);
    EXPECT_TRUE(second->sent.size() == 1) << second->sent.join(',').toStdString();
    // The meter itself is back.
    there.serial = "A1";
    tick(true);
    EXPECT_EQ(second->opens, opens + 1);
    core.Stop();
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_EQ(ticks[0].Answered, QList<bool>{true});
    EXPECT_EQ(ticks[1].Answered, QList<bool>{false});
    EXPECT_EQ(ticks[2].Answered, QList<bool>{false});
    EXPECT_EQ(ticks[3].Answered, QList<bool>{true});
}

} // namespace
