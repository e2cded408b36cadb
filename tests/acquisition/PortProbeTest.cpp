/*
 * Tests listing serial ports, probing one device once, and how the probe's diagnosis reaches the
 * user. The other end is either dmm-sim or a MeterPty pseudo-terminal that the test answers
 * itself. ProbePort opens the device, writes a poll and sorts the outcome into a verdict with a
 * headline and details text; the tests look for fragments of that text. Tests needing another
 * process or user run programs from ZENTRIX_BIN_DIR: dmm-sim, and zx-porttool to hold a port or to
 * probe it under setpriv as user nobody. Tests needing root or particular groups skip when they
 * are missing.
 */
#include "acquisition/PortProbe.h"
#include "base/AppError.h"
#include "base/LocaleFormat.h"
#include "MeterPty.h"
#include "acquisition/PortList.h"
#include "acquisition/SerialPort.h"
#include "TestDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

using namespace Zentrix;

namespace {

QString binDir()
{
    // An unset variable gives an empty string, so the programs are then looked for as /dmm-sim and
    // /zx-porttool.
    return qEnvironmentVariable("ZENTRIX_BIN_DIR");
}

// Four 13-character lines, each ended by a carriage return: 56 bytes, as a meter answers a poll.
const QByteArray kResponse = "DC  1.234V   \rFR 50.00Hz   \rTE   23.1C   \rDC  0.000V   \r";

// dmm-sim on a pseudo-terminal behind a link in a folder of the test's own.
struct Simulator
{
    QTemporaryDir dir;
    QProcess sim;
    QString link;

    bool start(const QStringList &args)
    {
        // The link sits in the test's own temporary folder, so parallel runs do not share a device
        // name.
        link = dir.path() + QStringLiteral("/meter");
        sim.setProgram(binDir() + QStringLiteral("/dmm-sim"));
        // A fixed seed and no console chatter. The caller's arguments are appended, so they can
        // choose a scenario or silence.
        sim.setArguments(QStringList({"--link", link, "--seed", "3", "--quiet"}) + args);
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start();
        // Succeeds only once the process has started and the link exists, each wait capped at 5 s.
        return sim.waitForStarted(5000) && QTest::qWaitFor([&] { return QFile::exists(link); }, 5000);
    }
    ~Simulator()
    {
        // The destructor also runs after a failed ASSERT, so no simulator outlives its test.
        sim.terminate();
        sim.waitForFinished(3000);
    }
};

// The port tool run as user nobody with no groups, or nothing where that is impossible.
// The login group is given apart, so that a login can lack a group that the account has.
std::optional<std::pair<int, QString>> probeAsNobody(const QString &device,
                                                     const QString &loginGroup = "nogroup")
{
    // Changing user with setpriv needs root. Without it there is nothing to run, and callers skip.
    if (::geteuid() != 0)
        return std::nullopt;
    QProcess p;
    p.setProgram(QStringLiteral("setpriv"));
    // --clear-groups drops every supplementary group, so nobody keeps only the login group given
    // here.
    p.setArguments({"--reuid=nobody", "--regid=" + loginGroup, "--clear-groups", binDir() + "/zx-porttool",
                    "probe", device, "500"});
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    // Waits with the event loop running, so that a pty of the test's own can answer meanwhile.
    if (!p.waitForStarted(5000) || !QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000))
        return std::nullopt;
    const QString out = QString::fromLocal8Bit(p.readAll());
    // Lines beginning "setpriv:" mean setpriv itself failed, not the tool. That counts as
    // impossible, the same as a crash.
    if (p.exitStatus() != QProcess::NormalExit || out.contains(QLatin1String("setpriv:")))
        return std::nullopt;
    // The exit code is paired with stdout and stderr merged, in the order the tool wrote them.
    return std::pair{p.exitCode(), out};
}

