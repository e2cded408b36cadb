/*
 * End-to-end runs of the main window against a dmm-sim child process whose link file stands in for
 * COM1. Each test starts the simulator with a scenario, writes the settings file, builds and shows
 * the frame, and starts a run with the Online button or MenuProcess(2). It then waits with
 * qWaitFor for data rows or for a message caught by Responders, and checks the data sheet's grid,
 * the graphs and gauges, the timer and the status widgets. Replug adds [LINK] settings so that an
 * outage is waited for instead of ending the run.
 */
#include "ui/Controls.h"
#include "ui/StatusLight.h"
#include "Responders.h"
#include "acquisition/SerialPort.h"
#include "TestDir.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"
#include "app/TfrmMain.h"
#include "dialogs/TfrmConfig.h"
#include "views/TfrmDebug.h"

#include <QPlainTextEdit>
#include "views/Chart.h"

#include <QComboBox>
#include <QLabel>
#include <QMdiSubWindow>

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace Zentrix;

namespace {

// User plus system CPU time of this process in seconds; e.g. utime 1 s 600000 µs and stime 0 s
// 500000 µs give 1 + 0 + 1.1 = 2.1.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The program with COM1 pointed at a simulated meter.
class EndToEnd : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    QProcess sim;
    std::unique_ptr<TfrmMain> frame;

    // The fixed seed 7 makes the readings repeat from run to run. The wait for the link path keeps
    // the window from opening COM1 before the simulator has made it.
    void startMeter(const QStringList &args)
    {
        const QString link = program.path("meter");
        sim.setProgram(qEnvironmentVariable("ZENTRIX_BIN_DIR") + "/dmm-sim");
        sim.setArguments(QStringList({"--link", link, "--seed", "7"}) + args);
        // The simulator's stderr goes to the test's output.
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start();
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(link); }, 5000));
    }
    // extra lands inside [ZENTRIX], so it must be whole lines ending in LF, or start a new section
    // that then comes before [PORTS]. COM2 names a path that is never created, for the
    // missing-port test.
    void startProgram(const QByteArray &extra = {})
    {
        program.writeIni("[ZENTRIX]\nINTERVAL=1\nCOUNTREP=1\n" + extra + "[PORTS]\nCOM1=" +
                         program.path("meter").toUtf8() + "\nCOM2=" + program.path("nothing-here").toUtf8() +
                         "\n[MODEL]\nNAME1=1Test bench\n");
        frame = std::make_unique<TfrmMain>();
        frame->CreateChildWindows();
        frame->show();
    }
    // The frame is destroyed before the simulator is stopped.
    void TearDown() override
    {
        frame.reset();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            sim.waitForFinished(3000);
        }
    }
    // With FirstRowFree the grid still holds one blank row, which counts as zero samples;
    // otherwise RowCount minus the header row, e.g. 4 rows give 3 samples.
    int rows() const { return frmData->FirstRowFree ? 0 : frmData->SG1->RowCount() - 1; }
};

TEST_F(EndToEnd, SamplesBecomeNumberedTimeStampedRows)
{
    startMeter({"--scenario", "dcv"});
    startProgram();
    QTest::mouseClick(frame->btnOnline, Qt::LeftButton);
    ASSERT_TRUE(answer.messages.empty()) << answer.messages[0].text.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() >= 3; }, 8000));
    QTest::mouseClick(frame->btnOffline, Qt::LeftButton);
    // A DC cell is the code "DC ", a space or minus sign, d.ddd, "V" and three spaces, e.g. "DC
    // -1.234V   ".
    const QRegularExpression time("^\\d\\d:\\d\\d:\\d\\d$"), dc("^DC [ -]\\d\\.\\d{3}V   $");
    for (int r = 1; r <= 3; ++r) {
        // Sample numbers start at 0, so grid row 1 holds sample 0.
        EXPECT_EQ(frmData->SG1->Cell(0, r), QString::number(r - 1));
        EXPECT_TRUE(dc.match(frmData->SG1->Cell(1, r)).hasMatch()) << frmData->SG1->Cell(1, r).toStdString();
        EXPECT_EQ(frmData->SG1->Cell(2, r).left(3), "FR ");
        EXPECT_TRUE(time.match(frmData->SG1->Cell(5, r)).hasMatch());
    }
    EXPECT_FALSE(frmData->SG3->Cell(1, 2).isEmpty());
}

