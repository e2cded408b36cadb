#include "base/AppError.h"
#include "model/DataSheetRules.h"
#include "datafile/GridTextFile.h"
#include "TestDir.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"

#include <QDir>
#include <QTemporaryDir>
#include <QProcess>
#include <QMdiArea>
#include <climits>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(GridTextForm, LinesAndCells)
{
    TextGrid g(3, 2, 0, 0);
    EXPECT_EQ(GridText(g), ",,,\r\n,,,\r\n");
    // Each line ending kind, a last line without end, a line without its final comma, an empty line.
    ParseGridText(g, "a,b,c,\r\nd,e\rf,,\n\ng,h,i,j");
    EXPECT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.ColCount(), 4);
    EXPECT_EQ(g.Row(0), QStringList({"a", "b", "c", ""}));
    EXPECT_EQ(g.Row(1), QStringList({"d", "e", "", ""}));
    EXPECT_EQ(g.Row(2), QStringList({"f", "", "", ""}));
    EXPECT_EQ(g.Row(3), QStringList({"", "", "", ""}));
    EXPECT_EQ(g.Row(4), QStringList({"g", "h", "i", "j"}));
    // Cells the text does not reach keep theirs; the grid never shrinks.
    ParseGridText(g, "x,\r\n");
    EXPECT_EQ(g.Row(0), QStringList({"x", "b", "c", ""}));
    EXPECT_EQ(g.RowCount(), 5);
}

TEST(GridTextForm, CellsWithCommasOrLineBreaksReadBackWhole)
{
    TextGrid g(4, 3, 0, 0);
    g.SetRow(0, {"DC  1,234V   ", "two\r\nlines", "\"quoted\"", "plain"});
    g.SetRow(1, {"", "a\"b", "", ","});
    // Long cells, whose comma or line break lies beyond the first sixteen bytes.
    g.SetRow(2, {"0123456789abcdefghij,k", "0123456789abcdefghijklmnopqrstu\n", "0123456789abcdefghij\"k", "x"});
    const QByteArray text = GridText(g);
    EXPECT_EQ(text, "\"DC  1,234V   \",\"two\r\nlines\",\"\"\"quoted\"\"\",plain,\r\n,a\"b,,\",\",\r\n"
                    "\"0123456789abcdefghij,k\",\"0123456789abcdefghijklmnopqrstu\n\",0123456789abcdefghij\"k,x,\r\n");
    TextGrid back(4, 3, 0, 0);
    ParseGridText(back, text);
    EXPECT_EQ(back.RowCount(), 3);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(back.Row(r), g.Row(r)) << r;
}

// A file is read a megabyte at a time: a line cut at any place by a piece's end reads as it
// does from the whole text (a quoted line break, a doubled quote, a CR LF, a lone CR).
TEST(GridTextForm, PieceEndsFallAnywhereInALine)
{
    constexpr qsizetype kPiece = 1 << 20; // the reader's piece
    const QByteArray tricky = "7,\"a \"\"q\"\", b\r\nc\",plain\r\n8,x,\"\",\r9,\"\"\"\",y\r\n10,last";
    QTemporaryDir dir;
    for (qsizetype cut = 1; cut <= tricky.size() + 1; ++cut) {
        QByteArray text = "0,";
        text += QByteArray(kPiece - cut - 4, 'f');
        text += ",\r\n";
        text += tricky;
        const QString name = dir.filePath(QStringLiteral("cut.DMM"));
        writeFile(name, text);
        TextGrid whole(6, 0, 0, 0), pieces(6, 0, 0, 0);
        ASSERT_TRUE(ParseGridText(whole, text));
        LoadGridText(pieces, name);
        ASSERT_EQ(pieces.RowCount(), 5) << cut;
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(pieces.Row(r), whole.Row(r)) << cut << " row " << r;
        EXPECT_EQ(whole.Row(1), QStringList({"7", "a \"q\", b\r\nc", "plain", "", "", ""}));
        EXPECT_EQ(whole.Row(4), QStringList({"10", "last", "", "", "", ""}));
    }
}

