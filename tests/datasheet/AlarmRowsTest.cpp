// Rows of the data sheet marked for an alarm raised or cleared at their sample.
#include "TestDir.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "ui/GridView.h"

#include <QCoreApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Colours by name, which a failure prints readably.
const QString kRaised = "#ffcccc", kCleared = "#ccffcc", kWhite = "#ffffff";

class AlarmRows : public ::testing::Test
{
protected:
    TestProgramDir program;
    QMdiArea area;
    std::unique_ptr<TfrmData> data;

    void SetUp() override
    {
        area.resize(800, 600);
        data = std::make_unique<TfrmData>(&area);
        data->subWindow()->resize(480, 400);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    }
    void addSamples(std::initializer_list<int> numbers)
    {
        for (int n : numbers)
            data->AddRow(QString::number(n), "DC  1.000V   ", "", "", "", "12:00:00");
    }
    // The sheet's row whose NO cell is the sample's number, -1 when none.
    int rowOf(int sample) const
    {
        for (int r = 1; r < data->SG1->RowCount(); ++r)
            if (data->SG1->Cell(dcNo, r) == QString::number(sample))
                return r;
        return -1;
    }
    // The colour painted in an empty cell (SUB2) of a sheet row, as the operator sees it.
    QString painted(int row)
    {
        QCoreApplication::processEvents();
        const QImage image = data->SG1View->viewport()->grab().toImage();
        const QRect cell = data->SG1View->visualRect(data->SG1->index(row - 1, dcSub2));
        return image.pixelColor(cell.center()).name();
    }
};

TEST_F(AlarmRows, AMarkedRowStandsOutFromItsNeighbours)
{
    // Sample 3 was refused: it has no row, and sample 4 is on the sheet's fourth row.
    addSamples({0, 1, 2, 4, 5, 6});
    const QStringList before = data->SG1->Row(rowOf(4));
    data->MarkAlarmRow(4, true);
    data->MarkAlarmRow(1, false);
    EXPECT_EQ(rowOf(4), 4);
    EXPECT_EQ(data->AlarmRowColor(4).name(), kRaised);
    EXPECT_EQ(data->AlarmRowColor(2).name(), kCleared);
    for (int r : {1, 3, 5, 6})
        EXPECT_FALSE(data->AlarmRowColor(r).isValid()) << r;
    EXPECT_EQ(painted(4), kRaised);
    EXPECT_EQ(painted(2), kCleared);
    EXPECT_EQ(painted(3), kWhite);
    EXPECT_EQ(painted(5), kWhite);
    // The text of the row, which is what is printed and saved, is as it was.
    EXPECT_EQ(data->SG1->Row(4), before);

    // The newest row is the selected one: its mark shows all the same.
    ASSERT_EQ(data->SG1View->currentRow(), 5);
    data->MarkAlarmRow(6, true);
    EXPECT_EQ(painted(6), kRaised);
    // A mark for a sample whose row comes after it waits for the row.
    data->MarkAlarmRow(7, false);
    addSamples({7});
    EXPECT_EQ(painted(rowOf(7)), kCleared);
    // The later mark of a sample wins.
    data->MarkAlarmRow(4, false);
    EXPECT_EQ(painted(4), kCleared);
}

// A clear forgets the marks: the next run's samples of the same numbers are plain.
TEST_F(AlarmRows, ClearRowsForgetsTheMarks)
{
    addSamples({0, 1, 2, 3});
    data->MarkAlarmRow(2, true);
    EXPECT_EQ(painted(3), kRaised);
    data->ClearRows();
    addSamples({0, 1, 2, 3});
    EXPECT_FALSE(data->AlarmRowColor(3).isValid());
    EXPECT_EQ(painted(3), kWhite);

    // A file shown is another run.
    data->MarkAlarmRow(1, true);
    auto pair = data->NewReadPair();
    pair->sheet.SetRow(1, {"1", "DC  2.000V   ", "", "", "", "12:00:01"});
    data->ShowFile(*pair);
    EXPECT_FALSE(data->AlarmRowColor(1).isValid());
}

} // namespace