TEST_F(EndToEnd, TwoGraphsAndTwoGaugesOnTheirOwnChannels)
{
    startMeter({"--scenario", "dcv"});
    // These [FORM] keys place the first graph, the second graph and the data sheet.
    startProgram("[FORM]\nGRAPH1=0,0,470,250\nGRAPH2=0,250,470,190\nDataSheet=470,200,300,240\n");
    // frmGraph and frmGauge point at the newest window, so the first ones must be taken before
    // MenuProcess(11) and (12) open others.
    TfrmGraph *graph1 = frmGraph;
    TfrmGauge *gauge1 = frmGauge;
    frame->MenuProcess(11);
    TfrmGraph *graph2 = frmGraph;
    graph2->cbChannel->setCurrentIndex(1);
    frame->MenuProcess(12);
    TfrmGauge *gauge2 = frmGauge;
    gauge2->cbChannel->setCurrentIndex(2);
    gauge1->subWindow()->move(470, 0);
    gauge1->subWindow()->resize(150, 200);
    gauge2->subWindow()->move(620, 0);
    gauge2->subWindow()->resize(150, 200);
    frame->MenuProcess(2);
    // A view's channel choice is locked while a run is on.
    EXPECT_FALSE(graph1->cbChannel->isEnabled());
    EXPECT_FALSE(gauge2->cbChannel->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() >= 4; }, 10000));
    frame->MenuProcess(3);
    EXPECT_TRUE(graph1->cbChannel->isEnabled());
    EXPECT_EQ(graph1->Chart1->Count(), rows());
    EXPECT_EQ(graph2->Chart1->Count(), rows());
    const int last = rows();
    // Chart points count from 0 and grid rows from 1. mid(2,7) takes the 7-character value field,
    // e.g. "DC -1.234V   " gives " -1.234", which is -1.234.
    EXPECT_DOUBLE_EQ(graph1->Chart1->YValue(last - 1), frmData->SG1->Cell(1, last).mid(2, 7).toDouble());
    EXPECT_DOUBLE_EQ(graph2->Chart1->YValue(last - 1), frmData->SG1->Cell(2, last).mid(2, 7).toDouble());
    EXPECT_EQ(graph2->pnlFunc->text(), "FREQ");
    EXPECT_EQ(gauge1->lblData->text(), frmData->SG1->Cell(1, last).mid(2, 7));
    // Channel index c is shown in grid column c + 1, so channel 2 is column 3.
    EXPECT_EQ(gauge2->lblData->text(), frmData->SG1->Cell(3, last).mid(2, 7));
    if (const QString shots = qEnvironmentVariable("ZENTRIX_SHOT_DIR"); !shots.isEmpty())
        frame->grab().save(shots + "/two-graphs-two-gauges.png");
}

TEST_F(EndToEnd, TraceWindowDuringARun)
{
    startMeter({"--scenario", "ohm"});
    startProgram();
    // The trace window is opened before the run, so it sees every exchange.
    frame->MenuProcess(77);
    frame->MenuProcess(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() >= 4; }, 10000));
    frame->MenuProcess(3);
    ASSERT_TRUE(frmDebug);
    const QStringList lines = frmDebug->Memo1->toPlainText().split('\n');
    // Four trace lines per sample; the first is the reading line of sample 0.
    EXPECT_EQ(lines.size(), 4 * rows());
    EXPECT_EQ(lines[0], frmData->SG1->Cell(1, 1));
    if (const QString shots = qEnvironmentVariable("ZENTRIX_SHOT_DIR"); !shots.isEmpty()) {
        frmDebug->grab().save(shots + "/trace-window.png");
        TfrmConfig dialog(frame.get());
        dialog.show();
        dialog.grab().save(shots + "/configuration.png");
    }
}

TEST_F(EndToEnd, CountedRunEndsWithItsMessage)
{
    startMeter({"--scenario", "ohm"});
    // These keys follow the COUNTREP=1 already written, so the test relies on the later COUNTREP=0
    // taking effect.
    startProgram("COUNTREP=0\nCOUNT=4\n");
    frame->MenuProcess(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 10000));
    EXPECT_EQ(answer.messages[0].text, "Samples completed(4)");
    EXPECT_EQ(rows(), 4);
    // Overloads are kept as the meter sent them and rank above every number.
    EXPECT_EQ(frmData->SG1->Cell(1, 4).mid(2, 7), "     OL");
    EXPECT_EQ(frmData->SG3->Cell(1, 4), "OL");
    EXPECT_TRUE(frame->btnOnline->isEnabled());
}