TEST(ConfigGrid, AppliesAndRefusesBadIntegers)
{
    TextGrid g(6, 4, 0, 0);
    TSettings s;
    FillConfigGrid(g, s);
    EXPECT_EQ(GridText(g), "CFG1,1,1,0,100,100,\r\nCFG2,0,0,0,1,0.0000,\r\nCFG3,0,0.0000,0.0000,FALSE,FALSE,\r\n"
                           "CFG4,FALSE,1,2,,,\r\n");
    ParseGridText(g, "CFG1,3, 5 ,-2,50,7,\r\nX,1,2,1,4,1.5,\r\nX,3,9,1,true,TRUE,\r\nX,TRUE,2,10,,,\r\n");
    ApplyConfigGrid(g, s);
    EXPECT_EQ(s.MODEL, 3);
    EXPECT_EQ(s.PORT, 5);
    EXPECT_EQ(s.GOFFSET, -2);
    EXPECT_EQ(s.COUNT, 7);
    EXPECT_EQ(s.MAINCHANNEL, 1);
    EXPECT_EQ(s.VALUE, "1.5");
    EXPECT_EQ(s.HIGH, "9");
    EXPECT_FALSE(s.ACQUIRE); // lower-case true is false
    EXPECT_TRUE(s.GAUGE);
    EXPECT_TRUE(s.DEBUG);
    EXPECT_EQ(s.TYPE, 2);
    EXPECT_EQ(s.INTERVAL, 10);
    g.SetCell(4, 1, "four");
    try {
        ApplyConfigGrid(g, s);
        FAIL();
    } catch (const AppError &e) {
        EXPECT_EQ(e.text(), "'four' is not a valid integer value");
    }
    EXPECT_EQ(s.DELAY, 4); // nothing applied from the refused grid
}

class DataFiles : public ::testing::Test
{
protected:
    TestProgramDir program;
    QMdiArea area;
    std::unique_ptr<TfrmData> data = std::make_unique<TfrmData>(&area);
};

TEST_F(DataFiles, EmptySheetSavesInTheFileLayout)
{
    data->ReadWriteFile(program.path("empty"), false);
    EXPECT_EQ(readFile(program.path("empty.DMM")), "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n,,,,,,\r\n");
    EXPECT_EQ(readFile(program.path("empty.CFG")), "CFG1,1,1,0,100,100,\r\nCFG2,0,0,0,1,0.0000,\r\n"
                                                   "CFG3,0,0.0000,0.0000,FALSE,FALSE,\r\nCFG4,FALSE,1,2,,,\r\n");
    data->AddRow("0", "x", "", "", "", "");
    data->ReadWriteFile(program.path("empty.DMM"), true);
    EXPECT_EQ(data->SG1->RowCount(), 2);
    EXPECT_EQ(data->SG1->Row(1), QStringList(6, QString()));
    EXPECT_TRUE(data->FirstRowFree);
}

TEST_F(DataFiles, SamplesRoundTripAndSettingsAreThoseOfNow)
{
    for (int i = 0; i < 3; ++i)
        data->AddRow(QString::number(i), "DC  1.00" + QString::number(i) + "V   ", "AC  0.000V   ", "", "",
                     "12:00:0" + QString::number(i));
    Settings.INTERVAL = 30;
    data->ReadWriteFile(program.path("run.dmm"), false);
    EXPECT_TRUE(readFile(program.path("run.dmm")).startsWith("NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n0,DC  1.000V   ,"));
    EXPECT_TRUE(readFile(program.path("run.CFG")).contains("CFG4,FALSE,1,30,,,\r\n"));
    const QStringList row2 = data->SG1->Row(2);
    data->ClearRows();
    Settings.INTERVAL = 2;
    data->ReadWriteFile(program.path("run.dmm"), true);
    EXPECT_EQ(data->SG1->RowCount(), 4);
    EXPECT_EQ(data->SG1->Row(2), row2);
    EXPECT_EQ(Settings.INTERVAL, 30);
    // Loading clears the summary; rows come back without it.
    EXPECT_EQ(data->SG3->Cell(1, 2), "");
}

