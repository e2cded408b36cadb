// A SCPI meter as the run's source: dmm-sim over TCP and over a pseudo-terminal (standing in for a
// usbtmc device and for a serial line), and a meter of the test's own that answers without end.
#include "acquisition/ScpiSource.h"
#include "ScpiSim.h"
#include "TestDir.h"
#include "acquisition/RunCore.h"
#include "base/AppError.h"
#include "datafile/Journal.h"
#include "settings/Global.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <climits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace Zentrix;

namespace {

struct Transport
{
    const char *name;
    // The simulator's endpoint and the program's connection, from a folder and a TCP port.
    QString (*conn)(const QString &dir, int port);
    bool tcp;
};

const Transport kTransports[] = {
    {"tcp", [](const QString &, int port) { return QStringLiteral("tcp/127.0.0.1/%1").arg(port); }, true},
    {"usbtmc", [](const QString &dir, int) { return "usbtmc/" + dir + "/meter"; }, false},
    {"serial", [](const QString &dir, int) { return dir + "/meter"; }, false},
};

// dmm-sim on the transport's endpoint and the settings that reach it.
struct Meter
{
    QTemporaryDir dir;
    ScpiSim sim;
    TScpiSettings settings;

    void Start(const Transport &t, const QStringList &args = {})
    {
        ASSERT_NO_FATAL_FAILURE(sim.Start(args, t.tcp ? "tcp:127.0.0.1:0" : "pty:" + dir.path() + "/meter"));
        settings.Conn = t.conn(dir.path(), sim.port);
        settings.TimeoutMs = 1500;
    }
};

// Asks the source as the run does and waits for its answer.
std::optional<TReadings> askOnce(TScpiSource &source, int ms = 3000)
{
    bool arrived = false;
    source.Arrived = [&arrived] { arrived = true; };
    source.Request();
    QElapsedTimer t;
    t.start();
    while (!arrived && t.elapsed() < ms)
        QTest::qWait(5);
    source.Arrived = nullptr;
    return source.Take();
}

} // namespace

TEST(ScpiSource, EachTransportIdentifiesSetsUpAndReads)
{
    for (const Transport &t : kTransports) {
        SCOPED_TRACE(t.name);
        Meter m;
        ASSERT_NO_FATAL_FAILURE(m.Start(t));
        // The setup decides the function: the meter is asked what it measures, not the settings.
        m.settings.Setup = "CONF:VOLT:AC 10;:TRIG:SOUR IMM";
        TScpiSource source(m.settings);
        source.Open();
        EXPECT_TRUE(source.Identity().startsWith("Zentrix,DMM-SIM-SCPI")) << source.Identity().toStdString();
        for (const auto &r : {source.FirstReadings(), askOnce(source), askOnce(source)}) {
            ASSERT_TRUE(r.has_value());
            const auto lines = ReadingLines(*r);
            EXPECT_TRUE(lines[0].startsWith("AC") && lines[0].trimmed().endsWith("V"))
                << lines[0].toStdString();
            EXPECT_EQ(lines[1].trimmed(), "");
            // The simulator's AC volts: the full number, in volts.
            EXPECT_NEAR((*r)[0]->Value, 0.7071, 0.05);
        }
        source.Close();
        EXPECT_FALSE(source.IsOpen());
        // Opened again, as after a replug; a MEAS query says its function itself.
        m.settings.Setup.clear();
        m.settings.Queries[0] = "MEAS:FREQ?";
        TScpiSource measuring(m.settings);
        measuring.Open();
        const auto r = askOnce(measuring);
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(ReadingLines(*r)[0].contains("Hz")) << ReadingLines(*r)[0].toStdString();
    }
}

TEST(ScpiSource, OverloadIsOlAndAListFillsTheChannels)
{
    Meter m;
    ASSERT_NO_FATAL_FAILURE(m.Start(kTransports[0], {"--overload-every", "1"}));
    m.settings.Functions[0] = "RES";
    m.settings.Queries[0] = "READ?;READ?";
    TScpiSource source(m.settings);
    source.Open();
    const auto r = askOnce(source);
    ASSERT_TRUE(r.has_value());
    const auto lines = ReadingLines(*r);
    EXPECT_EQ(lines[0].left(2), "OH");
    EXPECT_TRUE(lines[0].contains("OL")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains("OL")) << "the list's second value is SUB1's: " << lines[1].toStdString();
}

