// What zentrix-record does with the pair of --out: a pair that exists is kept, replaced, or
// continued row by row, also across a recorder killed and started again as a service restarts it.
#include "RecordRun.h"

namespace {

const QByteArray kHeading = "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n";

class RecordOut : public RecordRun
{
protected:
    // The journal's runs in the order they were taken.
    QStringList journals() const
    {
        QStringList out;
        for (const QString &name : QDir(path("runs")).entryList({"*.DMM"}, QDir::Files, QDir::Name))
            out << path("runs/" + name);
        return out;
    }
    // The data file one run of all the journaled runs' rows writes: each row as journaled, numbered on.
    QByteArray oneRunOfTheJournals() const
    {
        QByteArray out = kHeading;
        int n = 0;
        for (const QString &j : journals())
            for (const QByteArray &row : rowsOf(read(j)))
                out += QByteArray::number(n++) + row.mid(row.indexOf(','));
        return out;
    }
    void killRecorder()
    {
        ::kill(static_cast<pid_t>(rec.processId()), SIGKILL);
        ASSERT_TRUE(rec.waitForFinished(10000));
        ASSERT_EQ(rec.exitStatus(), QProcess::CrashExit);
    }
    // A pseudo-terminal takes no 7 data bits: the settings a killed recorder leaves on it fail the
    // next open's check, where a serial port would take them again. The simulator starts afresh
    // on the same link; its answers are logged on after the first one's.
    void restartMeter()
    {
        answered();
        ::kill(static_cast<pid_t>(sim.process.processId()), SIGTERM);
        ASSERT_TRUE(sim.process.waitForFinished(5000));
        startMeter();
    }
};

TEST_F(RecordOut, PairThatExistsIsKeptAndTheRunGoesToTheNextFreeNumber)
{
    startMeter();
    writeIni("");
    const struct
    {
        QStringList existing;
        QStringList options;
        const char *used; // the stem this run's pair gets
        bool told;
    } cases[] = {
        {{}, {}, "a", false},
        {{"b.DMM"}, {}, "b_2", true},
        {{"c.CFG"}, {}, "c_2", true},
        {{"d.DMM", "d_2.CFG", "d_3.DMM"}, {}, "d_4", true},
        {{"e.DMM", "e.CFG"}, {"--overwrite"}, "e", false},
    };
    for (const auto &c : cases) {
        const QString out = path(QString::fromLatin1(c.used).left(1) + ".DMM");
        for (const QString &name : c.existing) {
            QFile f(path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("an earlier run");
        }
        const QString err = runRecorder(QStringList{"--count", "2", "--out", out} + c.options);
        const std::string label = out.toStdString();
        EXPECT_EQ(rec.exitCode(), 0) << label << ": " << err.toStdString();
        const QString used = path(QString::fromLatin1(c.used));
        const QByteArray data = read(used + ".DMM");
        EXPECT_TRUE(data.startsWith(kHeading)) << label << ": " << data.constData();
        EXPECT_EQ(rowsOf(data).size(), 2) << label;
        EXPECT_TRUE(read(used + ".CFG").startsWith("CFG1,")) << label;
        for (const QString &name : c.existing) {
            if (!c.options.contains("--overwrite")) {
                EXPECT_EQ(read(path(name)), "an earlier run") << label << " " << name.toStdString();
            }
        }
        if (c.told) {
            EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
            EXPECT_TRUE(err.startsWith("zentrix-record: ")) << err.toStdString();
            EXPECT_TRUE(err.contains(used + ".DMM")) << err.toStdString();
        } else {
            EXPECT_TRUE(err.isEmpty()) << label << ": " << err.toStdString();
        }
    }
}

TEST_F(RecordOut, AppendGoesOnNumberingAndEndsAsOneRunOfAllTheRows)
{
    startMeter();
    writeIni("COUNTREP=1\n");
    const QString out = path("run.DMM");
    for (int count : {3, 2}) {
        const QString err = runRecorder({"--count", QString::number(count), "--append", "--out", out});
        EXPECT_EQ(rec.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    }
    answered();
    // --count counts each invocation's samples: 3 and 2.
    expectRowsFollowTheMeter(read(out), 5);
    ASSERT_EQ(journals().size(), 2);
    EXPECT_EQ(read(out), oneRunOfTheJournals());
    QString cfg = journals().last();
    cfg.replace(".DMM", ".CFG");
    EXPECT_EQ(read(path("run.CFG")), read(cfg));
}

TEST_F(RecordOut, AppendRefusesAPairOfOtherSettingsAndLeavesItAsItWas)
{
    startMeter();
    writeIni("");
    const QString out = path("run.DMM");
    runRecorder({"--count", "1", "--append", "--out", out});
    ASSERT_EQ(rec.exitCode(), 0);
    const QByteArray data = read(out), cfg = read(path("run.CFG"));
    const struct
    {
        QStringList options;
        const char *says;
    } cases[] = {
        {{"--interval", "3"}, "interval 1 there, 3 now"},
        {{"--main-channel", "sub2"}, "main-channel 0 there, 2 now"},
        {{"--trigger", "rising", "--level", "1.5"}, "trigger 0 there, 1 now; level 0.0000 there, 1.5 now"},
        {{"--capture", "high"}, "capture 0 there, 1 now"},
        {{"--overwrite"}, "--append and --overwrite exclude each other"},
    };
    for (const auto &c : cases) {
        const QString err = runRecorder(QStringList{"--count", "1", "--append", "--out", out} + c.options);
        EXPECT_EQ(rec.exitCode(), 2) << c.options.join(' ').toStdString();
        EXPECT_TRUE(err.startsWith("zentrix-record: ")) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.says))) << err.toStdString();
        EXPECT_EQ(read(out), data);
        EXPECT_EQ(read(path("run.CFG")), cfg);
    }
    // Refused before the meter was asked: only the first run was journaled.
    EXPECT_EQ(journals().size(), 1);
}

// The service's restart: the same command line after a SIGKILL goes on where the pair stops.
TEST_F(RecordOut, KilledAppendKeepsEveryRowAndTheSameCommandGoesOn)
{
    startMeter();
    writeIni("");
    const QString out = path("boot-run.DMM");
    const QStringList service = {"--repeat", "--append", "--out", out};
    startRecorder(service);
    ASSERT_TRUE(sim.WaitBetweenPolls(3, 300));
    killRecorder();
    const int first = answered();
    expectRowsFollowTheMeter(read(out), first);
    // The companion was written at the start.
    EXPECT_TRUE(read(path("boot-run.CFG")).startsWith("CFG1,")) << read(path("boot-run.CFG")).constData();

    restartMeter();
    startRecorder(service);
    ASSERT_TRUE(sim.WaitBetweenPolls(first + 2, 300)) << rec.readAllStandardError().constData();
    killRecorder();
    const int second = answered();
    ASSERT_GT(second, first);
    expectRowsFollowTheMeter(read(out), second);
    ASSERT_EQ(journals().size(), 2);
    EXPECT_EQ(read(out), oneRunOfTheJournals());
    EXPECT_TRUE(rec.readAllStandardError().isEmpty());
}

} // namespace
