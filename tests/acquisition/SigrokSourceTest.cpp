// The run core on libsigrok's demo device: no hardware, the device streams on its own thread.
#include "settings/Global.h"
#include "datafile/Journal.h"
#include "base/ReadingLine.h"
#include "acquisition/RunCore.h"
#include "acquisition/SigrokSource.h"
#include "acquisition/SourceChoice.h"
#include "settings/Sections.h"
#include "SigrokDemo.h"
#include "TestDir.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <map>
#include <set>

using namespace Zentrix;

namespace {

// Each test gets a fresh program folder and a run core whose SampleTaken and RunEnded signals are
// recorded into samples and ends. It also sets a count of five samples at one-second ticks, which
// a test may raise before Start.
class SigrokRun : public ::testing::Test
{
protected:
    TestProgramDir program;
    TRunCore core;
    std::vector<TSample> samples;
    // Every RunEnded in the order it came, with its text; tests assert exactly one entry, so a
    // second end would show as a size mismatch.
    std::vector<std::pair<RunEnd, QString>> ends;

    // Connected before any test calls Start, so no sample or end emitted during the run is missed;
    // the run settings live in the global Settings and are set here again for each test.
    void SetUp() override
    {
        QObject::connect(&core, &TRunCore::SampleTaken, [this](const TSample &s) { samples.push_back(s); });
        QObject::connect(&core, &TRunCore::RunEnded,
                         [this](RunEnd why, const QString &text) { ends.emplace_back(why, text); });
        Settings.INTERVAL = 1;
        Settings.COUNT = 5;
        Settings.COUNTREP = false;
    }
    // If the run already ended, for instance inside Start, there is nothing to wait for. Otherwise
    // it blocks up to ms for one RunEnded, which the connected lambda also appends to ends.
    void waitForEnd(int ms)
    {
        QSignalSpy ended(&core, &TRunCore::RunEnded);
        if (ends.empty())
            ended.wait(ms);
    }
    // The journal's whole text as Latin-1, or an empty string when the file cannot be opened, so
    // the contains-checks then fail instead of reading nothing silently.
    QString journal() const
    {
        QFile f(core.JournalPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
};

// Reference readings come from sigrok-cli on the same demo. Each sample's four lines, Main, Sub1,
// Sub2 and Sub3 for A0 to A3, must each be a line sigrok-cli produced for that channel.
TEST_F(SigrokRun, DemoDeviceRecordsWhatItsChannelsProduce)
{
    // A map from channel name to the set of formatted lines seen for it, with four entries for the
    // demo's four analog channels.
    const auto expected = demoLinesFromSigrokCli();
    ASSERT_EQ(expected.size(), 4u) << "sigrok-cli gave no demo readings";
    // The square wave of A0 is the demo's known +-10 V (the minus costs a decimal in the field).
    EXPECT_EQ(expected.at("A0"), (std::set<QString>{"DC-10.000V   ", "DC10.0000V   "}));

    auto source = std::make_unique<TSigrokSource>("demo", "", "");
    // A raw pointer kept for inspection; ownership moves to the core on the next line, so it stays
    // valid only while the core holds this source.
    TSigrokSource *demo = source.get();
    core.SetSource(std::move(source));
    core.Start();
    // Channel names are known once Start has opened the device.
    EXPECT_EQ(demo->ChannelNames(), (QStringList{"A0", "A1", "A2", "A3"}));
    waitForEnd(15000);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, RunEnd::CountReached);
    ASSERT_EQ(samples.size(), 5u);
    // Reaching the count closes the source as part of the run's end.
    EXPECT_FALSE(demo->IsOpen());
    const QString rows = journal();
    std::set<QString> sineValues;
    for (const TSample &s : samples) {
        const std::array<QString, 4> got{s.Main, s.Sub1, s.Sub2, s.Sub3};
        for (int c = 0; c < 4; ++c) {
            const QString name = QStringLiteral("A%1").arg(c);
            EXPECT_TRUE(expected.at(name).count(got[c])) << name.toStdString() << " gave " << got[c].toStdString();
        }
        // Sub1 is A1, the sine; collecting its lines shows the values change between ticks.
        sineValues.insert(s.Sub1);
        EXPECT_TRUE(rows.contains(s.Main)) << "journal lacks " << s.Main.toStdString();
        EXPECT_TRUE(rows.contains(s.Sub3)) << "journal lacks " << s.Sub3.toStdString();
    }
    // A stream, not one reading repeated: the sine moves between ticks.
    EXPECT_GT(sineValues.size(), 1u);
    EXPECT_EQ(ListRuns(core.JournalDir()).value(0).samples, 5);
}

// LimitSamples makes the demo stop after 12 readings. With COUNT raised to 100 the run cannot
// reach its count, so its end can only come from the stopped stream, reported as LinkLost with the
// serial meter's text.
TEST_F(SigrokRun, DeviceThatStopsEndsTheRunAsALostPortAndKeepsItsRows)
{
    auto source = std::make_unique<TSigrokSource>("demo", "", "");
    // The demo stops by itself after 2.4 s at 5 readings a second, as a device that is unplugged.
    source->LimitSamples = 12;
    core.SetSource(std::move(source));
    Settings.COUNT = 100;
    core.Start();
    waitForEnd(15000);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, RunEnd::LinkLost);
    EXPECT_EQ(ends[0].second, "Check Your System (Unit or COM1)");
    EXPECT_FALSE(core.Running());
    EXPECT_GE(samples.size(), 1u);
    // The journal lists as many rows as samples were taken before the loss.
    EXPECT_EQ(ListRuns(core.JournalDir()).value(0).samples, int(samples.size()));
}

TEST_F(SigrokRun, EveryReadingOfTheStreamIsASampleOnce)
{
    // 60 readings at 50 a second, each of the four channels in them, then the device stops: with
    // every reading kept the run has all 60, at one-second ticks it would have had one or two.
    auto source = std::make_unique<TSigrokSource>("demo", "", "");
    // At 50 readings a second with a limit of 60, the stream lasts about 1.2 s.
    source->SampleRate = 50;
    source->LimitSamples = 60;
    core.SetSource(std::move(source));
    // A pace of 0 asks again as soon as a reading arrives, so every reading becomes a sample
    // instead of one per tick.
    core.SetPace({true, 0});
    Settings.COUNT = 1000;
    core.Start();
    waitForEnd(15000);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].first, RunEnd::LinkLost);
    ASSERT_EQ(samples.size(), 60u);
    std::set<QString> sine;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Numbers run 0 to 59 with no gap and no repeat.
        EXPECT_EQ(samples[i].Number, int(i));
        EXPECT_FALSE(samples[i].Sub3.trimmed().isEmpty());
        sine.insert(samples[i].Sub1);
    }
    EXPECT_GT(sine.size(), 10u) << "readings in a row are the stream's, not one repeated";
    EXPECT_EQ(ListRuns(core.JournalDir()).value(0).samples, 60);
}

