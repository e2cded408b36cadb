// The journal's files: retention, a disk that fills, the sample counts of kept runs.
#include "FakePort.h"
#include "settings/Global.h"
#include "datafile/Journal.h"
#include "acquisition/RunCore.h"
#include "TestDir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QStringList names(const QString &dir, const QString &pattern)
{
    return QDir(dir).entryList({pattern}, QDir::Files, QDir::Name);
}

// A kept run started at day d, minute m.
QString keptRun(const QString &dir, int n)
{
    const QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(0, 0)).addSecs(60LL * n);
    const QString stem = dir + RunBaseName(start);
    writeFile(stem + ".DMM", "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n0,x,,,,00:00:00,\r\n");
    writeFile(stem + ".CFG", "CFG1,\r\n");
    writeFile(stem + ".events.jsonl", "{}\n");
    return stem;
}

TEST(Journal, RetentionRemovesTheOldestRunsOnly)
{
    TestProgramDir program;
    const QString dir = program.path("runs/");
    QDir().mkpath(dir);
    for (int n = 0; n < 205; ++n)
        keptRun(dir, n);
    // The oldest was never offered for recovery: it stays whatever its age.
    const QString unoffered = keptRun(dir, 0);
    writeFile(unoffered + ".live", "");
    // A file of the operator's own is no run of the journal.
    writeFile(dir + "notes.DMM", "mine");

    TRunCore core;
    auto port = std::make_unique<FakePort>();
    FakePort *p = port.get();
    core.SetPort(std::move(port));
    Settings.COUNTREP = true;
    core.Start();
    core.RTimerTimer();
    p->receive("DC  1.000V   \rAC  0.000V   \rFR 50.000Hz  \r             \r");
    core.Stop();

    // 200 kept: the new run and the newest 199 of the old ones, plus the unoffered one.
    const QStringList runs = names(dir, "2*.DMM");
    EXPECT_EQ(runs.size(), 201);
    EXPECT_TRUE(runs.contains(QFileInfo(unoffered).fileName() + ".DMM"));
    EXPECT_FALSE(runs.contains("2025-01-01_000100.DMM"));
    EXPECT_FALSE(runs.contains("2025-01-01_000500.DMM"));
    EXPECT_TRUE(runs.contains("2025-01-01_000600.DMM"));
    EXPECT_EQ(names(dir, "2*.CFG").size(), 201);
    // A run's events go with it.
    EXPECT_EQ(names(dir, "2*.events.jsonl").size(), 200);
    EXPECT_FALSE(QFile::exists(dir + "2025-01-01_000100.events.jsonl"));
    EXPECT_TRUE(QFile::exists(dir + "notes.DMM"));
}

TEST(Journal, RetentionKeepsTheNewestWithinTheSizeLimit)
{
    TestProgramDir program;
    const QString dir = program.path("runs/");
    QDir().mkpath(dir);
    for (int n = 0; n < 10; ++n)
        keptRun(dir, n);
    const qint64 runBytes = QFileInfo(dir + "2025-01-01_000000.DMM").size() + 7;
    PruneRuns(dir, 200, runBytes * 4);
    EXPECT_EQ(names(dir, "*.DMM"),
              QStringList({"2025-01-01_000600.DMM", "2025-01-01_000700.DMM", "2025-01-01_000800.DMM",
                           "2025-01-01_000900.DMM"}));
}

TEST(Journal, ListsRunsNewestFirstWithTheirCounts)
{
    TestProgramDir program;
    const QString dir = program.path("runs/");
    QDir().mkpath(dir);
    keptRun(dir, 1);
    // Two runs begun within one second; a cell with a line break is one row.
    writeFile(dir + "2025-01-02_030405.DMM", "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n0,\"a\r\nb\",,,,,\r\n1,,,,,,\r\n");
    writeFile(dir + "2025-01-02_030405_2.DMM", "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n");
    const QList<RunInfo> runs = ListRuns(dir);
    ASSERT_EQ(runs.size(), 3);
    EXPECT_TRUE(runs[0].dataPath.endsWith("030405_2.DMM"));
    EXPECT_EQ(runs[0].samples, 0);
    EXPECT_EQ(runs[1].samples, 2);
    EXPECT_EQ(runs[1].start, QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(runs[2].samples, 1);
}

TEST(Journal, FullDiskWarnsOnceKeepsCompleteRowsAndTheRunGoesOn)
{
    TestProgramDir program;
    const QString mnt = program.path("small");
    QDir().mkpath(mnt);
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=16k", "tmpfs", mnt}) != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount
    {
        QString at;
        ~Unmount() { QProcess::execute("umount", {at}); }
    } unmount{mnt};

    TRunCore core;
    core.SetJournalDir(mnt + "/runs/");
    auto port = std::make_unique<FakePort>();
    FakePort *p = port.get();
    core.SetPort(std::move(port));
    Settings.COUNTREP = true;
    QSignalSpy failed(&core, &TRunCore::JournalFailed);
    int samples = 0;
    QObject::connect(&core, &TRunCore::SampleTaken, [&] { ++samples; });
    core.Start();
    // About 70 bytes a row: 16 KiB fill up within 400 rows.
    for (int i = 0; i < 600; ++i) {
        core.RTimerTimer();
        p->receive("DC  1.000V   \rAC  0.000V   \rFR 50.000Hz  \r             \r");
    }
    EXPECT_EQ(samples, 600);
    EXPECT_TRUE(core.Running());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.at(0).at(0).toString().contains("No space left")) << failed.at(0).at(0).toString().toStdString();
    const QString path = core.JournalPath();
    core.Stop();
    // The file ends with a whole row: it opens as any data file.
    const RowScan scan = ScanRows(path);
    EXPECT_EQ(scan.end, QFileInfo(path).size());
    EXPECT_GT(scan.rows, 100);
    EXPECT_LT(scan.rows, 600);
}

} // namespace
