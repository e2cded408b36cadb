/*
 * Checks the data sheet window through its grids: SG1 holds sample rows under a header row, SG2
 * the companion settings rows, and SG3 a summary of each channel's minimum and maximum, each shown
 * by a view. Each test gets a program directory, an 800 by 600 MDI area and a sheet created in it.
 * It then drives the sheet through AddRow, UpdateSummary, ClearRows or SavePlacement and reads
 * back cells, column widths, geometry or the settings file. The line helper builds readings in the
 * shape the summary parses.
 */
#include "ui/GridView.h"
#include "TestDir.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRegularExpression>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

class DataSheet : public ::testing::Test
{
protected:
    TestProgramDir program;
    QMdiArea area;
    std::unique_ptr<TfrmData> data;

    void SetUp() override
    {
        area.resize(800, 600);
        data = std::make_unique<TfrmData>(&area);
    }
    // Column 0 of the summary holds the row labels and row 0 the channel names, so channel cells
    // run from (1,1) to (4,4).
    QString summary(int col, int row) const { return data->SG3->Cell(col, row); }
    // Pads the value to seven characters, so line("1.0") is "DC1.0    V   ", thirteen characters
    // long; a shorter line such as "AC" is one the summary ignores.
    static QString line(const QString &value) { return "DC" + value.leftJustified(7) + "V   "; }
};