// An unknown driver is refused when the source is made, as UnknownDriver. A bad connection only
// shows at core.Start, as ConnectionFailed.
TEST_F(SigrokRun, BadDriverOrConnectionIsToldAndNothingStarts)
{
    try {
        MakeSigrokSource("no-such-meter", "/dev/ttyUSB0", "");
        ADD_FAILURE() << "no error for an unknown driver";
    } catch (const SigrokError &e) {
        EXPECT_EQ(e.kind(), SigrokError::UnknownDriver);
        EXPECT_TRUE(e.text().contains("no-such-meter")) << e.text().toStdString();
    }
    struct Case
    {
        const char *driver, *conn, *serialComm;
    };
    const Case cases[] = {
        {"uni-t-ut61e-ser", "/dev/zentrix-no-such-port", ""},
        {"fluke-dmm", "/dev/zentrix-no-such-port", "9600/8n1"},
        // A serial driver without a connection finds nothing.
        {"fluke-45", "", ""},
    };
    for (const Case &c : cases) {
        core.SetSource(MakeSigrokSource(c.driver, c.conn, c.serialComm));
        try {
            core.Start();
            ADD_FAILURE() << c.driver << ": no error";
        } catch (const SigrokError &e) {
            EXPECT_EQ(e.kind(), SigrokError::ConnectionFailed) << c.driver;
            EXPECT_TRUE(e.text().contains(c.driver)) << e.text().toStdString();
            // The fluke-45 case has an empty connection, so there is no path to look for in the
            // text.
            if (*c.conn) {
                EXPECT_TRUE(e.text().contains(c.conn)) << e.text().toStdString();
            }
            // Only the made-up device paths must end the message with the missing-path wording.
            if (QByteArray(c.conn).startsWith("/dev/zentrix")) {
                EXPECT_TRUE(e.text().endsWith(QStringLiteral("%1 does not exist").arg(c.conn))) << e.text().toStdString();
            }
        }
        // A failed start leaves neither a running core nor an open link, and no run is listed in
        // the journal folder.
        EXPECT_FALSE(core.Running()) << c.driver;
        EXPECT_FALSE(core.LinkOpen()) << c.driver;
    }
    EXPECT_TRUE(samples.empty());
    EXPECT_TRUE(ListRuns(core.JournalDir()).isEmpty());
}