TEST_F(DataFiles, ASeventhColumnStays)
{
    writeFile(program.path("wide.DMM"), "NO,MAIN,SUB1,SUB2,SUB3,TIME,EXTRA,\r\n0,a,b,c,d,e,f,\r\n");
    writeFile(program.path("wide.CFG"), "CFG1,2,1,0,100,100,\r\n");
    Settings.DELAY = 9;
    data->ReadWriteFile(program.path("wide.DMM"), true);
    EXPECT_EQ(data->SG1->ColCount(), 7);
    EXPECT_EQ(data->SG1->Cell(6, 1), "f");
    EXPECT_EQ(Settings.MODEL, 2);
    // The other settings come again from the grid's previous cells.
    EXPECT_EQ(Settings.DELAY, 1);
    data->ClearRows();
    EXPECT_EQ(data->SG1->ColCount(), 7);
}

TEST_F(DataFiles, FailedOpenLeavesTheSheetAsItWas)
{
    data->AddRow("0", "DC  1.000V   ", "", "", "", "09:00:00");
    const QStringList row = data->SG1->Row(1);
    const struct
    {
        const char *name;
        QByteArray dmm, cfg;
        QString error;
    } cases[] = {
        {"nodata", {}, "CFG1,1,1,0,100,100,\r\n", "Cannot open file " + program.path("nodata.DMM")},
        {"nocfg", "NO,\r\n0,x,\r\n", {}, "Cannot open file " + program.path("nocfg.CFG")},
        {"badcfg", "NO,\r\n0,x,\r\n", "CFG1,one,1,0,100,100,\r\n", "'one' is not a valid integer value"},
    };
    for (const auto &c : cases) {
        if (!c.dmm.isNull())
            writeFile(program.path(QString(c.name) + ".DMM"), c.dmm);
        if (!c.cfg.isNull())
            writeFile(program.path(QString(c.name) + ".CFG"), c.cfg);
        try {
            data->ReadWriteFile(program.path(c.name), true);
            ADD_FAILURE() << c.name;
        } catch (const AppError &e) {
            EXPECT_EQ(e.text(), c.error) << c.name;
        }
        EXPECT_EQ(data->SG1->RowCount(), 2) << c.name;
        EXPECT_EQ(data->SG1->Row(1), row) << c.name;
        EXPECT_EQ(data->SG3->Cell(1, 2), "1.000") << c.name;
        EXPECT_EQ(Settings.MODEL, 1) << c.name;
    }
}

TEST_F(DataFiles, BadFilesGiveAClearErrorOrLoadWhole)
{
    const QByteArray cfg = "CFG1,1,1,0,100,100,\r\n";
    // Binary content is refused and the sheet stays.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(static_cast<char>(i * 31 % 256));
    writeFile(program.path("bin.DMM"), binary);
    writeFile(program.path("bin.CFG"), cfg);
    data->AddRow("0", "DC  1.000V   ", "", "", "", "09:00:00");
    try {
        data->ReadWriteFile(program.path("bin.DMM"), true);
        ADD_FAILURE();
    } catch (const AppError &e) {
        EXPECT_EQ(e.text(), "Cannot open file " + program.path("bin.DMM") + ": it is not a data file");
    }
    EXPECT_EQ(data->SG1->Cell(1, 1), "DC  1.000V   ");

    // An empty file is an empty sheet.
    writeFile(program.path("empty.DMM"), "");
    writeFile(program.path("empty.CFG"), cfg);
    data->ReadWriteFile(program.path("empty.DMM"), true);
    EXPECT_EQ(data->SG1->RowCount(), 2);
    EXPECT_EQ(data->SG1->Row(0), QStringList({"NO", "MAIN", "SUB1", "SUB2", "SUB3", "TIME"}));

    // A 100 MB line loads whole.
    QByteArray huge = "NO,MAIN,\r\n0,";
    huge += QByteArray(100 * 1024 * 1024, 'x');
    huge += ",\r\n1,a,b,c,d,e,f,\r\n";
    writeFile(program.path("huge.DMM"), huge);
    writeFile(program.path("huge.CFG"), cfg);
    huge.clear();
    data->ReadWriteFile(program.path("huge.DMM"), true);
    EXPECT_EQ(data->SG1->RowCount(), 3);
    EXPECT_EQ(data->SG1->Cell(1, 1).size(), 100 * 1024 * 1024);
    EXPECT_EQ(data->SG1->ColCount(), 7);
    EXPECT_EQ(data->SG1->Cell(6, 2), "f");
    // The view shows the start of the long cell only.
    EXPECT_EQ(data->SG1->data(data->SG1->index(0, 1), Qt::DisplayRole).toString().size(), 1000);
}

