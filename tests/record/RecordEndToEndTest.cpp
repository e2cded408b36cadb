// zentrix-record itself against dmm-sim: its ends, exit codes and the pair it leaves.
#include "RecordRun.h"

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

TEST_F(RecordEndToEnd, SilentMeterEndsWithExitFourAndKeepsItsSamples)
{
    startMeter({"--silent-after", "2"});
    writeIni("COUNTREP=1\n");
    const QString err = runRecorder({"--out", path("out.DMM")});
    EXPECT_EQ(rec.exitCode(), 4) << err.toStdString();
    EXPECT_TRUE(err.startsWith("zentrix-record: ")) << err.toStdString();
    EXPECT_TRUE(err.contains("does not answer")) << err.toStdString();
    answered();
    expectRowsFollowTheMeter(read(path("out.DMM")), 2);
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

// Many replugs in one run kept going until SIGTERM: every answered poll once and in order, an
// outage line per replug, the CSV's gap on the row after each, and the device looked for each
// second, so that the first poll after it is back comes within two intervals.
TEST_F(RecordEndToEnd, ManyReplugsInOneRepeatedRun)
{
    // Each replug costs a poll (1 s) and a look (up to 1 s): 40 of them take about 80 s.
    const int replugs = 40;
    startMeter({"--replug-after", "1", "--away", "300", "--replugs", QString::number(replugs), "--log",
                path("sim.log")});
    writeIni("");
    startRecorder({"--repeat", "--out", path("out.DMM")});
    auto simLog = [&] { return QString::fromLatin1(read(path("sim.log"))).split('\n', Qt::SkipEmptyParts); };
    auto backs = [&] { return simLog().filter(QRegularExpression("^\\d+ back ")).size(); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return backs() == replugs; }, 150000)) << backs() << " replugs seen";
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

    // From the simulator's log: the rows that follow a replug, and how soon it was polled again.
    const QRegularExpression entry("^(\\d+) (\\w+)");
    QList<int> gapRows;
    qint64 backAt = -1, worst = 0;
    int polls = 0;
    for (const QString &line : simLog()) {
        const auto m = entry.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        if (m.captured(2) == "back") {
            backAt = m.captured(1).toLongLong();
            gapRows << polls;
        } else if (m.captured(2) == "poll") {
            ++polls;
            if (backAt >= 0) {
                const qint64 delay = m.captured(1).toLongLong() - backAt;
                EXPECT_LE(delay, 2000) << "first poll after the replug at " << backAt;
                worst = std::max(worst, delay);
                backAt = -1;
            }
        }
    }
    ASSERT_EQ(polls, n);
    ASSERT_EQ(gapRows.size(), replugs);
    RecordProperty("worst_back_to_poll_ms", static_cast<int>(worst));
    std::printf("worst back to first poll: %lld ms\n", static_cast<long long>(worst));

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
    const QList<QByteArray> lines = read(path("out.csv")).split('\n');
    ASSERT_EQ(lines.size(), n + 2);
    EXPECT_TRUE(lines[0].endsWith(",date_estimated,gap_before_s\r")) << lines[0].constData();
    QList<int> filled;
    for (int r = 0; r < n; ++r) {
        const QByteArray gap = lines[r + 1].chopped(1).split(',').last();
        if (!gap.isEmpty()) {
            filled << r;
            bool ok = false;
            EXPECT_GT(gap.toDouble(&ok), 0.2) << "row " << r;
            EXPECT_TRUE(ok) << gap.constData();
        }
    }
    EXPECT_EQ(filled, gapRows);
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
