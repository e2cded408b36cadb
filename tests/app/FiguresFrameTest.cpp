// The run's figures and alarms in the window: the rules of section ALARMS mark the Graph windows and
// the data sheet, the Statistics window and a Graph window's panel show the run's figures, and the
// Alarms dialog of the pop-up menu writes the section.
#include "FakePort.h"
#include "Responders.h"
#include "TestDir.h"
#include "app/TfrmMain.h"
#include "datafile/Journal.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "dialogs/TfrmAlarms.h"
#include "settings/Sections.h"
#include "ui/Controls.h"
#include "ui/ModalDialog.h"
#include "views/ChartMarks.h"
#include "views/StatsTable.h"
#include "views/TfrmGraph.h"
#include "views/TfrmStats.h"

#include <QFile>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

class Figures : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    std::unique_ptr<TfrmMain> frame;
    FakePort *port = nullptr;

    void SetUp() override
    {
        frame = std::make_unique<TfrmMain>();
        frame->CreateChildWindows();
        frame->show();
        auto p = std::make_unique<FakePort>();
        port = p.get();
        frame->SetComm(std::move(p));
        Settings.COUNTREP = true;
    }
    void TearDown() override { SetModalResponder({}); }

    // A run of these MAIN values, in volts.
    void run(std::initializer_list<const char *> values)
    {
        frame->MenuProcess(2);
        for (const char *v : values) {
            frame->RTimerTimer();
            port->receive(QStringLiteral("DC%1V   \rAC  0.000V   \rFR 50.000Hz  \r             \r").arg(v));
        }
    }
};

TEST_F(Figures, AnAlarmMarksTheGraphsAndTheSheetAndIsInTheRunsEvents)
{
    WriteAlarmsSection({{"A1", "main above 2 do mark,event"}, {"A2", "main below 0 do event"}});
    run({"  1.000", "  2.500", "  2.600", "  1.000"});
    const QString journal = frame->Core->JournalPath();
    frame->MenuProcess(3);

    // Raised at sample 1, cleared at sample 3: red and green on the rows and the axis.
    EXPECT_EQ(frmData->AlarmRowColor(2), QColor("#ffcccc"));
    EXPECT_EQ(frmData->AlarmRowColor(4), QColor("#ccffcc"));
    EXPECT_FALSE(frmData->AlarmRowColor(3).isValid());
    const auto &marks = frmGraph->Marks->Marks();
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].X, 1);
    EXPECT_EQ(marks[0].Label, "A1");
    EXPECT_EQ(marks[1].X, 3);

    // Each change once in the events file; the rule without mark marks nothing.
    QFile events(RunEventsPath(journal));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    const QByteArray text = events.readAll();
    EXPECT_EQ(text.count("\"rule\":\"A1\""), 2) << text.constData();
    EXPECT_EQ(text.count("\"rule\":\"A2\""), 0) << text.constData();
}

TEST_F(Figures, TheStatisticsWindowAndAGraphsPanelShowTheRunsFigures)
{
    run({"  1.000", "  2.500", "  2.600", "     OL", "  1.000"});
    frame->Statistics1->trigger();
    auto *window = frame->findChild<TfrmStats *>();
    ASSERT_TRUE(window);
    window->Refresh();
    // MAIN: four numbers, their mean, the overload apart.
    ASSERT_GE(window->Table->rowCount(), 4);
    EXPECT_EQ(window->Table->Text(0, 0), "main");
    EXPECT_EQ(window->Table->Text(0, 1), "V");
    EXPECT_EQ(window->Table->Text(0, 2), "4");
    EXPECT_EQ(window->Table->Text(0, 3), "1.775");
    EXPECT_EQ(window->Table->Text(0, 10), "1");

    // The panel of the graph: the samples in its view, which holds the run.
    frmGraph->btnStats->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frmGraph->pnlStats->text().startsWith("n 4 "); }, 2000))
        << frmGraph->pnlStats->text().toStdString();
    EXPECT_TRUE(frmGraph->pnlStats->text().contains("mean 1.775")) << frmGraph->pnlStats->text().toStdString();
    frame->MenuProcess(3);
}

TEST_F(Figures, AFileOpenedHasItsOwnFiguresNotTheLastRuns)
{
    run({"  1.000", "  3.000"});
    frame->MenuProcess(3);
    answer.nextFile = program.path("two.DMM");
    frame->MenuProcess(6);
    run({"  5.000", "  5.000", "  5.000"});
    frame->MenuProcess(3);
    answer.nextFile = program.path("two.DMM");
    frame->MenuProcess(4);
    ASSERT_EQ(frmData->SG1->RowCount(), 3);
    frame->Statistics1->trigger();
    auto *window = frame->findChild<TfrmStats *>();
    ASSERT_TRUE(window);
    window->Refresh();
    EXPECT_EQ(window->Table->Text(0, 2), "2");
    EXPECT_EQ(window->Table->Text(0, 3), "2");
}

TEST_F(Figures, TheAlarmsDialogWritesTheSectionOnOk)
{
    WriteAlarmsSection({{"A1", "main above 2"}});
    SetModalResponder([](QDialog &d) {
        auto *dialog = qobject_cast<TfrmAlarms *>(&d);
        EXPECT_TRUE(dialog);
        if (!dialog)
            return int(QDialog::Rejected);
        EXPECT_EQ(dialog->Rules().size(), 1);
        dialog->btnAddClick();
        dialog->eRule->setText("sub1 outside 49.5 50.5 hold 3s");
        EXPECT_TRUE(dialog->btnOk->isEnabled());
        return int(QDialog::Accepted);
    });
    frame->Alarms1->trigger();
    const QList<TAlarmEntry> rules = ReadAlarmsSection();
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[0].Rule, "main above 2");
    EXPECT_EQ(rules[1].Name, "A2");
    EXPECT_EQ(rules[1].Rule, "sub1 outside 49.5 50.5 hold 3s");
}

} // namespace