TEST(ScpiSource, FaultsAreToldInWords)
{
    struct Case
    {
        const char *name;
        QString conn; // empty: the simulator's
        QString setup, query, function;
        QString expected;
    };
    const Case cases[] = {
        {"refused", "tcp/127.0.0.1/1", {}, {}, {}, "Connection refused"},
        {"unknown form", "serial:9600", {}, {}, {}, "Unknown SCPI connection"},
        {"port out of range", "tcp/127.0.0.1/70000", {}, {}, {}, "not between 1 and 65535"},
        {"missing device", "usbtmc//nonexistent/usbtmc9", {}, {}, {}, "No such file"},
        {"setup rejected",
         {},
         "CONF:VOLT:DC 10;:BOGUS",
         {},
         {},
         "refused the setup \"CONF:VOLT:DC 10;:BOGUS\": Undefined header (error -113)"},
        {"setup out of range", {}, "CONF:VOLT:DC 1e9", {}, {}, "Data out of range"},
        {"query rejected", {}, {}, "FETCH:NOTHING?", {}, "did not answer \"FETCH:NOTHING?\""},
        {"answer not a number", {}, {}, "*IDN?", {}, "not a reading"},
        {"function unknown",
         {},
         {},
         {},
         "VOLT:SIDEWAYS",
         "Function \"VOLT:SIDEWAYS\" is not one this program knows"},
    };
    ScpiSim sim;
    ASSERT_NO_FATAL_FAILURE(sim.Start({}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TScpiSettings s;
        s.Conn = c.conn.isEmpty() ? QStringLiteral("tcp/127.0.0.1/%1").arg(sim.port) : c.conn;
        s.Setup = c.setup;
        s.Queries[0] = c.query;
        s.Functions[0] = c.function;
        s.TimeoutMs = 1000;
        QString text;
        try {
            TScpiSource source(s);
            source.Open();
        } catch (const AppError &e) {
            text = e.text();
        }
        EXPECT_TRUE(text.contains(c.expected)) << text.toStdString();
    }
}

// A meter that answers *IDN? with megabytes and no line end, or never ends its answer: refused
// at the line reader's bound, never a hang.
TEST(ScpiSource, EndlessAnswersAreRefused)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(server, reinterpret_cast<sockaddr *>(&addr), &len);
    std::atomic<bool> stop{false};
    std::thread meter([&] {
        const int c = ::accept(server, nullptr, nullptr);
        const std::string junk(64 * 1024, 'x');
        for (int i = 0; i < 64 && !stop; ++i) // 4 MiB
            if (::send(c, junk.data(), junk.size(), MSG_NOSIGNAL) < 0)
                break;
        while (!stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::close(c);
    });
    TScpiSettings s;
    s.Conn = QStringLiteral("tcp/127.0.0.1/%1").arg(ntohs(addr.sin_port));
    s.TimeoutMs = 2000;
    QString text;
    QElapsedTimer t;
    t.start();
    try {
        TScpiSource source(s);
        source.Open();
    } catch (const AppError &e) {
        text = e.text();
    }
    stop = true;
    meter.join();
    ::close(server);
    EXPECT_TRUE(text.contains("does not answer *IDN?") && text.contains("longer than")) << text.toStdString();
    EXPECT_LT(t.elapsed(), 10000);
}

// Through the run: every answered poll is a sample with the meter's value; a connection the meter
// drops is a device gone, waited for and taken back.
TEST(ScpiSource, RunTakesSamplesAndOutlivesADroppedConnection)
{
    for (const Transport &transport : kTransports) {
        SCOPED_TRACE(transport.name);
        TestProgramDir home;
        Settings.INTERVAL = 1;
        Settings.COUNT = 6;
        Settings.COUNTREP = false;
        Meter m;
        ASSERT_NO_FATAL_FAILURE(m.Start(transport, {"--drop-after", "8"}));
        TRunCore core;
        core.SetJournalDir(home.path("runs/"));
        core.SetSource(std::make_unique<TScpiSource>(m.settings));
        core.SetReconnect({true, false, 0, 200});
        QStringList mains;
        QObject::connect(&core, &TRunCore::SampleTaken, [&](const TSample &s) { mains << s.Main; });
        int waits = 0;
        QObject::connect(&core, &TRunCore::WaitChanged, [&](bool w) { waits += w; });
        bool ended = false;
        QObject::connect(&core, &TRunCore::RunEnded, [&](RunEnd why, const QString &) {
            ended = true;
            EXPECT_EQ(why, RunEnd::CountReached);
        });
        core.Start();
        QElapsedTimer t;
        t.start();
        while (!ended && t.elapsed() < 20000)
            QTest::qWait(20);
        ASSERT_TRUE(ended) << mains.join('|').toStdString();
        EXPECT_EQ(mains.size(), 6);
        for (const QString &line : mains)
            EXPECT_TRUE(line.startsWith("DC1.2") && line.endsWith("V   ")) << line.toStdString();
        // Eight answers, four of them at the opening (*IDN?, FUNC?, SYST:ERR?, READ?): four samples,
        // then the meter hangs up and is taken back for the last two.
        EXPECT_EQ(waits, 1);
    }
}

namespace {

// A run on a source until it ends; its samples and how it ended.
struct PacedRun
{
    TestProgramDir home;
    TRunCore core;
    std::vector<TSample> samples;
    std::optional<RunEnd> end;

    PacedRun(std::unique_ptr<TReadingSource> source, TPace pace, int count)
    {
        Settings.INTERVAL = 1;
        Settings.COUNT = count;
        Settings.COUNTREP = false;
        core.SetJournalDir(home.path("runs/"));
        core.SetSource(std::move(source));
        core.SetPace(pace);
        QObject::connect(&core, &TRunCore::SampleTaken, [this](const TSample &s) { samples.push_back(s); });
        QObject::connect(&core, &TRunCore::RunEnded, [this](RunEnd why, const QString &) { end = why; });
    }
    void Run(int ms)
    {
        core.Start();
        QElapsedTimer t;
        t.start();
        while (!end && t.elapsed() < ms)
            QTest::qWait(10);
    }
};

// Answers the first `answers` requests at once, then stays silent.
struct FadingSource : TReadingSource
{
    int answers;
    bool open = false;
    std::optional<TReadings> pending;
    explicit FadingSource(int n) : answers(n) {}
    void Open() override { open = true; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    bool AnswersOnRequest() const override { return true; }
    bool Request() override
    {
        if (answers-- <= 0)
            return true;
        TReadings r;
        r[0] = TReading{Quantity::Voltage, 0x02, Unit::Volt, 1.5, 3};
        pending = r;
        QTimer::singleShot(0, [this] {
            if (Arrived)
                Arrived();
        });
        return true;
    }
    std::optional<TReadings> Take() override { return std::exchange(pending, std::nullopt); }
};

int simQueries(const QString &log, const QString &query)
{
    QFile f(log);
    f.open(QIODevice::ReadOnly);
    return int(QString::fromLatin1(f.readAll()).count(" query " + query + "\n"));
}

} // namespace

TEST(ScpiSource, EveryReadingIsASampleAtTheMetersPace)
{
    Meter m;
    QTemporaryDir logs;
    const QString log = logs.path() + "/sim.log";
    ASSERT_NO_FATAL_FAILURE(m.Start(kTransports[0], {"--log", log}));
    {
        // Asked again as soon as it answers: 300 readings, far faster than one a second.
        PacedRun run(std::make_unique<TScpiSource>(m.settings), {true, 0}, 300);
        run.Run(20000);
        ASSERT_EQ(run.end, RunEnd::CountReached);
        ASSERT_EQ(run.samples.size(), 300u);
        for (size_t i = 0; i < run.samples.size(); ++i)
            ASSERT_EQ(run.samples[i].Number, int(i));
        EXPECT_EQ(ListRuns(run.core.JournalDir()).value(0).samples, 300);
    }
    {
        // A pace of its own: never ahead of it. A tick the busy machine made late is made up, so
        // one gap may be short; the run as a whole is never faster than asked.
        PacedRun run(std::make_unique<TScpiSource>(m.settings), {true, 100}, 6);
        run.Run(20000);
        ASSERT_EQ(run.samples.size(), 6u);
        for (size_t i = 1; i < run.samples.size(); ++i)
            EXPECT_GE(run.samples[i].TakenMs - run.samples[0].TakenMs, qint64(i) * 100 - 20) << i;
    }
    // One READ? at each opening and one per sample: no reading asked for and dropped.
    m.sim.process.terminate();
    m.sim.process.waitForFinished(3000);
    EXPECT_EQ(simQueries(log, "READ?"), 301 + 7);
}

TEST(ScpiSource, EveryReadingSilenceIsThreeSecondsNotThreeFastTicks)
{
    PacedRun run(std::make_unique<FadingSource>(5), {true, 100}, 100);
    QElapsedTimer t;
    t.start();
    run.Run(20000);
    ASSERT_EQ(run.end, RunEnd::NoReply);
    EXPECT_EQ(run.samples.size(), 5u);
    EXPECT_GE(t.elapsed(), 2900) << "ten ticks of 100 ms are not yet silence";
    EXPECT_LT(t.elapsed(), 15000);
}

// A 6½-digit reading: the line keeps what its seven characters hold, the sample and the journal's
// side file every digit.
TEST(ScpiSource, FullNumbersReachTheSampleAndTheJournal)
{
    Meter m;
    ASSERT_NO_FATAL_FAILURE(m.Start(kTransports[0], {}));
    m.settings.Setup = "CONF:VOLT:DC 10,0.0000001";
    PacedRun run(std::make_unique<TScpiSource>(m.settings), {true, 0}, 20);
    run.Run(20000);
    ASSERT_EQ(run.samples.size(), 20u);
    int longer = 0;
    for (const TSample &s : run.samples) {
        ASSERT_FALSE(std::isnan(s.Full[0]));
        EXPECT_TRUE(std::isnan(s.Full[1])) << "a channel without a reading has no full number";
        // The line's value is the full number rounded to the field.
        EXPECT_NEAR(*SampleNumber(s.Values[0]), s.Full[0], 5e-6);
        longer += std::abs(*SampleNumber(s.Values[0]) - s.Full[0]) > 1e-9;
    }
    EXPECT_GT(longer, 0) << "the simulator's readings have more digits than a line";
    QFile side(RunFullPath(run.core.JournalPath()));
    ASSERT_TRUE(side.open(QIODevice::ReadOnly)) << side.fileName().toStdString();
    const QList<QByteArray> rows = side.readAll().trimmed().split('\n');
    ASSERT_EQ(rows.size(), 21);
    EXPECT_EQ(rows[0], "sample,main,sub1,sub2,sub3");
    for (int i = 0; i < 20; ++i) {
        const QList<QByteArray> cells = rows[i + 1].split(',');
        ASSERT_EQ(cells.size(), 5);
        EXPECT_EQ(cells[0].toInt(), i);
        EXPECT_EQ(cells[1].toDouble(), run.samples[size_t(i)].Full[0]) << "read back as the same double";
        EXPECT_TRUE(cells[2].isEmpty());
    }
}

// At a thousand readings a second a run numbers 2^31 samples in 25 days: the last number ends it
// cleanly, not a wrap to negative numbers.
TEST(ScpiSource, TheLastSampleNumberEndsTheRun)
{
    Meter m;
    ASSERT_NO_FATAL_FAILURE(m.Start(kTransports[0], {}));
    PacedRun run(std::make_unique<TScpiSource>(m.settings), {true, 0}, 100);
    Settings.COUNTREP = true;
    RestoreSampleCounter(INT_MAX - 2);
    QString text;
    QObject::connect(&run.core, &TRunCore::RunEnded, [&](RunEnd, const QString &t) { text = t; });
    run.Run(20000);
    ASSERT_EQ(run.end, RunEnd::Limit);
    EXPECT_TRUE(text.contains("last sample number")) << text.toStdString();
    ASSERT_EQ(run.samples.size(), 3u);
    EXPECT_EQ(run.samples.back().Number, INT_MAX);
    EXPECT_FALSE(run.core.Running());
    EXPECT_EQ(ListRuns(run.core.JournalDir()).value(0).samples, 3);
}
