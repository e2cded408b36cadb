// zentrix-record with a meter of another make through libsigrok's demo device, and its CSV export.
#include "RecordRun.h"
#include "SigrokDemo.h"

#include <QRegularExpression>

using namespace Zentrix;

namespace {

class RecordMore : public RecordRun
{
};

TEST_F(RecordMore, DemoDriverRecordsWhatTheDeviceProduces)
{
    const auto expected = demoLinesFromSigrokCli();
    ASSERT_EQ(expected.size(), 4u) << "sigrok-cli gave no demo readings";
    writeIni("COUNTREP=1\n");
    const QString err = runRecorder({"--driver", "demo", "--count", "5", "--out", path("demo.DMM")});
    EXPECT_EQ(rec.exitCode(), 0) << err.toStdString();
    const QStringList lines = QString::fromLatin1(read(path("demo.DMM"))).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << read(path("demo.DMM")).constData();
    for (int r = 1; r <= 5; ++r) {
        const QStringList cells = lines[r].split(',');
        EXPECT_EQ(cells[0], QString::number(r - 1));
        for (int c = 0; c < 4; ++c)
            EXPECT_TRUE(expected.at(QStringLiteral("A%1").arg(c)).count(cells[c + 1]))
                << "row " << r << " A" << c << ": " << cells[c + 1].toStdString();
    }
    // The journal holds the same run.
    EXPECT_EQ(read(journalData()), read(path("demo.DMM")));
}

TEST_F(RecordMore, DriverOptionsAndTheirExitCodes)
{
    writeIni("");
    struct Case
    {
        QStringList args;
        int exit;
        const char *says;
    };
    const Case cases[] = {
        {{"--driver", "no-such-meter", "--count", "1"}, 2, "no-such-meter"},
        {{"--driver", "uni-t-ut61e", "--conn", path("nothing-here"), "--count", "1"}, 3, "nothing-here"},
        {{"--driver", "demo", "--probe"}, 0, ""},
        {{"--driver", "no-such-meter", "--probe"}, 2, "no-such-meter"},
        {{"--probe"}, 2, "--probe"},
    };
    for (const Case &c : cases) {
        const QString err = runRecorder(c.args);
        EXPECT_EQ(rec.exitCode(), c.exit) << c.args.join(' ').toStdString() << ": " << err.toStdString();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
    }
    // The probe of the demo shows its four lines.
    runRecorder({"--driver", "demo", "--probe"});
    const QString out = QString::fromUtf8(rec.readAllStandardOutput());
    EXPECT_TRUE(QRegularExpression("MAIN +DC").match(out).hasMatch()) << out.toStdString();
    EXPECT_TRUE(out.contains("SUB3")) << out.toStdString();

    runRecorder({"--list-drivers"});
    const QStringList drivers =
        QString::fromUtf8(rec.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(rec.exitCode(), 0);
    EXPECT_GT(drivers.size(), 90);
    const auto indexOf = [&](const QString &name) {
        for (qsizetype i = 0; i < drivers.size(); ++i)
            if (drivers[i].startsWith(name + ' '))
                return i;
        return qsizetype(-1);
    };
    // Multimeters first: a meter driver before the demo's pattern generator.
    ASSERT_GE(indexOf("uni-t-ut61e"), 0);
    ASSERT_GE(indexOf("demo"), 0);
    EXPECT_LT(indexOf("uni-t-ut61e"), indexOf("demo"));
}

TEST_F(RecordMore, ToCsvWritesTheDataFileForScripts)
{
    QFile dmm(path("2026-01-02_030405.DMM"));
    ASSERT_TRUE(dmm.open(QIODevice::WriteOnly));
    dmm.write(
        "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n0,DC  1.234V   ,,,,03:04:05,\r\n1,DC     OLV   ,,,,03:04:06,\r\n");
    dmm.close();
    const QString err = runRecorder({"--to-csv", path("2026-01-02_030405.DMM")});
    EXPECT_EQ(rec.exitCode(), 0) << err.toStdString();
    const QStringList csv =
        QString::fromUtf8(read(path("2026-01-02_030405.csv"))).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(csv.size(), 3);
    EXPECT_TRUE(csv[1].startsWith("0,2026-01-02T03:04:05")) << csv[1].toStdString();
    EXPECT_TRUE(csv[1].contains(",DC,1.234,,V,")) << csv[1].toStdString();
    EXPECT_TRUE(csv[2].contains(",DC,,OL,V,")) << csv[2].toStdString();
    // A second name says where; a missing data file is a bad option.
    runRecorder({"--to-csv", path("2026-01-02_030405.DMM"), path("elsewhere.csv")});
    EXPECT_EQ(rec.exitCode(), 0);
    EXPECT_EQ(read(path("elsewhere.csv")), read(path("2026-01-02_030405.csv")));
    const QString missing = runRecorder({"--to-csv", path("none.DMM")});
    EXPECT_EQ(rec.exitCode(), 2);
    EXPECT_TRUE(missing.contains("none.DMM")) << missing.toStdString();
}

} // namespace

namespace {

// The times of the polls the simulator answered, from its log.
QList<qint64> pollTimes(const QString &log)
{
    QList<qint64> times;
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return times;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (const QList<QByteArray> w = line.split(' '); w.size() == 3 && w[1] == "poll")
            times << w[0].toLongLong();
    return times;
}

} // namespace

// Every reading of the meter family: polled each INTERVALMS instead of each second, but never
// faster than a response takes on its wire (56 characters at 9600 baud).
TEST_F(RecordMore, EveryReadingPollsTheMeterFamilyAtItsPaceDownToTheWire)
{
    writeIni("COUNT=12\nCOUNTREP=0\n");
    const struct
    {
        const char *intervalMs;
        qint64 atLeastMs;
    } cases[] = {{"150", 100}, {"10", 40}}; // below the pace by what a busy machine may delay one answer
    for (const auto &c : cases) {
        SCOPED_TRACE(c.intervalMs);
        const QString log = path(QStringLiteral("sim-%1.log").arg(c.intervalMs));
        ASSERT_NO_FATAL_FAILURE(startMeter({"--log", log}));
        const QString err = runRecorder({"--every-reading", "--interval-ms", c.intervalMs, "-q", "--out",
                                         path(QStringLiteral("e%1.DMM").arg(c.intervalMs))});
        EXPECT_EQ(rec.exitCode(), 0) << err.toStdString();
        sim.process.terminate();
        sim.process.waitForFinished(3000);
        EXPECT_EQ(rowsOf(read(path(QStringLiteral("e%1.DMM").arg(c.intervalMs)))).size(), 12);
        const QList<qint64> polls = pollTimes(log);
        ASSERT_GE(polls.size(), 12);
        for (qsizetype i = 1; i < polls.size(); ++i)
            EXPECT_GE(polls[i] - polls[i - 1], c.atLeastMs) << "poll " << i;
        // Far from the second a poll takes without the pace.
        EXPECT_LT(polls.last() - polls.first(), 11 * 600);
    }
}
