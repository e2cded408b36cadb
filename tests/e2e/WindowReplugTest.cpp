// The window's run against a meter that is pulled and put back again and again.
#include "Responders.h"
#include "ReplugLog.h"
#include "SimMeter.h"
#include "TestDir.h"
#include "app/TfrmMain.h"
#include "datafile/CsvExport.h"
#include "datafile/Journal.h"
#include "datasheet/TfrmData.h"
#include "ui/Controls.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

class WindowReplug : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    SimMeter sim;
    std::unique_ptr<TfrmMain> frame;

    void startWaiting(const QStringList &meter)
    {
        sim.Start(program.path("meter"), meter);
        program.writeIni("[ZENTRIX]\nINTERVAL=1\nCOUNTREP=1\n[PORTS]\nCOM1=" + program.path("meter").toUtf8() +
                         "\n[MODEL]\nNAME1=1Test bench\n[LINK]\nRECONNECT=1\n");
        frame = std::make_unique<TfrmMain>();
        frame->CreateChildWindows();
        frame->show();
        frame->MenuProcess(2);
        ASSERT_TRUE(answer.messages.empty()) << answer.messages[0].text.toStdString();
    }
    void TearDown() override
    {
        frame.reset();
        if (sim.process.state() != QProcess::NotRunning) {
            sim.process.terminate();
            sim.process.waitForFinished(3000);
        }
    }
    int rows() const { return frmData->FirstRowFree ? 0 : frmData->SG1->RowCount() - 1; }
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The sheet's rows are the answered polls, numbered from 0, each with the meter's four lines.
    void expectSheetFollowsTheMeter(int n)
    {
        ASSERT_EQ(rows(), n);
        ASSERT_EQ(sim.Answered(), n);
        for (int r = 1; r <= n; ++r) {
            const QString polled = sim.Log()[r - 1];
            const QString lines = QStringList{frmData->SG1->Cell(1, r), frmData->SG1->Cell(2, r),
                                              frmData->SG1->Cell(3, r), frmData->SG1->Cell(4, r)}
                                      .join("] [");
            EXPECT_EQ(frmData->SG1->Cell(0, r), QString::number(r - 1));
            EXPECT_TRUE(polled.endsWith(": [" + lines + "]")) << r << ": " << polled.toStdString();
        }
    }
    QString journalData() const
    {
        const QStringList runs = QDir(program.path("runs")).entryList({"*.DMM"}, QDir::Files);
        return runs.size() == 1 ? program.path("runs/" + runs[0]) : QString();
    }
};

// A hundred replugs in one run: the sheet and the journal hold every answered poll once and in
// order, each outage is a line of the run's events and a gap in its CSV, and the first poll after
// each return comes within two intervals.
TEST_F(WindowReplug, AHundredReplugsInOneJournaledRun)
{
    // Each replug costs a poll (1 s) and a look (up to 1 s): about 200 s in all.
    const int replugs = 100;
    const QString simLog = program.path("sim.log");
    startWaiting({"--replug-after", "1", "--away", "300", "--replugs", QString::number(replugs), "--log", simLog});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReplugLog::Backs(simLog) == replugs; }, 400000))
        << ReplugLog::Backs(simLog) << " replugs seen";
    ASSERT_TRUE(sim.WaitBetweenPolls(replugs + 3, 300));
    frame->MenuProcess(3);
    EXPECT_TRUE(answer.messages.empty()) << answer.messages[0].text.toStdString();
    EXPECT_EQ(frame->Core->Outages(), replugs);
    EXPECT_EQ(frame->stOutages->text(), "100 outages");
    const int n = sim.Answered();
    expectSheetFollowsTheMeter(n);

    const ReplugLog log = ReplugLog::Read(simLog);
    log.ExpectEveryReturnPolled(n, replugs);
    if (HasFatalFailure())
        return;
    RecordProperty("worst_back_to_poll_ms", static_cast<int>(log.Worst()));

    // One journal file: its rows are the sheet's.
    const QString journal = journalData();
    ASSERT_FALSE(journal.isEmpty()) << QDir(program.path("runs")).entryList().join(' ').toStdString();
    const QList<QByteArray> lines = read(journal).split('\n');
    ASSERT_GE(lines.size(), n + 1); // a heading, then the rows
    for (int r = 1; r <= n; ++r)
        EXPECT_TRUE(lines[r].startsWith(QString::number(r - 1).toLatin1() + ',' +
                                            frmData->SG1->Cell(1, r).toLatin1() + ','))
            << lines[r].constData();
    const QList<QByteArray> outages = read(RunEventsPath(journal)).trimmed().split('\n');
    ASSERT_EQ(outages.size(), replugs);
    for (const QByteArray &o : outages)
        EXPECT_TRUE(o.contains(R"("cause":"gone")") && o.contains(R"("ended":"back")")) << o.constData();

    const QString csv = program.path("run.csv");
    ASSERT_TRUE(ExportCsv(FileRows(journal), DateRows(FileRows(journal), journal), csv));
    QStringList bad;
    EXPECT_EQ(CsvGapRows(read(csv), 0.2, &bad), log.gapRows);
    EXPECT_TRUE(bad.isEmpty()) << bad.join('\n').toStdString();
}

// While the meter is away, another meter at another link takes nothing from the run: the window
// goes on waiting for its own device, which may well come back on the terminal the meter had.
TEST_F(WindowReplug, AnotherMeterAtAnotherLinkIsNotTakenForTheGoneOne)
{
    startWaiting({"--replug-after", "2", "--away", "60000"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->stWait->isVisible(); }, 15000));
    SimMeter other;
    other.Start(program.path("other-meter"), {"--log", program.path("other.log")});
    QTest::qWait(3500);
    EXPECT_TRUE(frame->stWait->isVisible());
    EXPECT_TRUE(frame->Core->Waiting());
    frame->MenuProcess(3);
    EXPECT_FALSE(read(program.path("other.log")).contains(" poll ")) << read(program.path("other.log")).constData();
    expectSheetFollowsTheMeter(2);
    other.process.terminate();
    other.process.waitForFinished(3000);
}

} // namespace
