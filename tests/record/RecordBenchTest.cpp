// zentrix-record with a bench: two simulated meters and libsigrok's demo device in one run, its files,
// its CSV recomputed by Python, and the bad benches it refuses.
#include "RecordRun.h"

#include <QProcess>

namespace {

class RecordBench : public RecordRun
{
protected:
    SimMeter current;

    void TearDown() override
    {
        if (current.process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(current.process.processId()), SIGKILL);
            current.process.waitForFinished(3000);
        }
        RecordRun::TearDown();
    }
    static QList<QByteArray> mainsOf(const QByteArray &data)
    {
        QList<QByteArray> mains;
        for (const QByteArray &row : rowsOf(data))
            mains << row.split(',').value(1);
        return mains;
    }
};

// Fifty samples of three meters, the current meter killed halfway: every meter's pair holds its own
// lines row for row, the current's blank from its end on; the CSV's P and E are what Python makes
// of the CSV's own values; P stays continuous where the voltage meter changes range.
TEST_F(RecordBench, ThreeMetersAndTwoComputedChannelsInOneRun)
{
    startMeter({"--scenario", "range"});
    current.Start(path("meter2"), {"--scenario", "aci", "--seed", "5"});
    writeIni("COUNTREP=0\nCOUNT=50\n");
    startRecorder({"--out", path("out.DMM"), "--name1", "vin", "--meter", "iin=" + path("meter2"), "--meter",
                   "t=sigrok:demo", "--calc", "P=vin.main*iin.main[W]", "--calc", "E=integral(P)/3600[Wh]"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return current.Answered() >= 25; }, 60000));
    ::kill(static_cast<pid_t>(current.process.processId()), SIGKILL);
    ASSERT_TRUE(current.process.waitForFinished(3000));
    // Its link goes with it, as the system's does with a device pulled: a link left behind would
    // name a terminal the next program to open one is given, maybe another test's meter.
    QFile::remove(path("meter2"));
    ASSERT_TRUE(rec.waitForFinished(90000));
    const QString err = QString::fromUtf8(rec.readAllStandardError());
    ASSERT_EQ(rec.exitCode(), 0) << err.toStdString();

    // Meter 1: its own lines, as without a bench.
    answered();
    expectRowsFollowTheMeter(read(path("out.DMM")), 50);
    // Meter 2: its answered polls in order, then blank cells; the row numbers and times are meter 1's.
    const QList<QByteArray> rows1 = rowsOf(read(path("out.DMM"))), rows2 = rowsOf(read(path("out.m2.DMM"))),
                            rows3 = rowsOf(read(path("out.m3.DMM")));
    ASSERT_EQ(rows2.size(), 50);
    ASSERT_EQ(rows3.size(), 50);
    const QStringList polled = current.Log();
    int taken = 0, blank = 0;
    qsizetype next = 0;
    for (int r = 0; r < 50; ++r) {
        const QList<QByteArray> c1 = rows1[r].split(','), c2 = rows2[r].split(','), c3 = rows3[r].split(',');
        EXPECT_EQ(c2.value(0), c1.value(0));
        EXPECT_EQ(c2.value(5), c1.value(5));
        EXPECT_EQ(c3.value(5), c1.value(5));
        EXPECT_FALSE(c3.value(1).trimmed().isEmpty()) << r;
        if (c2.value(1).isEmpty()) {
            ++blank;
            continue;
        }
        // Its answers in order, none twice; a very late one may leave a blank (the machine's load).
        blank = 0;
        while (next < polled.size() && !polled[next].contains("[" + c2.value(1) + "]"))
            ++next;
        ASSERT_LT(next, polled.size()) << r << ": " << c2.value(1).constData();
        ++next;
        ++taken;
    }
    EXPECT_GE(taken, 20);
    EXPECT_GE(blank, 10); // from its end on
    EXPECT_TRUE(QFile::exists(path("out.m2.CFG")));
    EXPECT_TRUE(read(path("out.bench")).contains("\"iin\""));
    // The journal holds the same run.
    const QString journal = journalData();
    ASSERT_FALSE(journal.isEmpty());
    EXPECT_EQ(rowsOf(read(journal.chopped(4) + ".m2.DMM")), rows2);

    // One table, recomputed by Python from its own values.
    QProcess csv;
    csv.setWorkingDirectory(dir.path());
    csv.start(path("zentrix-record"), {"--to-csv", path("out.DMM"), path("out.csv")});
    ASSERT_TRUE(csv.waitForFinished(30000));
    ASSERT_EQ(csv.exitCode(), 0) << csv.readAllStandardError().constData();
    const QByteArray table = read(path("out.csv"));
    EXPECT_TRUE(table.startsWith("sample,time,elapsed_s,vin_main_function,vin_main_value,")) << table.left(300).constData();
    EXPECT_TRUE(table.left(table.indexOf('\r')).contains(",t_sub3_unit,P,E,date_estimated")) << table.left(900).constData();
    QProcess py;
    py.start("python3", {qEnvironmentVariable("ZENTRIX_SOURCE_DIR") + "/tests/record/bench_recompute.py", path("out.csv")});
    ASSERT_TRUE(py.waitForFinished(30000));
    const QString said = QString::fromUtf8(py.readAllStandardOutput());
    EXPECT_EQ(py.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("rows 50 numeric_p %1").arg(taken))) << said.toStdString();

    // Where the voltage meter changes range, P moves as the voltage does, not a thousandfold.
    const QList<QByteArray> lines = table.split('\n');
    const QList<QByteArray> head = lines[0].trimmed().split(',');
    const qsizetype pAt = head.indexOf("P"), unitAt = head.indexOf("vin_main_unit");
    int changes = 0;
    double lastP = 0;
    QByteArray lastUnit;
    for (qsizetype r = 1; r < lines.size(); ++r) {
        const QList<QByteArray> c = lines[r].trimmed().split(',');
        if (c.size() <= pAt || c[pAt].isEmpty())
            continue;
        const double p = c[pAt].toDouble();
        if (!lastUnit.isEmpty()) {
            EXPECT_LT(std::abs(p / lastP - 1), 0.2) << "row " << r << ": " << lastP << " then " << p;
            changes += c[unitAt] != lastUnit;
        }
        lastP = p;
        lastUnit = c[unitAt];
    }
    EXPECT_GE(changes, 2);
}

// Benches the recorder refuses before it asks any meter anything, with exit 2 and the reason.
TEST_F(RecordBench, BadBenchesAreRefusedByName)
{
    writeIni("");
    const struct
    {
        QStringList args;
        const char *says;
    } cases[] = {
        {{"--meter", "iin=COM1"}, "COM1"},
        {{"--meter", "a=/dev/x1", "--meter", "b=/dev/x1"}, "/dev/x1"},
        {{"--meter", "a=/dev/x1", "--calc", "P=a.main*nobody.main[W]"}, "nobody.main"},
        {{"--calc", "P=m1.main*(2[W]"}, "--calc"},
        {{"--meter", "a=/dev/x1", "--meter", "b=/dev/x2", "--meter", "c=/dev/x3", "--meter", "d=/dev/x4",
          "--meter", "e=/dev/x5", "--meter", "f=/dev/x6", "--meter", "g=/dev/x7", "--meter", "h=/dev/x8"},
         "8"},
        {{"--meter", "a=/dev/x1", "--append", "--out", "x.DMM"}, "--append"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const QString err = runRecorder(c.args);
        EXPECT_EQ(rec.exitCode(), 2) << err.toStdString();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        EXPECT_FALSE(QDir(path("runs")).exists());
    }
}

} // namespace