TEST(PortList, IncludesAGivenPtyWithWhereItLeads)
{
    Simulator meter;
    ASSERT_TRUE(meter.start({}));
    const QString target = QFileInfo(meter.link).canonicalFilePath();
    // A device given explicitly is listed even if no scan would find it. Its systemPath is the
    // canonical target of the link.
    const QList<PortEntry> list = ListPorts({meter.link});
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const PortEntry &e) { return e.device == meter.link; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->systemPath, target);
    EXPECT_TRUE(it->exists);
    // mayOpen must agree with access() for read and write on the resolved device, whoever runs the
    // test.
    EXPECT_EQ(it->mayOpen, ::access(QFile::encodeName(target).constData(), R_OK | W_OK) == 0);
    if (it->mayOpen) {
        EXPECT_EQ(it->access, "yes");
    }
    EXPECT_TRUE(it->description.contains(QLatin1String("pseudo-terminal"))) << it->description.toStdString();
    // The same device given twice, by its link and by its own name, is listed once.
    const QList<PortEntry> twice = ListPorts({meter.link, target});
    EXPECT_EQ(
        std::count_if(twice.begin(), twice.end(), [&](const PortEntry &e) { return e.systemPath == target; }),
        1);
}

TEST(PortList, TakesTheStableNameAndTheMappedPorts)
{
    TestProgramDir program;
    MeterPty pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir byId;
    // A name shaped like the entries of a by-id folder, linked to the pty, so the listing can
    // offer it as the stable path.
    const QString stable = byId.path() + "/usb-Zentrix_Test_Meter_A1B2C3-if00-port0";
    ASSERT_TRUE(QFile::link(pty.slave, stable));
    SetSerialByIdDirForTests(byId.path());
    // COM3 maps to the pty and COM5 to a path that does not exist, so both kinds of mapped entry
    // show up.
    program.writeIni("[PORTS]\nCOM3=" + pty.slave.toUtf8() + "\nCOM5=" + program.path("gone").toUtf8() +
                     "\n");
    const QList<PortEntry> list = ListPorts();
    // Reset before any ASSERT, because a failing ASSERT returns and would leave the override for
    // later tests.
    SetSerialByIdDirForTests(QString());
    const auto dev =
        std::find_if(list.begin(), list.end(), [&](const PortEntry &e) { return e.device == pty.slave; });
    ASSERT_NE(dev, list.end());
    EXPECT_EQ(dev->stablePath, stable);
    EXPECT_EQ(dev->AssignPath(), stable);
    EXPECT_EQ(dev->ports, QStringList{"COM3"});
    const auto gone = std::find_if(list.begin(), list.end(),
                                   [&](const PortEntry &e) { return e.device == program.path("gone"); });
    ASSERT_NE(gone, list.end());
    EXPECT_FALSE(gone->exists);
    EXPECT_EQ(gone->access, "missing");
    EXPECT_EQ(gone->ports, QStringList{"COM5"});
}

TEST(PortProbe, AMeterThatAnswersGivesItsFourLines)
{
    Simulator meter;
    ASSERT_TRUE(meter.start({"--scenario", "dcv"}));
    // The dcv scenario answers the poll, so the probe returns four 13-character lines and repeats
    // each one in its details.
    const ProbeResult r = ProbePort(meter.link);
    ASSERT_EQ(r.diagnosis.verdict, PortVerdict::Answered) << r.text().toStdString();
    ASSERT_EQ(r.lines.size(), 4);
    EXPECT_TRUE(r.lines[0].startsWith("DC ")) << r.lines[0].toStdString();
    EXPECT_TRUE(r.lines[1].startsWith("FR "));
    EXPECT_EQ(r.lines[0].size(), 13);
    for (const QString &l : r.lines)
        EXPECT_TRUE(r.diagnosis.details.contains(l));
    EXPECT_FALSE(r.modemLinesSet); // a pseudo-terminal has no modem lines
}

TEST(PortProbe, TheProbeSendsOnePollWithTheMetersSettings)
{
    MeterPty pty;
    ASSERT_TRUE(pty.ok());
    // Any input gets the full response. polls collects every byte the probe wrote, so "D" shows
    // that exactly one one-byte poll went out.
    pty.reply = [](const QByteArray &) { return kResponse; };
    const ProbeResult r = ProbePort(pty.slave);
    EXPECT_EQ(r.diagnosis.verdict, PortVerdict::Answered) << r.text().toStdString();
    EXPECT_EQ(pty.polls, "D");
    EXPECT_EQ(r.lines, QStringList({"DC  1.234V   ", "FR 50.00Hz   ", "TE   23.1C   ", "DC  0.000V   "}));
}