TEST_F(SigrokRun, PortThatLibsigrokCannotOpenIsToldInPlainWords)
{
    // A pseudo-terminal exists and may be opened, but libserialport refuses it.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // The pty path from ptsname exists while master stays open, so the failure can only come from
    // libsigrok refusing it; the text is compared in full.
    const QString pty = QString::fromLocal8Bit(ptsname(master));
    core.SetSource(MakeSigrokSource("uni-t-ut61e-ser", pty, "19200/7o1"));
    try {
        core.Start();
        ADD_FAILURE() << "no error for " << pty.toStdString();
    } catch (const SigrokError &e) {
        EXPECT_EQ(e.kind(), SigrokError::ConnectionFailed);
        EXPECT_EQ(e.text(), QStringLiteral("Meter driver \"uni-t-ut61e-ser\" found no device on %1: libsigrok cannot "
                                           "open %1 as a serial port (it refuses pseudo-terminals and devices that "
                                           "are not serial ports)").arg(pty));
    }
    EXPECT_FALSE(core.Running());
    ::close(master);
}

// The demo is driven directly, without the core. The spy only serves as a 150 ms wait with the
// event loop running, so the 50-per-second stream can deliver a reading.
TEST_F(SigrokRun, OpenAndCloseAgainAndAgain)
{
    // Each open scans, opens and starts a session thread; each close must give all of it back.
    TSigrokSource demo("demo", "", "");
    demo.SampleRate = 50;
    for (int i = 0; i < 5; ++i) {
        demo.Open();
        EXPECT_TRUE(demo.IsOpen());
        QSignalSpy idle(&core, &TRunCore::Polled);
        idle.wait(150);
        EXPECT_TRUE(demo.Take()) << "round " << i;
        demo.Close();
        EXPECT_FALSE(demo.IsOpen());
        // Take after Close must be empty: a reading buffered before the close does not survive it.
        EXPECT_FALSE(demo.Take()) << "nothing kept after a close";
    }
}