TEST_F(DataSheet, CreationLayout)
{
    EXPECT_EQ(data->subWindow()->windowTitle(), "Data Sheet");
    EXPECT_FALSE(data->subWindow()->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(data->subWindow()->size(), QSize(480, 200));
    EXPECT_EQ(data->SG1->Row(0), QStringList({"NO", "MAIN", "SUB1", "SUB2", "SUB3", "TIME"}));
    EXPECT_EQ(data->SG3->Row(0), QStringList({"VALUE", "MAIN", "SUB1", "SUB2", "SUB3"}));
    const char *labels[] = {"Min Time", "Min Value", "Max Time", "Max Value"};
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(summary(0, r), labels[r - 1]);
    // A new sheet holds its header plus one blank row; FirstRowFree says the first sample fills
    // that blank row instead of appending a new one.
    EXPECT_EQ(data->SG1->RowCount(), 2);
    EXPECT_TRUE(data->FirstRowFree);
    // The companion grid holds the settings of the moment.
    EXPECT_EQ(data->SG2->Row(3), QStringList({"CFG4", "FALSE", "1", "2", "", ""}));
    const int widths[] = {40, 91, 91, 90, 89, 56};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(data->SG1View->columnWidth(c), widths[c]);
    // The operator cannot close it.
    data->subWindow()->close();
    // This fails only if closing both hid the subwindow and detached it from the area.
    EXPECT_FALSE(data->subWindow()->isHidden() && data->subWindow()->parent() == nullptr);
    EXPECT_TRUE(area.subWindowList().contains(data->subWindow()));
}

// In a window narrower than the summary's columns they share its width, each still holding a time
// of day; wide enough, they have their own widths; narrower than their texts need, the summary
// scrolls with the sheet.
TEST_F(DataSheet, SummaryColumnsShareANarrowWindow)
{
    area.show();
    QHeaderView *h = data->SG3View->horizontalHeader();
    const int own[] = {97, 103, 104, 97};
    // The width of a time of day in the view's font; every channel column must keep this plus 4
    // pixels so a stamp still fits.
    const int time = data->SG3View->fontMetrics().horizontalAdvance("00:00:00");
    for (int width : {600, 480, 320, 200}) {
        data->subWindow()->resize(width, 200);
        QCoreApplication::processEvents();
        // Room is the viewport width left after the label column, which stays at 70 pixels at
        // every width.
        const int room = data->SG3View->viewport()->width() - h->sectionSize(0);
        EXPECT_EQ(h->sectionSize(0), 70) << width;
        int sum = 0;
        for (int c = 1; c <= 4; ++c) {
            sum += h->sectionSize(c);
            EXPECT_GE(h->sectionSize(c), time + 4) << width << " column " << c;
        }
        // The own widths sum to 97+103+104+97 = 401, so from 401 pixels of room the columns need
        // not shrink.
        if (room >= 401) {
            for (int c = 1; c <= 4; ++c)
                EXPECT_EQ(h->sectionSize(c), own[c - 1]) << width << " column " << c;
        } else if (width >= 320) {
            EXPECT_EQ(sum, room) << width;
        } else {
            EXPECT_GT(sum, room) << width;
            EXPECT_EQ(data->SG3View->horizontalScrollBar()->maximum(), sum - room) << width;
        }
    }
}

TEST_F(DataSheet, RowsAreNumberedAndStamped)
{
    // With an empty time the row is stamped from the clock, so only the hh:mm:ss shape is checked.
    data->AddRow("0", line("1.000"), "", "", "", "");
    EXPECT_EQ(data->SG1->RowCount(), 2);
    EXPECT_FALSE(data->FirstRowFree);
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(data->SG1->Cell(5, 1)).hasMatch())
        << data->SG1->Cell(5, 1).toStdString();
    data->AddRow("1", line("2.000"), "s1", "s2", "s3", "12:34:56");
    EXPECT_EQ(data->SG1->RowCount(), 3);
    EXPECT_EQ(data->SG1->Row(2), QStringList({"1", line("2.000"), "s1", "s2", "s3", "12:34:56"}));
    // The model's row counts the header and the view's does not, so model row 2 is view row 1; the
    // view follows only after events run.
    EXPECT_EQ(data->SG1->CurrentRow(), 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(data->SG1View->currentRow(), 1);
}

TEST_F(DataSheet, SummaryFollowsTheValueOrder)
{
    // One sample and the summary expected after it: OL ranks above every number, while -OL and "-
    // O.L" rank below every number.
    struct Step
    {
        QString value, time;
        QString minTime, minValue, maxTime, maxValue;
    };
    const std::vector<std::vector<Step>> runs = {
        {{"1.000", "01:00:00", "01:00:00", "1.000", "01:00:00", "1.000"},
         {"OL", "02:00:00", "01:00:00", "1.000", "02:00:00", "OL"},
         {"0.500", "03:00:00", "03:00:00", "0.500", "02:00:00", "OL"}},
        {{"-OL", "01:00:00", "01:00:00", "-OL", "01:00:00", "-OL"},
         {"2.0", "02:00:00", "01:00:00", "-OL", "02:00:00", "2.0"},
         {"- O.L", "03:00:00", "03:00:00", "- O.L", "02:00:00", "2.0"}},
        // equal numbers keep the first time; blanks and words change nothing
        {{"5.0", "01:00:00", "01:00:00", "5.0", "01:00:00", "5.0"},
         {"5.00", "02:00:00", "01:00:00", "5.0", "01:00:00", "5.0"},
         {"", "03:00:00", "01:00:00", "5.0", "01:00:00", "5.0"},
         {"----", "04:00:00", "01:00:00", "5.0", "01:00:00", "5.0"}},
        // an overload into an empty channel fills both; a repeated one moves the time
        {{"OL", "01:00:00", "01:00:00", "OL", "01:00:00", "OL"},
         {"3.0", "02:00:00", "02:00:00", "3.0", "01:00:00", "OL"},
         {"OL", "03:00:00", "02:00:00", "3.0", "03:00:00", "OL"}},
    };
    for (size_t run = 0; run < runs.size(); ++run) {
        // Clearing also empties the summary, so each run starts with no minimum or maximum.
        data->ClearRows();
        for (size_t i = 0; i < runs[run].size(); ++i) {
            const Step &s = runs[run][i];
            data->AddRow(QString::number(i), line(s.value), "", "", "", s.time);
            const std::string where = "run " + std::to_string(run) + " step " + std::to_string(i);
            EXPECT_EQ(summary(1, 1), s.minTime) << where;
            EXPECT_EQ(summary(1, 2), s.minValue) << where;
            EXPECT_EQ(summary(1, 3), s.maxTime) << where;
            EXPECT_EQ(summary(1, 4), s.maxValue) << where;
        }
    }
}

TEST_F(DataSheet, EachChannelHasItsOwnColumnAndShortLinesAreIgnored)
{
    // The channel arguments fill summary columns 1 to 4 in order, so the second reading lands in
    // column 2 and the third in column 3.
    data->UpdateSummary("AC", line("1.0"), line("2.0"), line("3.0"), "07:07:07");
    EXPECT_EQ(summary(1, 2), "");
    EXPECT_EQ(summary(2, 2), "1.0");
    EXPECT_EQ(summary(3, 4), "2.0");
    EXPECT_EQ(summary(4, 1), "07:07:07");
    // An empty time stamps the current time.
    data->UpdateSummary(line("9.0"), "", "", "", "");
    EXPECT_FALSE(summary(1, 1).isEmpty());
    EXPECT_NE(summary(1, 1), "07:07:07");
}

TEST_F(DataSheet, ClearRowsOnAFullSheet)
{
    // Each row carries MAIN and SUB1 readings, so the summary has values that the clear must
    // empty.
    for (int i = 0; i < 500; ++i)
        data->AddRow(QString::number(i), line(QString::number(i)), line("1"), "", "", "");
    ASSERT_EQ(data->SG1->RowCount(), 501);
    data->ClearRows();
    EXPECT_EQ(data->SG1->RowCount(), 2);
    EXPECT_EQ(data->SG1->Row(0), QStringList({"NO", "MAIN", "SUB1", "SUB2", "SUB3", "TIME"}));
    EXPECT_EQ(data->SG1->Row(1), QStringList(6, QString()));
    EXPECT_TRUE(data->FirstRowFree);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c)
            EXPECT_EQ(summary(c, r), "") << c << "," << r;
    EXPECT_EQ(summary(0, 2), "Min Value");
    data->AddRow("0", line("1"), "", "", "", "");
    // After a clear, the blank row is filled again rather than a second row being appended.
    EXPECT_EQ(data->SG1->RowCount(), 2);
}