TEST_F(EndToEnd, SilentMeterEndsTheRunAfterThreePolls)
{
    // The simulator answers once and then stays silent, so exactly one row is taken.
    startMeter({"--silent-after", "1"});
    startProgram();
    frame->MenuProcess(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 12000));
    EXPECT_EQ(answer.messages[0].text, "Check Your System (Unit or COM1)");
    EXPECT_EQ(rows(), 1);
    EXPECT_FALSE(frame->RTimer->isActive());
}

TEST_F(EndToEnd, UnpluggedMeterEndsTheRunWithoutABusyLoop)
{
    // The simulator exits after two answers, which removes the port from under the run.
    startMeter({"--exit-after", "2"});
    startProgram();
    frame->MenuProcess(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 12000));
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(frame->btnOnline->isEnabled());
    EXPECT_FALSE(frame->Core->Port()->IsOpen());
    // Over one second of idle, less than 0.5 s of CPU shows that nothing keeps polling the closed
    // port.
    const double before = cpuSeconds();
    QTest::qWait(1000);
    EXPECT_LT(cpuSeconds() - before, 0.5);
}

TEST_F(EndToEnd, MissingPortGivesTheErrorAndStaysIdle)
{
    // PORT=2 selects COM2, whose path does not exist; the error names that path and the program
    // stays idle.
    startProgram("PORT=2\n");
    QTest::mouseClick(frame->btnOnline, Qt::LeftButton);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].kind, TMessageDlg::Error);
    EXPECT_TRUE(answer.messages[0].text.contains(program.path("nothing-here")))
        << answer.messages[0].text.toStdString();
    EXPECT_TRUE(frame->btnOnline->isEnabled());
    EXPECT_FALSE(frame->btnOffline->isEnabled());
    EXPECT_FALSE(frame->RTimer->isActive());
}

// A meter that is pulled and put back while the window waits for it.
class Replug : public EndToEnd
{
protected:
    // RECONNECT=1 sits in its own [LINK] section. The run must start without any message before an
    // outage is awaited.
    void startWaiting(const QStringList &meter)
    {
        startMeter(meter);
        startProgram("[LINK]\nRECONNECT=1\n");
        frame->MenuProcess(2);
        ASSERT_TRUE(answer.messages.empty()) << answer.messages[0].text.toStdString();
    }
    // stWait is visible only while the window waits for the meter.
    bool waitShown() const { return frame->stWait->isVisible(); }
};

TEST_F(Replug, TheRunSurvivesTwoReplugsWithItsNumbersGoingOn)
{
    // Gone after 2 answers for 2500 ms, twice.
    startWaiting({"--replug-after", "2", "--away", "2500", "--replugs", "2"});
    // Capture 1 is when the meter went; capture 2 is the time waited so far.
    const QRegularExpression text("^Meter gone since (\\d\\d:\\d\\d:\\d\\d), waiting (\\d\\d:\\d\\d:\\d\\d)$");
    for (int outage = 1; outage <= 2; ++outage) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return waitShown(); }, 15000)) << "outage " << outage;
        const auto m = text.match(frame->stWait->text());
        ASSERT_TRUE(m.hasMatch()) << frame->stWait->text().toStdString();
        EXPECT_EQ(m.captured(1), frame->Core->WaitingSince().toString("HH:mm:ss"));
        EXPECT_TRUE(frame->lightRX->Alert());
        EXPECT_EQ(frame->stOutages->text(), outage == 1 ? "1 outage" : "2 outages");
        // The time waited so far goes on at the clock's tick.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->stWait->text().endsWith("00:00:00") || !waitShown(); }, 5000));
        if (waitShown())
            EXPECT_TRUE(text.match(frame->stWait->text()).hasMatch()) << frame->stWait->text().toStdString();
        else
            ADD_FAILURE() << "the meter was back within a second";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !waitShown(); }, 10000));
        EXPECT_FALSE(frame->lightRX->Alert());
        EXPECT_TRUE(frame->stOutages->isVisible());
        EXPECT_EQ(frame->stOutages->text(), outage == 1 ? "1 outage" : "2 outages");
    }
    // Seven rows with gapless numbers show that sampling went on after both outages.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows() >= 7; }, 15000));
    QTest::mouseClick(frame->btnOffline, Qt::LeftButton);
    EXPECT_TRUE(answer.messages.empty()) << answer.messages[0].text.toStdString();
    EXPECT_EQ(frame->Core->Outages(), 2);
    EXPECT_EQ(frame->stOutages->text(), "2 outages");
    EXPECT_TRUE(frame->stOutages->isVisible());
    const int n = rows();
    for (int r = 1; r <= n; ++r) {
        EXPECT_EQ(frmData->SG1->Cell(0, r), QString::number(r - 1));
        EXPECT_FALSE(frmData->SG1->Cell(1, r).trimmed().isEmpty()) << r;
    }
    // The next run starts without the last one's count.
    frame->MenuProcess(2);
    ASSERT_TRUE(frame->Acquiring());
    EXPECT_FALSE(frame->stOutages->isVisible());
    frame->MenuProcess(3);
}