TEST(PortProbe, NoiseBeforeAResponseStillCountsAsAnAnswer)
{
    // As the program itself takes it: four carriage returns and at least 55 characters.
    MeterPty pty;
    ASSERT_TRUE(pty.ok());
    // Two control bytes ahead of the response make 58 bytes. They stay in the first line, and the
    // details show each of them as a '.'.
    pty.reply = [](const QByteArray &) { return QByteArray("\x01\x02") + kResponse; };
    const ProbeResult r = ProbePort(pty.slave);
    ASSERT_EQ(r.diagnosis.verdict, PortVerdict::Answered) << r.text().toStdString();
    EXPECT_EQ(r.lines[0], QString("\x01\x02") + "DC  1.234V   ");
    EXPECT_TRUE(r.diagnosis.details.contains("MAIN  ..DC  1.234V")) << r.text().toStdString();
}

TEST(PortProbe, TheEighthBitIsDroppedBeforeFramingAsTheRunDoes)
{
    // A pseudo-terminal stays 8-bit inside: a response with the eighth bit set, carriage returns
    // included, is a meter's answer to the run, and so to the probe.
    MeterPty pty;
    ASSERT_TRUE(pty.ok());
    pty.reply = [](const QByteArray &) {
        QByteArray high = kResponse;
        for (char &c : high)
            c = static_cast<char>(c | 0x80);
        return high;
    };
    const ProbeResult r = ProbePort(pty.slave, 600);
    ASSERT_EQ(r.diagnosis.verdict, PortVerdict::Answered) << r.text().toStdString();
    EXPECT_EQ(r.lines, QStringList({"DC  1.234V   ", "FR 50.00Hz   ", "TE   23.1C   ", "DC  0.000V   "}));
    EXPECT_EQ(r.received.size(), kResponse.size());
}

TEST(PortProbe, LinesAreShownAsTheRunShowsThem)
{
    // The run turns the meter's "CO" into "PF" and "." into the locale's separator before any
    // line reaches the trace, the data sheet or a file; the probe's lines are the same text.
    const QByteArray response = "CO  1.234nF  \rFR 50.00Hz   \rTE   23.1C   \rDC  0.000V   \r";
    struct Case
    {
        QChar sep;
        QStringList lines;
    };
    // For each separator, the lines the probe must report, with "CO" already turned into "PF".
    const Case cases[] = {
        {'.', {"PF  1.234nF  ", "FR 50.00Hz   ", "TE   23.1C   ", "DC  0.000V   "}},
        {',', {"PF  1,234nF  ", "FR 50,00Hz   ", "TE   23,1C   ", "DC  0,000V   "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.sep).toStdString());
        MeterPty pty;
        ASSERT_TRUE(pty.ok());
        pty.reply = [&](const QByteArray &) { return response; };
        // Reset straight after the probe, before the ASSERT, so a failure cannot leave ',' in
        // force for later tests.
        SetDecimalSeparator(c.sep);
        const ProbeResult r = ProbePort(pty.slave);
        ResetDecimalSeparator();
        ASSERT_EQ(r.diagnosis.verdict, PortVerdict::Answered) << r.text().toStdString();
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_TRUE(r.diagnosis.details.contains("MAIN  " + c.lines[0])) << r.text().toStdString();
        EXPECT_TRUE(r.diagnosis.details.contains("SUB1  " + c.lines[1])) << r.text().toStdString();
        EXPECT_EQ(r.received, response); // what came back is kept as it came
    }
}