// A few kilobytes shaped as thousands of columns would open as a grid that the next save writes
// as hundreds of megabytes: wider data files and companions beyond four rows of six are refused,
// and the sheet, the companion grid and the settings stay as they were.
TEST_F(DataFiles, OversizedShapesAreNotDataFiles)
{
    const QByteArray goodCfg = "CFG1,1,1,0,100,100,\r\n";
    const QByteArray goodDmm = "NO,MAIN,\r\n0,x,\r\n";
    QByteArray wideLine = "0,";
    for (int i = 0; i < 4000; ++i)
        wideLine += "x,";
    const struct
    {
        const char *name;
        QByteArray dmm, cfg;
        const char *refused; // which of the pair
    } cases[] = {
        {"eightcells", "NO,a,b,c,d,e,f,g,\r\n", goodCfg, "DMM"},
        {"eightnocomma", "0,a,b,c,d,e,f,g", goodCfg, "DMM"},
        {"eightlater", "NO,\r\n0,a\r\n1,a,b,c,d,e,f,,\r\n", goodCfg, "DMM"},
        {"quotedcommas", "\"a,b,c,d,e,f,g,h\",b,c,d,e,f,g,h,\r\n", goodCfg, "DMM"},
        {"amplifier", wideLine + QByteArray(4000, '\n'), goodCfg, "DMM"},
        {"cfgwide", goodDmm, "CFG1,1,1,0,100,100,7,\r\n", "CFG"},
        {"cfglong", goodDmm, goodCfg + goodCfg + goodCfg + goodCfg + goodCfg, "CFG"},
        {"cfgblanklines", goodDmm, goodCfg + QByteArray(4000, '\n'), "CFG"},
        // A quoted cell left open to the end of the text is a fifth line, line ends and all.
        {"cfgopenquote", goodDmm, goodCfg + goodCfg + goodCfg + goodCfg + "\"open\r\n", "CFG"},
    };
    data->AddRow("0", "DC  1.000V   ", "", "", "", "09:00:00");
    const QStringList row = data->SG1->Row(1);
    const int configRows = data->SG2->RowCount();
    for (const auto &c : cases) {
        writeFile(program.path(QString(c.name) + ".DMM"), c.dmm);
        writeFile(program.path(QString(c.name) + ".CFG"), c.cfg);
        Settings.MODEL = 3;
        try {
            data->ReadWriteFile(program.path(c.name), true);
            ADD_FAILURE() << c.name << " opened";
        } catch (const AppError &e) {
            EXPECT_EQ(e.text(), "Cannot open file " + program.path(QString(c.name) + "." + c.refused)
                                    + ": it is not a data file")
                << c.name;
        }
        EXPECT_EQ(data->SG1->ColCount(), 6) << c.name;
        EXPECT_EQ(data->SG1->Row(1), row) << c.name;
        EXPECT_EQ(data->SG2->RowCount(), configRows) << c.name;
        EXPECT_EQ(data->SG2->ColCount(), 6) << c.name;
        EXPECT_EQ(Settings.MODEL, 3) << c.name;
    }
    // Seven cells, and four companion lines of six, are the most that open.
    writeFile(program.path("edge.DMM"), "NO,a,b,c,d,e,f,\r\n0,a,b,c,d,e,f\r\n");
    writeFile(program.path("edge.CFG"), goodCfg + "CFG2,0,0,0,1,0.0000,\r\nCFG3,0,1,2,TRUE,FALSE,\r\nCFG4,FALSE,1,2,,,\r\n");
    data->ReadWriteFile(program.path("edge"), true);
    EXPECT_EQ(data->SG1->ColCount(), 7);
    EXPECT_EQ(data->SG1->RowCount(), 2);
    EXPECT_TRUE(Settings.ACQUIRE);
    data->ReadWriteFile(program.path("edge"), false);
    EXPECT_LT(readFile(program.path("edge.DMM")).size() + readFile(program.path("edge.CFG")).size(), 400);
}

