// The whole program on libsigrok's demo device, chosen in section METER: no hardware, no simulator.
#include "settings/Sections.h"
#include "views/Chart.h"
#include "ui/Controls.h"
#include "settings/Global.h"
#include "datafile/Journal.h"
#include "Responders.h"
#include "acquisition/SigrokSource.h"
#include "SigrokDemo.h"
#include "TestDir.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "views/TfrmGraph.h"
#include "app/TfrmMain.h"

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Unlike the SCPI fixture, the whole [METER] section comes from the test, DRIVER included.
class SigrokWindow : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    std::unique_ptr<TfrmMain> frame;

    void startProgram(const QByteArray &meter)
    {
        program.writeIni("[ZENTRIX]\nINTERVAL=1\nCOUNT=5\nCOUNTREP=0\n[MODEL]\nNAME1=1Test bench\n[METER]\n" + meter);
        frame = std::make_unique<TfrmMain>();
        frame->CreateChildWindows();
        frame->show();
    }
    void TearDown() override { frame.reset(); }
    int rows() const { return frmData->FirstRowFree ? 0 : frmData->SG1->RowCount() - 1; }
};

TEST_F(SigrokWindow, DemoRunRecordsJournalsAndPlotsWhatTheDeviceProduces)
{
    // Keyed "A0" to "A3", one entry per demo channel; each holds the values sigrok-cli itself gave
    // for it.
    const auto expected = demoLinesFromSigrokCli();
    ASSERT_EQ(expected.size(), 4u) << "sigrok-cli gave no demo readings";
    startProgram("DRIVER=demo\nCONN=\n");
    EXPECT_EQ(frame->stComm->text(), "demo");
    QTest::mouseClick(frame->btnOnline, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 15000));
    EXPECT_EQ(answer.messages[0].text, "Samples completed(5)");
    ASSERT_EQ(rows(), 5);
    EXPECT_TRUE(frame->btnOnline->isEnabled());

    QFile dmm(ListRuns(RunsDir()).value(0).dataPath);
    ASSERT_TRUE(dmm.open(QIODevice::ReadOnly)) << dmm.fileName().toStdString();
    const QString journal = QString::fromLatin1(dmm.readAll());
    for (int r = 1; r <= 5; ++r) {
        // Column 0 numbers the samples from 0.
        EXPECT_EQ(frmData->SG1->Cell(0, r), QString::number(r - 1));
        for (int c = 0; c < 4; ++c) {
            const QString cell = frmData->SG1->Cell(c + 1, r);
            // A cell passes if it is any one of the readings sigrok-cli gave for that channel.
            EXPECT_TRUE(expected.at(QStringLiteral("A%1").arg(c)).count(cell))
                << "row " << r << " A" << c << ": " << cell.toStdString();
            EXPECT_TRUE(journal.contains(cell)) << cell.toStdString();
        }
    }
    EXPECT_EQ(ListRuns(RunsDir()).value(0).samples, 5);
    // The graph plots the square wave of A0, which is at +10 or -10 V.
    ASSERT_EQ(frmGraph->Chart1->Count(), 5);
    EXPECT_EQ(frmGraph->pnlFunc->text(), "DC");
    // A screenshot only when ZENTRIX_SHOTS_DIR names a folder.
    if (const QString dir = qEnvironmentVariable("ZENTRIX_SHOTS_DIR"); !dir.isEmpty())
        frame->grab().save(dir + "/demo-run.png");
    // The driver cleared: the serial meter of the PORT row again, named as before.
    WriteMeterSection({});
    frame->DisplayStatus();
    EXPECT_EQ(frame->stComm->text(), "COM1-9600-N-7-2");
}

TEST_F(SigrokWindow, UnknownDriverIsToldAndTheProgramStaysIdle)
{
    // An unknown name is refused before any polling: one error naming it, Online enabled, Offline
    // disabled, the timer stopped and no rows.
    startProgram("DRIVER=no-such-meter\nCONN=COM3\n");
    QTest::mouseClick(frame->btnOnline, Qt::LeftButton);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].kind, TMessageDlg::Error);
    EXPECT_TRUE(answer.messages[0].text.contains("no-such-meter")) << answer.messages[0].text.toStdString();
    EXPECT_TRUE(frame->btnOnline->isEnabled());
    EXPECT_FALSE(frame->btnOffline->isEnabled());
    EXPECT_FALSE(frame->RTimer->isActive());
    EXPECT_EQ(rows(), 0);
}

} // namespace