TEST(PortProbe, ASilentMeterSaysCheckTheCableSwitchAndPoweredCables)
{
    Simulator meter;
    // With --silent-after 0 the simulator answers nothing. The probe waits out its whole deadline,
    // hence at least 1900 ms, then says Silent with hints on cable, interface, DTR and RTS.
    ASSERT_TRUE(meter.start({"--silent-after", "0"}));
    QElapsedTimer t;
    t.start();
    const ProbeResult r = ProbePort(meter.link);
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_LT(t.elapsed(), 10000); // the deadline ends the wait
    ASSERT_EQ(r.diagnosis.verdict, PortVerdict::Silent) << r.text().toStdString();
    EXPECT_EQ(r.diagnosis.headline, "Opened but silent");
    EXPECT_TRUE(r.diagnosis.details.contains("cable"));
    EXPECT_TRUE(r.diagnosis.details.contains("interface"));
    EXPECT_TRUE(r.diagnosis.details.contains("DTR"));
    EXPECT_TRUE(r.diagnosis.details.contains("RTS"));
    EXPECT_TRUE(r.received.isEmpty());
}

TEST(PortProbe, GarbageIsShownInHexWithTheHintOnModelAndSettings)
{
    MeterPty pty;
    ASSERT_TRUE(pty.ok());
    pty.reply = [](const QByteArray &) {
        // The literal is split so that \x80 is not read together with the following "ab" as one
        // hex escape. That gives 6 bytes: 13 FF 80 61 62 0D.
        return QByteArray("\x13\xff\x80"
                          "ab\r",
                          6);
    };
    const ProbeResult r = ProbePort(pty.slave, 600);
    ASSERT_EQ(r.diagnosis.verdict, PortVerdict::NotAMeter) << r.text().toStdString();
    EXPECT_EQ(r.received, QByteArray("\x13\xff\x80"
                                     "ab\r",
                                     6));
    // The details give the byte count, the bytes in hex, and hints on the meter model and on 9600
    // baud.
    EXPECT_TRUE(r.diagnosis.details.contains("6 bytes")) << r.diagnosis.details.toStdString();
    EXPECT_TRUE(r.diagnosis.details.contains("13 FF 80 61 62 0D"));
    EXPECT_TRUE(r.diagnosis.details.contains("model"));
    EXPECT_TRUE(r.diagnosis.details.contains("9600 baud"));
}

TEST(PortProbe, FourShortLinesAreNotAMeterEither)
{
    MeterPty pty;
    ASSERT_TRUE(pty.ok());
    // Four carriage returns, but only 12 bytes: too short for a response, so NotAMeter.
    pty.reply = [](const QByteArray &) { return QByteArray("OK\rOK\rOK\rOK\r"); };
    const ProbeResult r = ProbePort(pty.slave);
    EXPECT_EQ(r.diagnosis.verdict, PortVerdict::NotAMeter) << r.text().toStdString();
    EXPECT_TRUE(r.diagnosis.details.contains("12 bytes"));
}

TEST(PortProbe, AMissingDeviceIsNotThere)
{
    QTemporaryDir dir;
    const ProbeResult r = ProbePort(dir.path() + "/ttyUSB9");
    EXPECT_EQ(r.diagnosis.verdict, PortVerdict::NotThere) << r.text().toStdString();
    EXPECT_EQ(r.diagnosis.headline, "Not there");
    EXPECT_TRUE(r.diagnosis.details.contains("does not exist"));
    // The details point at the by-id folder as the place for names that survive replugging.
    EXPECT_TRUE(r.diagnosis.details.contains("by-id"));
    // A stable name whose adapter was pulled: a link to nothing.
    const QString link = dir.path() + "/usb-gone-if00-port0";
    // A dangling link: the details must name where it led and say that target is gone.
    ASSERT_TRUE(QFile::link("/dev/ttyUSB77", link));
    const ProbeResult l = ProbePort(link);
    EXPECT_EQ(l.diagnosis.verdict, PortVerdict::NotThere);
    EXPECT_TRUE(l.diagnosis.details.contains("/dev/ttyUSB77, which is gone")) << l.text().toStdString();
}

