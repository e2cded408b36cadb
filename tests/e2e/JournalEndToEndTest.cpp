// The real program killed mid-run and started again, and an unattended run that ends while a box is
// open: each against dmm-sim over a pseudo-terminal.
#include "datafile/Journal.h"
#include "Responders.h"
#include "SimMeter.h"
#include "TestDir.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "app/TfrmMain.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

class ProgramRun : public ::testing::Test
{
protected:
    TestProgramDir program;
    QProcess app;
    SimMeter sim;

    void SetUp() override
    {
        // A copy of the program in a folder of its own: its settings and runs live beside it.
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("ZENTRIX_BIN_DIR") + "/zentrix", program.path("zentrix")));
        QFile::setPermissions(program.path("zentrix"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override
    {
        for (QProcess *p : {&app, &sim.process})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(3000);
            }
    }
    void startMeter(const QStringList &args = {}) { sim.Start(program.path("meter"), args); }
    int answered() { return sim.Answered(); }
    void startProgram(const QByteArray &settings, const QStringList &args)
    {
        program.writeIni("[ZENTRIX]\nINTERVAL=1\n" + settings + "[PORTS]\nCOM1=" + program.path("meter").toUtf8() +
                         "\n");
        app.setProgram(program.path("zentrix"));
        app.setArguments(args);
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start();
        ASSERT_TRUE(app.waitForStarted(5000));
    }
};

TEST_F(ProgramRun, KilledProgramLosesNoSampleAndOffersTheRunAtTheNextStart)
{
    startMeter();
    startProgram("COUNTREP=1\n", {"--demo-run", "120"});
    // Kill it between two polls once a few were answered, so that no answer is under way.
    ASSERT_TRUE(sim.WaitBetweenPolls(4, 400));
    ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
    ASSERT_TRUE(app.waitForFinished(5000));
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);
    QTest::qWait(300);
    const int n = answered();
    ASSERT_GE(n, 4);

    // Started again, the program offers the run before anything else; accepted, it shows every row.
    Responders answer;
    auto frame = std::make_unique<TfrmMain>();
    frame->CreateChildWindows();
    frame->OfferUnsavedRuns();
    ASSERT_EQ(answer.questions.size(), 1u);
    EXPECT_TRUE(answer.questions[0].contains(QStringLiteral("with %1 samples was not saved").arg(n)))
        << answer.questions[0].toStdString() << " answered " << n;
    ASSERT_EQ(frmData->SG1->RowCount() - 1, n);
    const QRegularExpression pollLine("^poll (\\d+): \\[([^\\]]*)\\]");
    for (int r = 1; r <= n; ++r) {
        const auto m = pollLine.match(sim.Log()[r - 1]);
        ASSERT_TRUE(m.hasMatch()) << sim.Log()[r - 1].toStdString();
        EXPECT_EQ(frmData->SG1->Cell(0, r), QString::number(r - 1));
        EXPECT_EQ(frmData->SG1->Cell(1, r), m.captured(2)) << "row " << r;
    }
    // Offered once only.
    frame->OfferUnsavedRuns();
    EXPECT_EQ(answer.questions.size(), 1u);
}

TEST_F(ProgramRun, UnattendedRunEndingWhileABoxIsOpenExitsWithItsDataFile)
{
    startMeter();
    // Two samples end the run at about 2.5 s and open the box; the unattended end comes at 4.5 s.
    startProgram("COUNTREP=0\nCOUNT=2\n", {"--demo-run", "4", "--save", program.path("out.DMM")});
    ASSERT_TRUE(app.waitForFinished(30000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    QFile out(program.path("out.DMM"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll().count("\r\n"), 3);
    // The run it journaled ended cleanly: nothing is offered as lost.
    EXPECT_TRUE(UnsavedRuns(program.path("runs/")).isEmpty());
    EXPECT_EQ(ListRuns(program.path("runs/")).value(0).samples, 2);
}

} // namespace
