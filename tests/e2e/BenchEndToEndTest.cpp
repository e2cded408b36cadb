// The window's run of a bench: two simulated meters and libsigrok's demo device, their data sheets,
// Save File, Export CSV recomputed by Python, and File Open bringing the bench back.
#include "Responders.h"
#include "SimMeter.h"
#include "TestDir.h"
#include "app/TfrmMain.h"
#include "datasheet/TfrmData.h"
#include "meters/Bench.h"
#include "settings/Global.h"
#include "ui/Controls.h"
#include "views/Chart.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"

#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

class WindowBench : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    SimMeter voltage, current;
    std::unique_ptr<TfrmMain> frame;

    void TearDown() override
    {
        frame.reset();
        for (SimMeter *s : {&voltage, &current})
            if (s->process.state() != QProcess::NotRunning) {
                s->process.kill();
                s->process.waitForFinished(3000);
            }
    }
    static int rows(const TfrmData *sheet) { return !sheet || sheet->FirstRowFree ? 0 : sheet->SG1->RowCount() - 1; }
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(WindowBench, ThreeMetersInOneRunSavedExportedAndOpenedAgain)
{
    voltage.Start(program.path("meter"), {"--scenario", "range"});
    current.Start(program.path("meter2"), {"--scenario", "aci", "--seed", "5"});
    program.writeIni("[ZENTRIX]\nINTERVAL=1\nCOUNTREP=0\nCOUNT=50\n[PORTS]\nCOM1=" + program.path("meter").toUtf8() +
                     "\n[MODEL]\nNAME1=1Test bench\n[BENCH]\nNAME=psu\nMETER1=vin\nMETER2=iin," +
                     program.path("meter2").toUtf8() +
                     "\nMETER3=t,sigrok:demo\nCALC1=P=vin.main*iin.main[W]\nCALC2=E=integral(P)/3600[Wh]\n");
    frame = std::make_unique<TfrmMain>();
    frame->CreateChildWindows();
    frame->show();
    // A graph of a computed channel and a gauge of a further meter's line, chosen before the run.
    frame->MenuProcess(11);
    TfrmGraph *power = frmGraph;
    ASSERT_EQ(power->cbChannel->count(), 4 + 2 * 4 + 2);
    EXPECT_EQ(power->cbChannel->itemText(4), "iin MAIN");
    power->cbChannel->setCurrentText("P [W]");
    EXPECT_EQ(power->subWindow()->windowTitle(), "P [W] Graph");
    frame->MenuProcess(12);
    TfrmGauge *currentGauge = frmGauge;
    currentGauge->cbChannel->setCurrentText("iin MAIN");
    // The meter's own channel setting stays in its range; the bench channel has a key of its own.
    EXPECT_EQ(Settings.CHANNEL, 0);
    EXPECT_TRUE(program.readIni().contains("CHANNEL=iin.main")) << program.readIni().constData();
    frame->MenuProcess(2);
    ASSERT_TRUE(answer.messages.empty()) << answer.messages[0].text.toStdString();
    ASSERT_NE(frame->Bench, nullptr);
    ASSERT_EQ(frame->MeterSheets.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return current.Answered() >= 25; }, 60000));
    current.process.kill();
    ASSERT_TRUE(current.process.waitForFinished(3000));
    // Its link goes with it, as the system's does with a device pulled: a link left behind would
    // name a terminal the next program to open one is given, maybe another test's meter.
    QFile::remove(program.path("meter2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 60000));
    EXPECT_EQ(answer.messages[0].text, "Samples completed(50)");

    // Every meter's sheet: a row per sample of meter 1, its own lines, the current's blank at its end.
    TfrmData *iin = frame->MeterSheets[0], *t = frame->MeterSheets[1];
    ASSERT_EQ(rows(frmData), 50);
    ASSERT_EQ(rows(iin), 50);
    ASSERT_EQ(rows(t), 50);
    EXPECT_EQ(iin->subWindow()->windowTitle(), "Data Sheet - iin");
    const QStringList polled = current.Log();
    int taken = 0, blank = 0;
    qsizetype next = 0;
    for (int r = 1; r <= 50; ++r) {
        EXPECT_EQ(iin->SG1->Cell(0, r), frmData->SG1->Cell(0, r));
        EXPECT_EQ(t->SG1->Cell(5, r), frmData->SG1->Cell(5, r));
        EXPECT_FALSE(t->SG1->Cell(1, r).trimmed().isEmpty()) << r;
        const QString line = iin->SG1->Cell(1, r);
        if (line.isEmpty()) {
            ++blank;
            continue;
        }
        // Its answers in order, none twice; a very late one may leave a blank (the machine's load).
        blank = 0;
        while (next < polled.size() && !polled[next].contains("[" + line + "]"))
            ++next;
        ASSERT_LT(next, polled.size()) << r << ": " << line.toStdString();
        ++next;
        ++taken;
    }
    EXPECT_GE(blank, 10); // from its end on
    EXPECT_GE(taken, 20);
    // The graph of P has a point for each sample both inputs of which were numbers; the gauge of the
    // current shows its end.
    EXPECT_EQ(power->Chart1->Count(), taken);
    EXPECT_EQ(power->pnlFunc->text(), "P");
    EXPECT_EQ(power->pnlUnit->text(), "W");
    EXPECT_EQ(currentGauge->lblData->text(), "ERROR");

    // "New" offers the further meters' sheets.
    frame->findChild<QAction *>("New1")->menu()->aboutToShow();
    QAction *item = frame->findChild<QAction *>("NewDataSheet2");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Data Sheet - iin");
    item->trigger();
    EXPECT_TRUE(iin->subWindow()->isVisible());

    // Save File writes every meter's pair and the bench's files; Export CSV makes one table.
    answer.nextFile = program.path("bench.DMM");
    frame->MenuProcess(6);
    for (const char *f : {"bench.DMM", "bench.CFG", "bench.m2.DMM", "bench.m2.CFG", "bench.m3.DMM", "bench.bench",
                          "bench.computed.csv"})
        EXPECT_TRUE(QFile::exists(program.path(f))) << f;
    answer.nextFile = program.path("bench.csv");
    frame->findChild<QAction *>("ExportCsv1")->trigger();
    QProcess py;
    py.start("python3",
             {qEnvironmentVariable("ZENTRIX_SOURCE_DIR") + "/tests/record/bench_recompute.py", program.path("bench.csv")});
    ASSERT_TRUE(py.waitForFinished(30000));
    const QString said = QString::fromUtf8(py.readAllStandardOutput());
    EXPECT_EQ(py.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("rows 50 numeric_p %1").arg(taken))) << said.toStdString();

    // File Open of meter 1's pair brings the whole bench back.
    const QString saved2 = iin->SG1->Cell(1, 3), saved3 = t->SG1->Cell(1, 7);
    frame->MenuProcess(5);
    EXPECT_EQ(rows(iin), 0);
    answer.nextFile = program.path("bench.DMM");
    answer.messages.clear();
    frame->MenuProcess(4);
    EXPECT_TRUE(answer.messages.empty()) << answer.messages[0].text.toStdString();
    // A sheet shown from a file keeps its rows with its first row free, as after a clear.
    ASSERT_EQ(frmData->SG1->RowCount(), 51);
    ASSERT_EQ(iin->SG1->RowCount(), 51);
    ASSERT_EQ(t->SG1->RowCount(), 51);
    EXPECT_EQ(iin->SG1->Cell(1, 3), saved2);
    EXPECT_EQ(t->SG1->Cell(1, 7), saved3);
    EXPECT_TRUE(iin->subWindow()->isVisible());
    EXPECT_FALSE(iin->SG3->Cell(1, 1).isEmpty());
    // The graph of P shows the file's values of P again, one point per number.
    EXPECT_EQ(power->cbChannel->currentText(), "P [W]");
    EXPECT_EQ(power->Chart1->Count(), taken);
    if (const QString shots = qEnvironmentVariable("ZENTRIX_SHOT_DIR"); !shots.isEmpty())
        frame->grab().save(shots + "/bench.png");
}

} // namespace

