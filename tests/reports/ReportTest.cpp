/*
 * Checks the printed graph and data-sheet reports by where their words land on the paper. The
 * Reports fixture builds the main window with its child windows and installs a report responder,
 * so a print renders to a PDF file that wordsOf turns into words with page numbers and millimetre
 * positions. Each test sets settings or rows, prints through MenuProcess or a Print_ call, then
 * checks positions measured from a 10 mm offset that the helpers add. When a print is refused, the
 * responder never runs and words stays empty.
 */
#include "base/AppError.h"
#include "reports/ReportOutput.h"
#include "Responders.h"
#include "TestDir.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "ui/Controls.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"
#include "app/TfrmMain.h"

#include <QCheckBox>
#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include "ui/ModalDialog.h"
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// A word of a rendered page, its top left corner in millimetres from the paper's corner.
struct Word
{
    // Counts from 1: the first "<page" tag the parser meets raises the counter from 0.
    int page;
    QString text;
    double x, y;
};

// Runs pdftotext -bbox and scans its HTML-like output in one pass. A page tag advances the page
// count, and each word tag yields its xMin, yMin and text. Positions come in points and become
// millimetres by 25.4/72, so 72 pt gives 25.4 mm. If pdftotext is absent or fails, the output is
// empty and so is the result.
std::vector<Word> wordsOf(const QString &pdf)
{
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    std::vector<Word> out;
    int page = 0;
    // The two alternatives share one match loop. Groups 1 and 2 are xMin and yMin, and group 3 is
    // the word's text; a page match leaves them empty.
    const QRegularExpression tag(R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>([^<]*)</word>)re");
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            ++page;
            continue;
        }
        out.push_back({page, m.captured(3).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">"),
                       m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72});
    }
    return out;
}

class Reports : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    std::unique_ptr<TfrmMain> frame;
    QString pdf;
    std::vector<Word> words;

    void SetUp() override
    {
        // The data-sheet report needs this schema in the program directory. MissingSchema removes
        // it to reach the error path.
        QFile::copy(qEnvironmentVariable("ZENTRIX_SOURCE_DIR") + "/data/ZENTRIX.SCH", program.path("ZENTRIX.SCH"));
        frame = std::make_unique<TfrmMain>();
        frame->CreateChildWindows();
        frame->show();
        pdf = program.path("report.pdf");
        // Printing then produces no dialog: the report goes to report.pdf and is parsed at once
        // into words for the test to check.
        SetReportResponder([this](const QString &, const ReportPainter &paint) {
            RenderToPdf(pdf, paint);
            words = wordsOf(pdf);
            // For looking at: ZENTRIX_SHOT_DIR keeps each report as <test>.pdf.
            if (const QString shots = qEnvironmentVariable("ZENTRIX_SHOT_DIR"); !shots.isEmpty())
                QFile::copy(pdf, shots + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pdf");
        });
    }
    // Clears the responder, because its lambda captures this, which does not outlive the test.
    void TearDown() override { SetReportResponder({}); }

    // The first word with this text, or nullptr.
    const Word *find(const QString &text, int page = 1) const
    {
        for (const Word &w : words)
            if (w.text == text && w.page == page)
                return &w;
        return nullptr;
    }
    // A label at (left, top) of the page's band, margins included.
    void expectAt(const QString &text, double left, double top, int page = 1) const
    {
        const Word *w = find(text, page);
        if (!w)
            for (const Word &o : words)
                std::fprintf(stderr, "  word p%d %.1f %.1f '%s'\n", o.page, o.x - 10, o.y - 10, qPrintable(o.text));
        ASSERT_NE(w, nullptr) << text.toStdString();
        EXPECT_NEAR(w->x, 10 + left, 1.5) << text.toStdString();
        EXPECT_NEAR(w->y, 10 + top, 1.5) << text.toStdString();
    }
    // Returns the words in a half-open box [x0, x1) × [y0, y1), given relative to the same 10 mm
    // offset.
    std::vector<const Word *> wordsIn(double x0, double x1, double y0, double y1, int page = 1) const
    {
        std::vector<const Word *> out;
        for (const Word &w : words)
            if (w.page == page && w.x >= 10 + x0 && w.x < 10 + x1 && w.y >= 10 + y0 && w.y < 10 + y1)
                out.push_back(&w);
        return out;
    }
    // Menu 7 prints whichever window is active, so the graph window must be made active first.
    // NoGraphSelected shows what happens otherwise.
    void printGraph()
    {
        frame->MdiArea->setActiveSubWindow(frmGraph->subWindow());
        frame->MenuProcess(7);
    }
};