TEST_F(Replug, StopWhileWaitingEndsTheRunAsAnyStop)
{
    // Away for 60 s, so the meter is still gone when Stop is clicked.
    startWaiting({"--replug-after", "1", "--away", "60000"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitShown(); }, 15000));
    EXPECT_FALSE(frame->btnOnline->isEnabled());
    QTest::mouseClick(frame->btnOffline, Qt::LeftButton);
    EXPECT_FALSE(frame->Acquiring());
    EXPECT_FALSE(frame->Core->Waiting());
    EXPECT_TRUE(frame->btnOnline->isEnabled());
    EXPECT_FALSE(frame->btnOffline->isEnabled());
    EXPECT_FALSE(frame->RTimer->isActive());
    EXPECT_FALSE(waitShown());
    EXPECT_FALSE(frame->lightRX->Alert());
    EXPECT_FALSE(frame->lightTX->Alert());
    EXPECT_EQ(frame->stOutages->text(), "1 outage");
    EXPECT_TRUE(answer.messages.empty()) << answer.messages[0].text.toStdString();
    // Nothing of the wait goes on afterwards.
    const int n = rows();
    QTest::qWait(1500);
    EXPECT_EQ(rows(), n);
    EXPECT_FALSE(frame->Acquiring());
}

TEST_F(Replug, ASilentMeterIsWaitedForUpToTheLimit)
{
    startMeter({"--silent-after", "1"});
    // WAITSILENT=1 treats a silence as an outage, and RECONNECTWAIT=3 limits the wait to 3 s.
    startProgram("[LINK]\nWAITSILENT=1\nRECONNECTWAIT=3\n");
    frame->MenuProcess(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitShown(); }, 12000));
    EXPECT_TRUE(frame->stWait->text().startsWith("Meter silent since ")) << frame->stWait->text().toStdString();
    EXPECT_TRUE(answer.messages.empty()) << answer.messages[0].text.toStdString();
    EXPECT_TRUE(frame->lightRX->Alert());
    // The limit ends the run as the silence would have without the wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 10000));
    EXPECT_EQ(answer.messages[0].text, "Check Your System (Unit or COM1)");
    // The run ended no sooner than the 3 s limit after the wait began.
    EXPECT_GE(frame->Core->WaitingSince().secsTo(QDateTime::currentDateTime()), 3);
    EXPECT_FALSE(frame->Acquiring());
    EXPECT_TRUE(frame->btnOnline->isEnabled());
    EXPECT_FALSE(waitShown());
    EXPECT_FALSE(frame->lightRX->Alert());
    EXPECT_EQ(frame->stOutages->text(), "1 outage");
    EXPECT_EQ(rows(), 1);
}

TEST_F(Replug, WithoutLinkSettingsAReplugEndsTheRunAsBefore)
{
    // Without [LINK] settings a replug ends the run as an unplug does: two rows and no outage
    // counted.
    startMeter({"--replug-after", "2", "--away", "1500"});
    startProgram();
    frame->MenuProcess(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 12000));
    EXPECT_EQ(rows(), 2);
    EXPECT_FALSE(frame->Acquiring());
    EXPECT_TRUE(frame->btnOnline->isEnabled());
    EXPECT_EQ(frame->Core->Outages(), 0);
    EXPECT_FALSE(waitShown());
    EXPECT_FALSE(frame->stOutages->isVisible());
}

} // namespace