namespace {

// A bench the window cannot run as it stands: a computed channel that does not compile is off with
// one warning and the run goes on; two meters on one port leave the program idle, named.
TEST_F(WindowBench, ABadComputedChannelIsOffAndTheSamePortTwiceIsRefused)
{
    voltage.Start(program.path("meter"), {});
    current.Start(program.path("meter2"), {"--scenario", "aci"});
    const QByteArray head = "[ZENTRIX]\nINTERVAL=1\n[PORTS]\nCOM1=" + program.path("meter").toUtf8() +
                            "\n[MODEL]\nNAME1=1Test bench\n[BENCH]\nMETER1=vin\n";
    program.writeIni(head + "METER2=iin," + program.path("meter2").toUtf8() +
                     "\nCALC1=P=vin.main*iin.main[W]\nCALC2=Q=vin.main*nobody.main[W]\n");
    frame = std::make_unique<TfrmMain>();
    frame->CreateChildWindows();
    frame->MenuProcess(2);
    ASSERT_TRUE(frame->Acquiring());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 3000));
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].kind, TMessageDlg::Warning);
    EXPECT_TRUE(answer.messages[0].text.contains("Q is off")) << answer.messages[0].text.toStdString();
    EXPECT_TRUE(answer.messages[0].text.contains("nobody.main")) << answer.messages[0].text.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows(frame->MeterSheets.value(0)) >= 2; }, 8000));
    frame->MenuProcess(3);
    frame.reset();

    answer.messages.clear();
    program.writeIni(head + "METER2=iin,COM1\n");
    frame = std::make_unique<TfrmMain>();
    frame->CreateChildWindows();
    frame->show();
    QTest::mouseClick(frame->btnOnline, Qt::LeftButton);
    EXPECT_FALSE(frame->Acquiring());
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_TRUE(answer.messages[0].text.contains("\"vin\" and \"iin\"")) << answer.messages[0].text.toStdString();
    EXPECT_TRUE(frame->btnOnline->isEnabled());
}

} // namespace