// A companion's numbers that would overflow are held like those of the settings file; the list
// positions and the counts are kept as written.
TEST(ConfigGrid, OnlyNumbersThatWouldOverflowAreHeld)
{
    TextGrid g(6, 4, 0, 0);
    ParseGridText(g, "CFG1,-5,-2147483648,-99999999,99999999,2147483647,\r\n"
                     "CFG2,7,-1,9,100000,1.5,\r\n"
                     "CFG3,-3,1,2,TRUE,FALSE,\r\n"
                     "CFG4,FALSE,12,2147483647,,,\r\n");
    TSettings s;
    ApplyConfigGrid(g, s);
    EXPECT_EQ(s.PORT, 1);
    EXPECT_EQ(s.GOFFSET, -19999);
    EXPECT_EQ(s.GMAX, 19999);
    EXPECT_EQ(s.INTERVAL, 3600);
    EXPECT_EQ(s.MODEL, -5);
    EXPECT_EQ(s.COUNT, 2147483647);
    EXPECT_EQ(s.MAINCHANNEL, 7);
    EXPECT_EQ(s.CHANNEL, -1);
    EXPECT_EQ(s.TRIGGER, 9);
    EXPECT_EQ(s.DELAY, 100000);
    EXPECT_EQ(s.CAPTURE, -3);
    EXPECT_EQ(s.TYPE, 12);
    EXPECT_EQ(s.VALUE, "1.5");
}

// A pair whose companion holds positions outside the lists opens, and its next save writes them
// back as they were read.
TEST_F(DataFiles, ListPositionsOutsideTheListsSaveBackAsRead)
{
    const QByteArray cfg[] = {
        "CFG1,10,2,0,100,100,\r\nCFG2,4,-1,5,1000,0.0000,\r\nCFG3,-1,0.0000,0.0000,FALSE,FALSE,\r\n"
        "CFG4,FALSE,1,2,,,\r\n",
        "CFG1,-1,1,0,100,-7,\r\nCFG2,-2147483648,2147483647,-1,-1,0.0000,\r\nCFG3,4,0.0000,0.0000,FALSE,FALSE,\r\n"
        "CFG4,FALSE,300,2,,,\r\n",
    };
    for (const QByteArray &c : cfg) {
        writeFile(program.path("odd.DMM"), "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n0,DC  1.000V   ,,,,12:00:00,\r\n");
        writeFile(program.path("odd.CFG"), c);
        data->ReadWriteFile(program.path("odd.DMM"), true);
        data->ReadWriteFile(program.path("again.DMM"), false);
        EXPECT_EQ(readFile(program.path("again.CFG")), c);
    }
    EXPECT_EQ(Settings.TRIGGER, -1);
    EXPECT_EQ(Settings.MAINCHANNEL, INT_MIN);
}