// The window chooses at each start: a device chosen for one run must not outlive a METER section
// cleared before the next, while a source of another kind is none of the section's business.
TEST_F(SigrokRun, SourceChosenByTheMeterSection)
{
    // A source of another kind, never open and never giving readings, to show that ChooseSource
    // leaves it in place.
    struct Other : TReadingSource
    {
        void Open() override {}
        void Close() override {}
        bool IsOpen() const override { return false; }
        std::optional<TReadings> Take() override { return std::nullopt; }
    };
    // A driver name installs a TSigrokSource; an empty section removes a sigrok source but leaves
    // a source of another kind alone.
    ChooseSource(core, {"demo", "", ""});
    EXPECT_NE(dynamic_cast<TSigrokSource *>(core.Source()), nullptr);
    ChooseSource(core, {});
    EXPECT_EQ(core.Source(), nullptr);
    auto other = std::make_unique<Other>();
    TReadingSource *kept = other.get();
    core.SetSource(std::move(other));
    ChooseSource(core, {});
    EXPECT_EQ(core.Source(), kept);
    // A driver that cannot be made leaves the source as it was.
    EXPECT_THROW(ChooseSource(core, {"no-such-meter", "/dev/ttyUSB0", ""}), SigrokError);
    EXPECT_EQ(core.Source(), kept);
}

// Every multimeter driver must come before any other driver, the multimeter list must match that
// count, and the demo must be listed only among the others.
TEST(SigrokDrivers, MultimetersFirstAndTheDemoAmongTheOthers)
{
    const auto drivers = SigrokDrivers();
    int multimeters = 0;
    bool othersBegan = false;
    for (const TSigrokDriver &d : drivers) {
        EXPECT_FALSE(d.Name.isEmpty());
        EXPECT_FALSE(d.LongName.isEmpty()) << d.Name.toStdString();
        if (d.Multimeter) {
            EXPECT_FALSE(othersBegan) << d.Name.toStdString() << " after the other drivers";
            ++multimeters;
        } else {
            othersBegan = true;
        }
    }
    const QStringList dmm = ListMultimeterDrivers();
    EXPECT_EQ(dmm.size(), multimeters);
    EXPECT_TRUE(dmm.contains("uni-t-ut61e-ser"));
    EXPECT_TRUE(dmm.contains("fluke-dmm"));
    EXPECT_FALSE(dmm.contains("demo"));
    EXPECT_GT(multimeters, 50);
    // Exactly one line of the listing starts with the demo's name, spaces and its long name.
    EXPECT_TRUE(DriverListLines().filter(QRegularExpression("^demo +Demo driver")).size() == 1);
}

// COM names are trimmed and looked up in [PORTS] without regard to case; an unlisted COMn falls
// back to PortDevice(n), and any other string passes through unchanged.
TEST(MeterDriverSettings, ConnectionMappedAsThePortRowAndSectionRoundTrip)
{
    TestProgramDir program;
    program.writeIni("[PORTS]\nCOM3=/dev/ttyUSB7\n");
    EXPECT_EQ(ResolveConnection("COM3"), "/dev/ttyUSB7");
    EXPECT_EQ(ResolveConnection(" com3 "), "/dev/ttyUSB7");
    EXPECT_EQ(ResolveConnection("COM2"), PortDevice(2));
    EXPECT_EQ(ResolveConnection("/dev/ttyACM0"), "/dev/ttyACM0");
    EXPECT_EQ(ResolveConnection("tcp/192.168.1.5/5025"), "tcp/192.168.1.5/5025");
    // Absent: the serial meter, as before.
    EXPECT_TRUE(ReadMeterSection().Driver.isEmpty());
    WriteMeterSection({"fluke-dmm", "COM3", "9600/8n1"});
    const TMeterSection d = ReadMeterSection();
    EXPECT_EQ(d.Driver, "fluke-dmm");
    EXPECT_EQ(d.Conn, "COM3");
    EXPECT_EQ(d.SerialComm, "9600/8n1");
    // The section is written with its keys in the order DRIVER, CONN, SERIALCOMM.
    EXPECT_TRUE(program.readIni().contains("[METER]\nDRIVER=fluke-dmm\nCONN=COM3\nSERIALCOMM=9600/8n1"));
}

} // namespace