TEST_F(Reports, NewGraphWindowWithoutSamples)
{
    Settings.INTERVAL = 5;
    printGraph();
    ASSERT_TRUE(answer.messages.empty());
    const Word *title = find("Digital");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->y, 10 + 6.3, 1.5);
    expectAt("Untitled", 2.1, 17.5);
    expectAt("Main", 1.6, 22.8);
    expectAt("Current", 91.8, 22.8);
    expectAt("MAIN", 122.8, 22.8);
    expectAt("Trigger", 25.9, 28.3);
    expectAt("Range", 29.6, 45.8);
    expectAt("4", 41.8, 45.8);
    expectAt("Sec", 1.9 + 9, 46.0);
    // Three blanks as the main measurement, no function or unit, two blanks for every min and max.
    EXPECT_TRUE(wordsIn(37.3, 89, 22, 27.5).empty());
    EXPECT_TRUE(wordsIn(41.8, 59, 39.5, 44.5).empty());
    EXPECT_TRUE(wordsIn(68, 190, 45, 56).empty());
    // The chart's labels in the design format over -4.1 to 4.
    EXPECT_NE(find("4.00"), nullptr);
    EXPECT_NE(find("-4.00"), nullptr);
}

TEST_F(Reports, GraphAfterSamples)
{
    Settings.TRIGGER = 3;
    Settings.CAPTURE = 4;
    Settings.VALUE = "1.5";
    Settings.DELAY = 7;
    frame->MenuProcess(5);
    // Samples as a data file brings them, replayed into the graph.
    for (int i = 0; i < 3; ++i) {
        // " 0.1234" is already seven characters, so rightJustified adds nothing and the row reads
        // "DC 0.1234V   ", then 0.1235 and 0.1236.
        const QString line = "DC" + QString(" 0.%1").arg(1234 + i).rightJustified(7) + "V   ";
        frmData->AddRow(QString::number(i), line, "AC  0.000V   ", "", "", "10:00:0" + QString::number(i));
    }
    frmData->ClearSummary();
    // The summary is cleared before the rows are replayed into the graph. The min and max checked
    // below therefore come from this replay.
    frame->DataToGraph();
    printGraph();
    ASSERT_TRUE(answer.messages.empty());
    expectAt("0.4000", 41.8, 45.8);
    ASSERT_EQ(wordsIn(41, 59, 39.5, 44.5).size(), 1u);
    EXPECT_EQ(wordsIn(41, 59, 39.5, 44.5)[0]->text, "DC");
    ASSERT_EQ(wordsIn(41, 59, 50.8, 55.5).size(), 1u);
    EXPECT_EQ(wordsIn(41, 59, 50.8, 55.5)[0]->text, "V");
    // The design texts stand where the settings name no mode.
    const Word *trigger = find("TRIGGER");
    ASSERT_NE(trigger, nullptr);
    // Exactly one word in the trigger box, the design text "TRIGGER", even though Settings.TRIGGER
    // is 3.
    EXPECT_EQ(wordsIn(25, 68, 28, 33).size(), 1u);
    EXPECT_EQ(wordsIn(25, 68, 28, 33)[0]->text, "TRIGGER");
    EXPECT_EQ(wordsIn(25, 68, 33.4, 38.5)[0]->text, "CAPTURE");
    expectAt("7", 108.0 + 19, 28.3);
    expectAt("1.5", 168.3 + 16, 28.3);
    // The main measurement from the last MAIN line: code, three blanks, unit.
    ASSERT_EQ(wordsIn(37, 89, 22.5, 27.5).size(), 2u);
    EXPECT_EQ(wordsIn(37, 89, 22.5, 27.5)[0]->text, "DC");
    // Min and max of MAIN: the time, two blanks, the value.
    expectAt("10:00:00", 70.1, 45.8);
    expectAt("0.1234", 70.1 + 17, 45.8);
    expectAt("0.1236", 70.1 + 17, 51.3);
}

TEST_F(Reports, NoGraphSelected)
{
    frame->MdiArea->setActiveSubWindow(frmGauge->subWindow());
    frame->MenuProcess(7);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].text, "Graph Not Selected !");
    EXPECT_TRUE(words.empty());
}

TEST_F(Reports, ManualRangeAboveTheDesignRangeIsRefused)
{
    // An unchecked range box with a high of 900 and a low of 700 makes Print_Graph throw AppError
    // before anything is rendered.
    frmGraph->chkRange->setChecked(false);
    frmGraph->eYhigh->SetValue(900);
    frmGraph->eYLow->SetValue(700);
    frame->MdiArea->setActiveSubWindow(frmGraph->subWindow());
    EXPECT_THROW(frame->Print_Graph(), AppError);
    EXPECT_TRUE(words.empty());
}