TEST_F(DataSheet, MovedColumnsKeepTheirIndexes)
{
    data->AddRow("0", "main", "sub1", "sub2", "sub3", "10:00:00");
    // The operator drags MAIN to the far right: only the view changes.
    data->SG1View->horizontalHeader()->moveSection(1, 5);
    data->AddRow("1", "main2", "sub1b", "", "", "10:00:01");
    EXPECT_EQ(data->SG1->Cell(1, 2), "main2");
    EXPECT_EQ(data->SG1->Cell(2, 2), "sub1b");
}

TEST_F(DataSheet, PlacementIsKeptInTheSettingsFile)
{
    data->subWindow()->setGeometry(30, 40, 500, 260);
    // The x, y, width and height of the subwindow are written under [FORM], and a sheet created
    // afterwards opens at them.
    data->SavePlacement();
    EXPECT_TRUE(program.readIni().contains("[FORM]\nDataSheet=30,40,500,260"));
    data.reset();
    data = std::make_unique<TfrmData>(&area);
    EXPECT_EQ(data->subWindow()->geometry(), QRect(30, 40, 500, 260));
    // The limits hold for a stored rectangle too.
    program.writeIni("[FORM]\nDataSheet=0,0,900,50\n");
    data.reset();
    data = std::make_unique<TfrmData>(&area);
    // A stored 900 by 50 opens as 600 by 200, so the width is held to at most 600 and the height
    // to at least 200.
    EXPECT_EQ(data->subWindow()->size(), QSize(600, 200));
}

} // namespace
