// The journal as the operator meets it: the same bytes as a save, Recent Runs, recovery, faults.
#include "FakePort.h"
#include "datafile/Journal.h"
#include "Responders.h"
#include "TestDir.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "app/TfrmMain.h"

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// A missing or unreadable file reads as an empty byte array.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test gets its own program folder, scripted answers to dialogs, and a main window with a
// fake port. Calling open() again after frame.reset() acts as a restarted program.
class JournalFrame : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    std::unique_ptr<TfrmMain> frame;
    // The frame owns the port after SetComm, so this pointer is kept only to feed the port
    // readings.
    FakePort *port = nullptr;

    void SetUp() override { open(); }
    void open()
    {
        frame = std::make_unique<TfrmMain>();
        frame->CreateChildWindows();
        auto p = std::make_unique<FakePort>();
        port = p.get();
        frame->SetComm(std::move(p));
        // Settings is shared, so this is set again for a frame reopened after a reset.
        Settings.COUNTREP = true;
    }
    void run(const std::vector<QString> &values)
    {
        // Each call makes one run: commands 2 and 3 bracket the readings, and ListRuns then finds
        // one more run.
        frame->MenuProcess(2);
        for (const QString &v : values) {
            // Each reading follows a timer tick and arrives in pieces of 9 characters, so one line
            // spans several notifications. For example, "1.000" right-justified to 7 characters
            // gives the cell "DC  1.000V   ".
            frame->RTimerTimer();
            port->receive("DC" + v.rightJustified(7) + "V   \rAC  0.000V   \r,CO \"x\"     \r             \r", 9);
        }
        frame->MenuProcess(3);
    }
    // While the sheet's first row is still free, nothing has been acquired and the count is 0.
    // Otherwise it is the row count less the heading row.
    int rows() const { return frmData->FirstRowFree ? 0 : frmData->SG1->RowCount() - 1; }
    // Rows of an opened file (the sheet's free first row is a matter of acquisition).
    int fileRows() const { return frmData->SG1->RowCount() - 1; }
    // Refills the Recent Runs menu first, then lists its entries with separators shown as "-".
    QStringList recentRuns()
    {
        frame->FillRecentRuns();
        QStringList out;
        for (QAction *a : frame->RecentRuns->actions())
            out << (a->isSeparator() ? "-" : a->text());
        return out;
    }
};

TEST_F(JournalFrame, JournalIsWhatSaveWritesForTheSameRows)
{
    run({"1.000", "-2.500", "OL"});
    const QList<RunInfo> runs = ListRuns(program.path("runs/"));
    ASSERT_EQ(runs.size(), 1);
    frmData->ReadWriteFile(program.path("saved"), false);
    // The journal's data and config files must equal, byte for byte, what a save of the same rows
    // writes.
    EXPECT_EQ(readFile(runs[0].dataPath), readFile(program.path("saved.DMM")));
    EXPECT_EQ(readFile(runs[0].dataPath.chopped(4) + ".CFG"), readFile(program.path("saved.CFG")));
    EXPECT_EQ(runs[0].samples, 3);
}

TEST_F(JournalFrame, StartAgainLeavesTheEarlierRunInRecentRuns)
{
    run({"1.000", "2.000"});
    run({"3.000"});
    EXPECT_EQ(rows(), 1);
    const QStringList items = recentRuns();
    // The newest run comes first, then the older run, a separator and the entry for any file.
    ASSERT_EQ(items.size(), 4) << items.join('|').toStdString();
    EXPECT_TRUE(items[0].endsWith("(1 sample)"));
    EXPECT_TRUE(items[1].endsWith("(2 samples)"));
    EXPECT_EQ(items[2], "-");
    frame->RecentRuns->actions()[1]->trigger();
    ASSERT_EQ(fileRows(), 2);
    EXPECT_EQ(frmData->SG1->Cell(1, 2), "DC  2.000V   ");
    EXPECT_TRUE(CurrentFileName.endsWith(".DMM"));
    // Opening a run journals nothing more.
    EXPECT_EQ(ListRuns(program.path("runs/")).size(), 2);
    // The last entry asks for any file of the runs folder.
    answer.nextFile = std::nullopt;
    frame->RecentRuns->actions().last()->trigger();
    EXPECT_EQ(answer.dialogTitles.size(), 1u);
    EXPECT_EQ(frame->OpenDialog1.InitialDir, AppPath);
}

TEST_F(JournalFrame, RunOfADeadProgramIsOfferedOnceAndOpens)
{
    run({"1.000", "2.000", "3.000"});
    const QString path = ListRuns(program.path("runs/")).value(0).dataPath;
    // As a killed program leaves it: the marker still there, nobody holding it, a torn last row.
    QFile(path.chopped(4) + ".live").open(QIODevice::WriteOnly);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The last row is torn with no line end, so only the 3 whole samples count.
    f.write("3,DC  4.0");
    f.close();

    // The frame is destroyed and built again, as a program that starts after the killed one.
    frame.reset();
    open();
    answer.answerYes = false;
    frame->OfferUnsavedRuns();
    ASSERT_EQ(answer.questions.size(), 1u);
    EXPECT_TRUE(answer.questions[0].contains("with 3 samples was not saved")) << answer.questions[0].toStdString();
    // After the offer is declined, the sheet stays empty.
    EXPECT_EQ(rows(), 0);
    // Declined: kept, and not asked again.
    frame->OfferUnsavedRuns();
    EXPECT_EQ(answer.questions.size(), 1u);
    EXPECT_TRUE(QFile::exists(path));

    // A fresh marker makes the run unsaved again, so it is offered once more.
    QFile(path.chopped(4) + ".live").open(QIODevice::WriteOnly);
    answer.answerYes = true;
    frame->OfferUnsavedRuns();
    ASSERT_EQ(fileRows(), 3);
    EXPECT_EQ(frmData->SG1->Cell(1, 3), "DC  3.000V   ");
    // The comment field reads ,PF where the meter sent ,CO.
    EXPECT_EQ(frmData->SG1->Cell(3, 1), ",PF \"x\"     ");
    EXPECT_EQ(CurrentFileName, path);
}

TEST_F(JournalFrame, UnwritableJournalWarnsOnceAndSaysSoInTheStatusBar)
{
    // A plain file named runs stands where the journal folder would be made, so the folder cannot
    // be created.
    QFile(program.path("runs")).open(QIODevice::WriteOnly);
    frame->show();
    run({"1.000", "2.000"});
    EXPECT_EQ(rows(), 2);
    // Acquisition goes on, with the status panel telling of the fault.
    EXPECT_TRUE(frame->stJournal->isVisible());
    EXPECT_TRUE(answer.messages.empty());
    // The warning waits for the event loop, so it shows only after events run, and there is one
    // for the whole run.
    QTest::qWait(10);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].kind, TMessageDlg::Warning);
    EXPECT_TRUE(answer.messages[0].text.startsWith("The run is not journaled: Cannot create the folder"));
    // Once the folder can be written again, the next run is journaled and the status bar clears.
    QFile::remove(program.path("runs"));
    run({"1.000"});
    EXPECT_FALSE(frame->stJournal->isVisible());
    EXPECT_EQ(ListRuns(program.path("runs/")).size(), 1);
}

} // namespace