TEST_F(Reports, EmptyDataSheet)
{
    frame->MenuProcess(8);
    ASSERT_TRUE(answer.messages.empty());
    // The title is centred on the band.
    const Word *title = find("Digital");
    ASSERT_NE(title, nullptr);
    // The title must fall between 60 and 75 mm from the offset, which is how the test checks that
    // it is centred.
    EXPECT_GT(title->x, 10 + 60);
    EXPECT_LT(title->x, 10 + 75);
    EXPECT_NEAR(title->y, 10 + 4.2, 1.5);
    expectAt("NO", 13.8, 53.7);
    expectAt("M", 61.6, 53.7);
    // One blank record and nothing under the headings.
    EXPECT_TRUE(wordsIn(0, 190, 59, 277).empty());
    QFile table(program.path("PRNTMP.DMM"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    // One line, for the single blank record the empty sheet prints.
    EXPECT_EQ(table.readAll().count('\n'), 1);
}

TEST_F(Reports, RowsInOrderOverPages)
{
    QFile old(program.path("PRNTMP.DMM"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Seeds the table file with a 5000-byte line. The line check at the end proves the print
    // replaced the file rather than appended to it.
    old.write(QByteArray(5000, 'x') + "\r\n");
    old.close();
    constexpr int n = 100;
    for (int i = 0; i < n; ++i)
        frmData->AddRow(QString::number(i), "DC  1.000V   ", "AC  0.000V   ", "", "", "10:00:00");
    frame->MenuProcess(8);
    ASSERT_TRUE(answer.messages.empty());
    // The numbers of the detail lines, page by page, in order.
    std::vector<std::vector<int>> numbers(4);
    for (const Word &w : words)
        if (w.x < 10 + 20 && QRegularExpression("^\\d+$").match(w.text).hasMatch() && (w.page > 1 || w.y > 10 + 59))
            numbers[w.page].push_back(w.text.toInt());
    // The three pages hold 34 + 43 + 23 = 100 rows, which must equal n; the loop below also checks
    // that they run 0..99 in order.
    EXPECT_EQ(numbers[1].size(), 34u); // under the title band
    EXPECT_EQ(numbers[2].size(), 43u); // detail lines only
    EXPECT_EQ(numbers[3].size(), 23u);
    int expected = 0;
    for (int page = 1; page <= 3; ++page)
        for (int v : numbers[page])
            EXPECT_EQ(v, expected++);
    EXPECT_EQ(find("Digital", 2), nullptr);
    const Word *first = find("0");
    ASSERT_NE(first, nullptr);
    EXPECT_NEAR(first->y, 10 + 59 + 0.8, 1.5);
    // The earlier table file was replaced, one fixed-width line a row.
    QFile table(program.path("PRNTMP.DMM"));
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = table.readAll().split('\n');
    // The lines end in CRLF and the file ends with one, so splitting on '\n' gives n lines plus an
    // empty last element, and each line keeps its '\r'.
    EXPECT_EQ(lines.size(), n + 1);
    // Fixed-width columns: the number padded to 10 characters, then the main and sub readings,
    // blank fields, and the time.
    EXPECT_EQ(lines[0], "0         DC  1.000V   AC  0.000V                             10:00:00\r");
}

TEST_F(Reports, MissingSchema)
{
    QFile::remove(program.path("ZENTRIX.SCH"));
    try {
        frame->Print_Datasheet();
        ADD_FAILURE();
    } catch (const AppError &e) {
        // The expected error names the table file PRNTMP.DMM, not the missing schema.
        EXPECT_EQ(e.text(), "Error opening text file: " + program.path("PRNTMP.DMM"));
    }
    EXPECT_TRUE(words.empty());
}

TEST_F(Reports, PreviewThenNoPrinterOffersAPdf)
{
    // The no-printer path can only be reached on a machine without a default printer.
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a printer";
    // Without the report responder, the real preview and print path runs. The modal responder
    // counts preview dialogs and closes each with 0.
    SetReportResponder({});
    int previews = 0;
    SetModalResponder([&](QDialog &d) {
        previews += qobject_cast<QPrintPreviewDialog *>(&d) != nullptr;
        EXPECT_EQ(d.windowTitle(), "Data Print");
        return 0;
    });
    // nextFile supplies the path the save dialog returns, so the PDF lands where the test can read
    // it.
    answer.nextFile = program.path("saved.pdf");
    frame->MenuProcess(8);
    SetModalResponder({});
    EXPECT_EQ(previews, 1);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_TRUE(answer.messages[0].text.startsWith("No printer is set up on this machine."));
    EXPECT_EQ(answer.dialogTitles.back(), "Save the report as PDF");
    words = wordsOf(program.path("saved.pdf"));
    EXPECT_NE(find("Multimeter"), nullptr);
}

} // namespace