TEST_F(DataFiles, FullDiskKeepsThePreviousPair)
{
    // A small file system that fills up; only where this machine lets a test mount one.
    const QString mnt = program.path("small");
    QDir().mkpath(mnt);
    if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", mnt}) != 0)
        GTEST_SKIP() << "cannot mount a small file system here";
    struct Unmount
    {
        QString at;
        ~Unmount() { QProcess::execute("umount", {at}); }
    } unmount{mnt};
    data->ReadWriteFile(mnt + "/run", false);
    const QByteArray before = readFile(mnt + "/run.DMM");
    for (int i = 0; i < 3000; ++i)
        data->AddRow(QString::number(i), "DC  1.000V   ", "AC  0.000V   ", "", "", "");
    EXPECT_THROW(data->ReadWriteFile(mnt + "/run", false), AppError);
    EXPECT_EQ(readFile(mnt + "/run.DMM"), before);
    EXPECT_TRUE(readFile(mnt + "/run.CFG").startsWith("CFG1,"));
}

TEST_F(DataFiles, FailedSaveKeepsThePreviousPair)
{
    data->ReadWriteFile(program.path("keep"), false);
    const QByteArray before = readFile(program.path("keep.DMM"));
    data->AddRow("0", "DC  5.000V   ", "", "", "", "");
    // The companion's place is taken by a directory, so it cannot be written.
    QFile::remove(program.path("keep.CFG"));
    ASSERT_TRUE(QDir(program.dir.path()).mkdir("keep.CFG"));
    EXPECT_THROW(data->ReadWriteFile(program.path("keep"), false), AppError);
    EXPECT_EQ(readFile(program.path("keep.DMM")), before);
}

} // namespace

namespace {

TEST_F(DataFiles, LongSaveGoesInPiecesAndACancelKeepsThePreviousPair)
{
    data->ReadWriteFile(program.path("long"), false);
    const QByteArray before = readFile(program.path("long.DMM"));
    for (int i = 0; i < 40000; ++i)
        data->AddRow(QString::number(i), "DC  1.000V   ", "AC  0.000V   ", "FR 50.00Hz   ", "", "12:00:00");
    std::vector<int> seen;
    EXPECT_FALSE(data->SaveFile(program.path("long"), [&](int rows) {
        seen.push_back(rows);
        return false;
    }));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_LT(seen[0], 40001);
    EXPECT_EQ(readFile(program.path("long.DMM")), before);
    // Saved to the end, the pieces make the very text of the sheet.
    seen.clear();
    EXPECT_TRUE(data->SaveFile(program.path("long"), [&](int rows) {
        seen.push_back(rows);
        return true;
    }));
    EXPECT_GT(seen.size(), 1u);
    EXPECT_EQ(seen.back(), 40001);
    EXPECT_EQ(readFile(program.path("long.DMM")), GridText(*data->SG1));
}

} // namespace

namespace {

TEST_F(DataFiles, CancelledOpenLeavesTheSheetAsItWas)
{
    for (int i = 0; i < 70000; ++i)
        data->AddRow(QString::number(i), "DC  2.000V   ", "", "", "", "12:00:00");
    data->ReadWriteFile(program.path("big"), false);
    data->ClearRows();
    data->AddRow("0", "DC  7.000V   ", "", "", "", "08:00:00");
    Settings.INTERVAL = 9;
    std::vector<double> seen;
    EXPECT_THROW(data->LoadFile(program.path("big"),
                                [&](double done) {
                                    seen.push_back(done);
                                    return seen.size() < 2;
                                }),
                 ReadCancelled);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[1], seen[0]);
    EXPECT_LT(seen[1], 1.0);
    EXPECT_EQ(data->SG1->RowCount(), 2);
    EXPECT_EQ(data->SG1->Cell(1, 1), "DC  7.000V   ");
    EXPECT_EQ(Settings.INTERVAL, 9);
    // Not cancelled, the same file opens whole.
    data->LoadFile(program.path("big"), [](double) { return true; });
    EXPECT_EQ(data->SG1->RowCount(), 70001);
}

} // namespace
