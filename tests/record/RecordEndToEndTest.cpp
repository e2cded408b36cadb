// zentrix-record itself against dmm-sim: its ends, exit codes and the pair it leaves.
#include "RecordRun.h"
#include "ReplugLog.h"

namespace {

class RecordEndToEnd : public RecordRun
{
};

TEST_F(RecordEndToEnd, CountedRunEndsWithExitZeroAndThePairTheWindowWouldSave)
{
    startMeter();
    writeIni("COUNTREP=1\nCOUNT=100\n");
    const QString err = runRecorder({"--count", "5", "--out", path("out.DMM")});
    EXPECT_EQ(rec.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(rec.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    // Nothing on standard output either: it is not a terminal.
    EXPECT_TRUE(rec.readAllStandardOutput().isEmpty());
    answered();
    const QByteArray data = read(path("out.DMM"));
    expectRowsFollowTheMeter(data, 5);
    // The journal's pair is byte for byte what Save File writes for the same rows.
    ASSERT_FALSE(journalData().isEmpty());
    EXPECT_EQ(data, read(journalData()));
    QString cfg = journalData();
    cfg.replace(".DMM", ".CFG");
    EXPECT_EQ(read(path("out.CFG")), read(cfg));
    // The companion holds the run's settings: the count of the option, not the file's.
    EXPECT_TRUE(read(path("out.CFG")).startsWith("CFG1,1,1,0,100,5,\r\n"))
        << read(path("out.CFG")).constData();
    // The settings file is left as it was.
    EXPECT_EQ(read(path("ZENTRIX.INI")).count("COUNT=100"), 1);
}

// Settings outside what the window's lists offer run as they are and leave the companion as read.
TEST_F(RecordEndToEnd, SettingsOutsideTheListsRecordAndAreWrittenAsRead)
{
    startMeter();
    writeIni("MODEL=-1\nTRIGGER=5\nDELAY=1000\nCAPTURE=-1\nMAINCHANNEL=4\nCHANNEL=9\nTYPE=300\n");
    const QString err = runRecorder({"--count", "2", "--out", path("out.DMM")});
    EXPECT_EQ(rec.exitCode(), 0) << err.toStdString();
    answered();
    expectRowsFollowTheMeter(read(path("out.DMM")), 2);
    const QByteArray cfg = read(path("out.CFG"));
    EXPECT_TRUE(cfg.startsWith("CFG1,-1,1,0,100,2,\r\nCFG2,4,9,5,1000,0.0000,\r\nCFG3,-1,")) << cfg.constData();
    EXPECT_TRUE(cfg.contains("CFG4,FALSE,300,1,")) << cfg.constData();
}

TEST_F(RecordEndToEnd, SigtermMidRunWritesEverySampleSoFar)
{
    startMeter();
    // No journal: the pair must come from the recorder's own rows.
    writeIni("JOURNAL=0\n");
    startRecorder({"--repeat", "--out", path("out.DMM")});
    // Ended between two polls once a few were answered, so that no answer is under way.
    ASSERT_TRUE(sim.WaitBetweenPolls(3, 300));
    ::kill(static_cast<pid_t>(rec.processId()), SIGTERM);
    ASSERT_TRUE(rec.waitForFinished(10000));
    EXPECT_EQ(rec.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(rec.exitCode(), 0) << rec.readAllStandardError().constData();
    const int n = answered();
    expectRowsFollowTheMeter(read(path("out.DMM")), n);
    EXPECT_FALSE(QDir(path("runs")).exists() && !QDir(path("runs")).isEmpty());
}

// A silent meter ends the run with exit 4, at once or when the wait for it runs out; one that
// answers again while waited for (switched back on) continues the run.
TEST_F(RecordEndToEnd, SilentMeterEndsWithExitFourUnlessItAnswersWhileWaitedFor)
{
    const struct
    {
        QStringList meter, args;
        int exit;
        bool waited, back;
    } cases[] = {
        {{"--silent-after", "2"}, {}, 4, false, false},
        {{"--silent-after", "2"}, {"--on-silence", "wait", "--reconnect-wait", "2"}, 4, true, false},
        {{"--silent-after", "2", "--silent-polls", "5"}, {"--on-silence", "wait", "--count", "4"}, 0, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.meter + c.args).join(' ').toStdString());
        sim.ForgetLog();
        startMeter(c.meter);
        writeIni("COUNTREP=1\n");
        QFile::remove(path("out.DMM"));
        QFile::remove(path("out.CFG"));
        const QString err = runRecorder(QStringList{"--out", path("out.DMM")} + c.args);
        EXPECT_EQ(rec.exitCode(), c.exit) << err.toStdString();
        EXPECT_TRUE(err.startsWith("zentrix-record: ")) << err.toStdString();
        EXPECT_EQ(err.contains("does not answer"), !c.back) << err.toStdString();
        EXPECT_EQ(err.contains("meter silent since"), c.waited) << err.toStdString();
        EXPECT_FALSE(err.contains("meter gone")) << err.toStdString();
        EXPECT_EQ(err.contains("meter back after"), c.back) << err.toStdString();
        answered();
        expectRowsFollowTheMeter(read(path("out.DMM")), c.back ? 4 : 2);
        ::kill(static_cast<pid_t>(sim.process.processId()), SIGTERM);
        sim.process.waitForFinished(3000);
        QDir(path("runs")).removeRecursively();
    }
}

// A device that vanishes ends the run with exit 5 when it is not waited for, or when the wait
// for it runs out.
TEST_F(RecordEndToEnd, VanishedDeviceEndsWithExitFive)
{
    for (const QStringList &how : {QStringList{"--no-reconnect"}, QStringList{"--reconnect-wait", "1"}}) {
        startMeter({"--exit-after", "2"});
        writeIni("COUNTREP=1\n");
        QFile::remove(path("out.DMM"));
        QFile::remove(path("out.CFG"));
        const QString err = runRecorder(QStringList{"--out", path("out.DMM")} + how);
        EXPECT_EQ(rec.exitCode(), 5) << err.toStdString();
        EXPECT_TRUE(err.contains("vanished")) << err.toStdString();
        EXPECT_EQ(err.contains("meter gone since"), how[0] != "--no-reconnect") << err.toStdString();
        answered();
        expectRowsFollowTheMeter(read(path("out.DMM")), 2);
        sim.process.waitForFinished(3000);
    }
}

// By default a replugged meter continues the same run: numbers go on, every answered poll's lines
// are in the file once, in order, and each outage is a line of the run's events.
TEST_F(RecordEndToEnd, AReplugContinuesTheSameRun)
{
    startMeter({"--replug-after", "2", "--away", "1500", "--replugs", "2"});
    writeIni("COUNTREP=1\n");
    const QString err = runRecorder({"--count", "6", "--out", path("out.DMM")}, 60000);
    EXPECT_EQ(rec.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(err.count("meter gone since"), 2) << err.toStdString();
    EXPECT_TRUE(err.contains("the meter was away 2 times")) << err.toStdString();
    answered();
    const QList<QByteArray> rows = rowsOf(read(path("out.DMM")));
    ASSERT_EQ(rows.size(), 6);
    const QRegularExpression pollLine("^poll (\\d+): \\[([^\\]]*)\\]");
    QStringList answers;
    for (const QString &line : sim.Log())
        if (const auto m = pollLine.match(line); m.hasMatch())
            answers << m.captured(2);
    ASSERT_GE(answers.size(), 6);
    for (int r = 0; r < 6; ++r)
        EXPECT_TRUE(rows[r].startsWith(QByteArray::number(r) + ',' + answers[r].toLatin1() + ',')) << rows[r].constData();
    QString events = journalData();
    events.replace(".DMM", ".events.jsonl");
    const QList<QByteArray> outages = read(events).trimmed().split('\n');
    ASSERT_EQ(outages.size(), 2) << read(events).constData();
    for (const QByteArray &o : outages)
        EXPECT_TRUE(o.contains(R"("cause":"gone")") && o.contains(R"("ended":"back")")) << o.constData();
}

// A hundred replugs in one run kept going until SIGTERM: every answered poll once and in order, an
// outage line per replug, the CSV's gap on the row after each, and the device looked for each
// second, so that the first poll after it is back comes within two intervals.
TEST_F(RecordEndToEnd, AHundredReplugsInOneRepeatedRun)
{
    // Each replug costs a poll (1 s) and a look (up to 1 s): about 200 s in all.
    const int replugs = 100;
    startMeter({"--replug-after", "1", "--away", "300", "--replugs", QString::number(replugs), "--log",
                path("sim.log")});
    writeIni("");
    startRecorder({"--repeat", "--out", path("out.DMM")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReplugLog::Backs(path("sim.log")) == replugs; }, 400000))
        << ReplugLog::Backs(path("sim.log")) << " replugs seen";
    // Two polls after the last one, then ended between polls.
    ASSERT_TRUE(sim.WaitBetweenPolls(replugs + 3, 300));
    ::kill(static_cast<pid_t>(rec.processId()), SIGTERM);
    ASSERT_TRUE(rec.waitForFinished(10000));
    const QString err = QString::fromUtf8(rec.readAllStandardError());
    EXPECT_EQ(rec.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(rec.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(err.count("meter gone since"), replugs);
    const int n = answered();
    expectRowsFollowTheMeter(read(path("out.DMM")), n);

    const ReplugLog log = ReplugLog::Read(path("sim.log"));
    log.ExpectEveryReturnPolled(n, replugs);
    if (HasFatalFailure())
        return;
    RecordProperty("worst_back_to_poll_ms", static_cast<int>(log.Worst()));

    const QString journal = journalData();
    ASSERT_FALSE(journal.isEmpty());
    EXPECT_EQ(read(journal), read(path("out.DMM")));
    QString events = journal;
    events.replace(".DMM", ".events.jsonl");
    const QList<QByteArray> outages = read(events).trimmed().split('\n');
    ASSERT_EQ(outages.size(), replugs) << read(events).constData();
    for (const QByteArray &o : outages)
        EXPECT_TRUE(o.contains(R"("cause":"gone")") && o.contains(R"("ended":"back")")) << o.constData();

    // The journal's CSV: gap_before_s on exactly the rows after a replug.
    QProcess csv;
    csv.setWorkingDirectory(dir.path());
    csv.start(path("zentrix-record"), {"--to-csv", journal, path("out.csv")});
    ASSERT_TRUE(csv.waitForFinished(30000));
    ASSERT_EQ(csv.exitCode(), 0) << csv.readAllStandardError().constData();
    const QByteArray text = read(path("out.csv"));
    EXPECT_EQ(text.count('\n'), n + 1);
    EXPECT_TRUE(text.left(text.indexOf('\r')).endsWith(",date_estimated,gap_before_s")) << text.left(200).constData();
    QStringList bad;
    EXPECT_EQ(CsvGapRows(text, 0.2, &bad), log.gapRows);
    EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
}

// While the meter is away, another meter at another link takes nothing from the run: it goes on
// waiting for its own device, which may well come back on the terminal the meter had.
TEST_F(RecordEndToEnd, AnotherMeterAtAnotherLinkIsNotTakenForTheGoneOne)
{
    startMeter({"--replug-after", "2", "--away", "60000", "--log", path("sim.log")});
    writeIni("");
    startRecorder({"--out", path("out.DMM")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return read(path("sim.log")).contains(" gone"); }, 15000));
    SimMeter other;
    other.Start(path("other-meter"), {"--log", path("other.log")});
    QTest::qWait(3500);
    ::kill(static_cast<pid_t>(rec.processId()), SIGTERM);
    ASSERT_TRUE(rec.waitForFinished(10000));
    const QString err = QString::fromUtf8(rec.readAllStandardError());
    EXPECT_EQ(rec.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("meter back")) << err.toStdString();
    EXPECT_FALSE(read(path("other.log")).contains(" poll ")) << read(path("other.log")).constData();
    answered();
    expectRowsFollowTheMeter(read(path("out.DMM")), 2);
    other.process.terminate();
    other.process.waitForFinished(3000);
}

TEST_F(RecordEndToEnd, PortThatCannotBeOpenedEndsWithExitThreeAndItsDiagnosis)
{
    writeIni("");
    const QString err = runRecorder({"--port", path("no-such-device"), "--out", path("out.DMM")});
    EXPECT_EQ(rec.exitCode(), 3);
    EXPECT_TRUE(err.startsWith("zentrix-record: Cannot open")) << err.toStdString();
    EXPECT_TRUE(err.contains("does not exist")) << err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.DMM")));
}

TEST_F(RecordEndToEnd, BadOptionsEndWithExitTwoAndAMessage)
{
    writeIni("");
    const struct
    {
        QStringList args;
        const char *says;
    } cases[] = {
        {{"--bogus"}, "bogus"},
        {{"--count", "five"}, "--count wants a whole number"},
        {{"--count", "0"}, "--count wants a whole number"},
        {{"--interval", "0"}, "--interval wants"},
        {{"--port", "COM7"}, "--port wants COM1 to COM6"},
        {{"--count", "3", "--repeat"}, "exclude each other"},
        {{"--trigger", "sideways"}, "off|rising|falling"},
        {{"--high", "lots"}, "--high wants a number"},
        {{"--interval"}, "interval"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--out", path("no-such-folder/out.DMM")}, "cannot write to the folder"},
        {{"--mqtt", "http://127.0.0.1"}, "not an mqtt:// or mqtts:// URL"},
    };
    for (const auto &c : cases) {
        const QString err = runRecorder(c.args);
        EXPECT_EQ(rec.exitCode(), 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(err.startsWith("zentrix-record: ")) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.says)))
            << c.args.join(' ').toStdString() << ": " << err.toStdString();
    }
    // Nothing was run, so nothing was journaled.
    EXPECT_FALSE(QDir(path("runs")).exists());
}

TEST_F(RecordEndToEnd, HelpNamesEveryOptionAndTheExitCodes)
{
    runRecorder({"--help"});
    EXPECT_EQ(rec.exitCode(), 0);
    const QString help = QString::fromUtf8(rec.readAllStandardOutput());
    for (const char *o :
         {"--port",  "--interval", "--count",       "--repeat",     "--trigger",      "--level",
          "--delay", "--capture",  "--high",        "--low",        "--main-channel", "--out",
          "--quiet", "--mqtt",     "--mqtt-prefix", "--mqtt-queue", "--mqtt-wait",    "--list-ports",
          "--probe", "--version",  "SIGTERM",     "--append",     "--overwrite",  "--no-reconnect",
          "--reconnect-wait", "--on-silence"})
        EXPECT_TRUE(help.contains(QString::fromLatin1(o))) << o;
    for (int code : {0, 2, 3, 4, 5, 6})
        EXPECT_TRUE(help.contains(QStringLiteral("\n  %1  ").arg(code))) << code;
    runRecorder({"--version"});
    EXPECT_EQ(rec.exitCode(), 0);
    EXPECT_TRUE(rec.readAllStandardOutput().startsWith("zentrix-record 2."));
}

TEST_F(RecordEndToEnd, ProbeAndListShowTheMeterOfTheSettingsFile)
{
    startMeter();
    writeIni("");
    runRecorder({"--probe", "COM1"});
    EXPECT_EQ(rec.exitCode(), 0);
    const QString probe = QString::fromUtf8(rec.readAllStandardOutput());
    EXPECT_TRUE(probe.contains("answered")) << probe.toStdString();
    runRecorder({"--list-ports"});
    EXPECT_EQ(rec.exitCode(), 0);
    const QString list = QString::fromUtf8(rec.readAllStandardOutput());
    EXPECT_TRUE(list.contains(path("meter") + "  COM1")) << list.toStdString();
}

} // namespace