TEST(PortProbe, AFileThatIsNoDeviceIsSaidSo)
{
    QTemporaryDir dir;
    QFile f(dir.path() + "/notes.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // An ordinary empty file opens but is no device, so the verdict is OtherFailure, not NotThere.
    const ProbeResult r = ProbePort(f.fileName());
    EXPECT_EQ(r.diagnosis.verdict, PortVerdict::OtherFailure);
    EXPECT_TRUE(r.diagnosis.details.contains("not a device")) << r.text().toStdString();
}

TEST(PortProbe, APortHeldByAnotherProgramIsBusyAndNamesIt)
{
    MeterPty pty;
    ASSERT_TRUE(pty.ok());
    QProcess holder;
    // zx-porttool hold keeps the pty open in another process. Its first output line is "holding "
    // followed by its process id.
    holder.start(binDir() + "/zx-porttool", {"hold", pty.slave});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.canReadLine(); }, 5000))
        << holder.readAllStandardError().data();
    const QString line = QString::fromLatin1(holder.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith("holding ")) << line.toStdString();
    // "holding " is 8 characters long, so the rest of the line is the pid.
    const QString pid = line.mid(8);
    const ProbeResult r = ProbePort(pty.slave);
    // Closes the holder's input and waits up to 3 s for it to finish, before the checks can end
    // the test.
    holder.closeWriteChannel();
    holder.waitForFinished(3000);
    ASSERT_EQ(r.diagnosis.verdict, PortVerdict::Busy) << r.text().toStdString();
    EXPECT_EQ(r.diagnosis.headline, "Busy");
    EXPECT_TRUE(r.diagnosis.details.contains("zx-porttool (process " + pid + ")")) << r.text().toStdString();
    EXPECT_TRUE(r.diagnosis.details.contains("kill " + pid));
    // A busy port gets no poll: nothing was written to the pty.
    EXPECT_TRUE(pty.polls.isEmpty());
}

TEST(PortProbe, APortInExclusiveUseIsBusyForAnotherUser)
{
    MeterPty pty;
    ASSERT_TRUE(pty.ok());
    // Everyone may open the device by its mode, so only the exclusive flag can refuse nobody.
    ASSERT_EQ(::chmod(QFile::encodeName(pty.slave).constData(), 0666), 0);
    // TIOCEXCL on an open descriptor: every further open but root's fails with EBUSY.
    const int fd = ::open(QFile::encodeName(pty.slave).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
    const auto out = probeAsNobody(pty.slave);
    ::close(fd);
    if (!out)
        GTEST_SKIP() << "cannot run a program as user nobody here";
    // The tool's exit code is 10 plus the verdict's value, and its output starts with the headline
    // on a line of its own.
    EXPECT_EQ(out->first, 10 + static_cast<int>(PortVerdict::Busy)) << out->second.toStdString();
    EXPECT_TRUE(out->second.startsWith("Busy\n")) << out->second.toStdString();
}

TEST(PortProbe, NoPermissionNamesTheGroupAndTheFix)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the device to a group and drop to another user";
    if (!::getgrnam("dialout") || !::getgrnam("nogroup") || !::getgrnam("daemon"))
        GTEST_SKIP() << "needs the groups dialout, nogroup and daemon";
    struct Case
    {
        const char *group; // of the device
        mode_t mode;
        const char *login; // nobody's group in this login; the account's own group is nogroup
        QStringList says;
    };
    // Each case sets the device's group and mode and nobody's login group. It lists the fragments
    // the advice must contain: joining the group, logging in again when the account was already
    // added, or widening the group's permissions.
    const Case cases[] = {
        {"dialout",
         0660,
         "nogroup",
         {"User nobody may not open", "group dialout", "nobody is not one of them",
          "sudo usermod -aG dialout $USER", "log out and log in again"}},
        // In the group by the account, but not in this login: only a new login helps.
        {"nogroup",
         0660,
         "daemon",
         {"nobody is a member of group nogroup, but this login began before that"}},
        // The group may not use it either.
        {"dialout", 0600, "nogroup", {"Even members of group dialout may not", "sudo chmod g+rw"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.login);
        MeterPty pty;
        ASSERT_TRUE(pty.ok());
        pty.reply = [](const QByteArray &) { return kResponse; };
        const QByteArray slave = QFile::encodeName(pty.slave);
        // Owner root and the case's group, then the case's mode. The pty's own owner and mode are
        // not used.
        ASSERT_EQ(::chown(slave.constData(), 0, ::getgrnam(c.group)->gr_gid), 0);
        ASSERT_EQ(::chmod(slave.constData(), c.mode), 0);
        const auto out = probeAsNobody(pty.slave, c.login);
        if (!out)
            GTEST_SKIP() << "cannot run a program as user nobody here";
        const QString &text = out->second;
        EXPECT_EQ(out->first, 10 + static_cast<int>(PortVerdict::PermissionDenied)) << text.toStdString();
        EXPECT_TRUE(text.startsWith("Permission denied\n")) << text.toStdString();
        for (const QString &words : c.says)
            EXPECT_TRUE(text.contains(words)) << words.toStdString() << "\n" << text.toStdString();
        // A refused open sends nothing, so the pty has seen no poll.
        EXPECT_TRUE(pty.polls.isEmpty());
        // The same device, once the user may use it, answers.
        ASSERT_EQ(::chmod(slave.constData(), 0666), 0);
        // After chmod 0666 the same login must get exit code 0, an answered probe, from the same
        // pty.
        const auto allowed = probeAsNobody(pty.slave, c.login);
        ASSERT_TRUE(allowed);
        EXPECT_EQ(allowed->first, 0) << allowed->second.toStdString();
    }
}

TEST(PortProbe, APortThisProgramHoldsSaysStopFirst)
{
    MeterPty pty;
    ASSERT_TRUE(pty.ok());
    // The port is held open in this very process, so the probe must recognise its own program and
    // ask to press Stop rather than name another process.
    QSerialPort running(pty.slave); // as a run of this program holds it
    ASSERT_TRUE(running.open(QIODevice::ReadWrite));
    const ProbeResult r = ProbePort(pty.slave);
    EXPECT_EQ(r.diagnosis.verdict, PortVerdict::Busy) << r.text().toStdString();
    EXPECT_TRUE(r.diagnosis.details.contains("press Stop first")) << r.text().toStdString();
    EXPECT_TRUE(r.diagnosis.details.startsWith(pty.slave + " is in use by this program"))
        << r.text().toStdString();
}

TEST(PortProbe, StartShowsTheDiagnosisInsteadOfThePlatformText)
{
    TestProgramDir program;
    MeterPty pty;
    ASSERT_TRUE(pty.ok());
    program.writeIni("[PORTS]\nCOM1=" + pty.slave.toUtf8() + "\nCOM2=" + program.path("ttyUSB9").toUtf8() +
                     "\n");
    QProcess holder;
    holder.start(binDir() + "/zx-porttool", {"hold", pty.slave});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.canReadLine(); }, 5000));
    // TComPort resolves COM1 and COM2 through the [PORTS] section written above. Open throws
    // AppError, and its text leads with the port, the device in parentheses, then the verdict's
    // headline.
    TComPort port;
    port.SetPortNumber(1);
    try {
        port.Open();
        FAIL() << "opened a port held by another program";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.text().startsWith("Cannot open COM1 (" + pty.slave + "): Busy."))
            << e.text().toStdString();
        EXPECT_TRUE(e.text().contains("zx-porttool")) << e.text().toStdString();
    }
    holder.closeWriteChannel();
    holder.waitForFinished(3000);
    port.SetPortNumber(2);
    try {
        port.Open();
        FAIL() << "opened a missing device";
    } catch (const AppError &e) {
        // COM2 maps to a path that does not exist, so the text says Not there and points to the
        // Serial Ports settings.
        EXPECT_TRUE(e.text().startsWith("Cannot open COM2 (" + program.path("ttyUSB9") + "): Not there."))
            << e.text().toStdString();
        EXPECT_TRUE(e.text().contains("Serial Ports"));
    }
}

TEST(PortProbe, HexShowsAtMostTheFirstBytes)
{
    // Upper-case hex pairs separated by spaces. When there are more bytes than the limit, the rest
    // is counted: 50 bytes with a limit of 2 gives two pairs and "... (48 more)".
    EXPECT_EQ(HexBytes("\x01\xab", 48), "01 AB");
    EXPECT_EQ(HexBytes(QByteArray(50, 'A'), 2), "41 41 ... (48 more)");
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own flags from argv. The application object gives
    // QProcess, the socket notifiers and QTest::qWaitFor an event loop.
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
