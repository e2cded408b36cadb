// The frame's exports: the data sheet of a run as CSV, the active graph as a picture.
#include "views/Chart.h"
#include "FakePort.h"
#include "ui/ModalDialog.h"
#include "Responders.h"
#include "TestDir.h"
#include "datafile/Journal.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "views/TfrmGraph.h"
#include "app/TfrmMain.h"

#include <QDialog>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QSpinBox>
#include <QStandardPaths>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>
#include <QXmlStreamReader>
#include <cmath>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Returns an empty array when the file cannot be opened, so the comparisons fail instead of
// throwing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class Export : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    std::unique_ptr<TfrmMain> frame;

    void SetUp() override
    {
        frame = std::make_unique<TfrmMain>();
        frame->CreateChildWindows();
        frame->show();
    }
    // The modal responder is global; clearing it keeps one test's size-dialog answer out of later
    // tests.
    void TearDown() override { SetModalResponder({}); }
};

TEST_F(Export, CsvOfALiveRunTakesItsDatesFromTheStart)
{
    auto p = std::make_unique<FakePort>();
    FakePort *port = p.get();
    frame->SetComm(std::move(p));
    Settings.COUNTREP = true;
    frame->MenuProcess(2);
    // Values chosen as a positive number, a negative one and an overload.
    for (const char *v : {"  1.250", " -3.000", "     OL"}) {
        frame->RTimerTimer();
        port->receive(QStringLiteral("DC%1V   \rAC  0.000V   \rFR 50.000Hz  \r             \r").arg(v));
    }
    frame->MenuProcess(3);
    answer.nextFile = program.path("run.csv");
    frame->ExportCsv1->trigger();
    const QList<QByteArray> lines = readFile(program.path("run.csv")).split('\n');
    // Header, three rows and the empty piece after the final newline make five.
    ASSERT_EQ(lines.size(), 5) << readFile(program.path("run.csv")).toStdString();
    EXPECT_TRUE(lines[0].startsWith("sample,time,main_function,main_value,main_overload,main_unit,sub1_function"));
    const QList<QByteArray> first = lines[1].trimmed().split(',');
    ASSERT_EQ(first.size(), 19);
    EXPECT_EQ(first[0], "0");
    // The time field starts with the run's ISO start date, and after the separator at index 10
    // come the eight characters of the sheet's time column 5.
    EXPECT_EQ(first[1].left(10), frame->Core->StartedAt().date().toString(Qt::ISODate).toUtf8());
    EXPECT_EQ(first[1].mid(11, 8), frmData->SG1->Cell(5, 1).toUtf8());
    EXPECT_EQ(first[3], "1.250");
    EXPECT_EQ(first[18], "false");
    // Field 4 takes the overload text of the third sample.
    EXPECT_EQ(lines[3].split(',')[4], "OL");
}

TEST_F(Export, CsvOfARunThatWentOnAfterSaveFileTakesItsDatesFromTheStart)
{
    // Saved while running, the file lacks the rows that came after: its age cannot date them
    // (the rows would end before the last of them was taken), the run's start does.
    auto p = std::make_unique<FakePort>();
    FakePort *port = p.get();
    frame->SetComm(std::move(p));
    Settings.COUNTREP = true;
    const auto sample = [&] {
        frame->RTimerTimer();
        port->receive(QStringLiteral("DC  1.250V   \rAC  0.000V   \rFR 50.000Hz  \r             \r"));
    };
    frame->MenuProcess(2);
    sample();
    answer.nextFile = program.path("run.DMM");
    frame->MenuProcess(6);
    ASSERT_TRUE(QFile::exists(program.path("run.DMM")));
    // The next sample is taken in a later second than the file was written.
    QTest::qWait(1100);
    sample();
    frame->MenuProcess(3);
    // The header row plus the two samples, one taken before the save and one after.
    ASSERT_EQ(frmData->SG1->RowCount(), 3);
    answer.nextFile = program.path("run.csv");
    frame->ExportCsv1->trigger();
    // Trimmed first, so the trailing newline adds no empty line.
    const QList<QByteArray> lines = readFile(program.path("run.csv")).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << readFile(program.path("run.csv")).toStdString();
    for (int row = 1; row <= 2; ++row) {
        const QList<QByteArray> cells = lines[row].trimmed().split(',');
        ASSERT_EQ(cells.size(), 19);
        // Both rows, the one written to the file and the one after, are dated by StartedAt.
        EXPECT_EQ(cells[1].left(10), frame->Core->StartedAt().date().toString(Qt::ISODate).toUtf8()) << row;
        EXPECT_EQ(cells[1].mid(11, 8), frmData->SG1->Cell(5, row).toUtf8());
        EXPECT_EQ(cells[18], "false") << row;
    }
}

TEST_F(Export, SaveAsTakesTheRunsFullNumbersAlongAndLeavesNoneOfAnotherRun)
{
    // A meter of more digits than the lines hold leaves them beside the run's journal.
    auto p = std::make_unique<FakePort>();
    FakePort *port = p.get();
    frame->SetComm(std::move(p));
    Settings.COUNTREP = true;
    frame->MenuProcess(2);
    for (int i = 0; i < 2; ++i) {
        frame->RTimerTimer();
        port->receive(QStringLiteral("DC  1.250V   \rAC  0.000V   \rFR 50.000Hz  \r             \r"));
    }
    frame->MenuProcess(3);
    const QString journal = frame->Core->JournalPath();
    ASSERT_FALSE(journal.isEmpty());
    {
        // A run-full file beside the journal holds values with more digits than the 1.250 of the
        // meter's lines.
        QFile side(RunFullPath(journal));
        ASSERT_TRUE(side.open(QIODevice::WriteOnly));
        side.write("sample,main,sub1,sub2,sub3\n0,1.2500037,,,\n1,1.2499981,,,\n");
    }
    const QString other = program.path("other.DMM");
    {
        // A leftover run-full file under another name, to check a later save does not keep it.
        QFile stale(RunFullPath(other));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("sample,main,sub1,sub2,sub3\n0,7,,,\n");
    }

    answer.nextFile = program.path("run.DMM");
    frame->MenuProcess(6);
    // Saving as run.DMM copies the journal's run-full file beside the new file byte for byte.
    EXPECT_EQ(readFile(RunFullPath(program.path("run.DMM"))), readFile(RunFullPath(journal)));
    // Saved again under its own name, it keeps them; exported, the saved run gives every digit.
    frame->MenuProcess(6);
    EXPECT_EQ(readFile(RunFullPath(program.path("run.DMM"))), readFile(RunFullPath(journal)));
    answer.nextFile = program.path("run.csv");
    frame->ExportCsv1->trigger();
    const QList<QByteArray> lines = readFile(program.path("run.csv")).trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    // The CSV takes 1.2500037 from the run-full file, not the 1.250 of the sheet.
    EXPECT_EQ(lines[1].split(',')[3], "1.2500037");
    EXPECT_EQ(lines[2].split(',')[3], "1.2499981");

    // A sheet without them saved over another run's name leaves none of that run's.
    QFile::remove(RunFullPath(program.path("run.DMM")));
    answer.nextFile = other;
    frame->MenuProcess(6);
    ASSERT_TRUE(QFile::exists(other));
    // Saving a sheet whose file has no run-full companion over other.DMM removes that name's stale
    // one.
    EXPECT_FALSE(QFile::exists(RunFullPath(other)));
}

TEST_F(Export, FiguresBesideTheCsvOfTheRunAndOfAFileOpened)
{
    auto p = std::make_unique<FakePort>();
    FakePort *port = p.get();
    frame->SetComm(std::move(p));
    Settings.COUNTREP = true;
    frame->MenuProcess(2);
    for (const char *v : {"  1.250", " -3.000", "     OL"}) {
        frame->RTimerTimer();
        port->receive(QStringLiteral("DC%1V   \rAC  0.000V   \rFR 50.000kHz \r             \r").arg(v));
    }
    frame->MenuProcess(3);
    // Exports the current sheet as CSV and reads the stats JSON written beside it, under the CSV's
    // base name.
    auto figures = [&](const QString &csv) {
        answer.nextFile = program.path(csv + ".csv");
        frame->ExportCsv1->trigger();
        return QJsonDocument::fromJson(readFile(program.path(csv + ".stats.json"))).object();
    };
    answer.nextFile = program.path("run.DMM");
    frame->MenuProcess(6);
    // The run's own, then the same run's file opened: the same figures, from its rows.
    const QJsonObject live = figures("live");
    // Clearing first ensures the opened file, not what the run left behind, fills the sheet.
    frame->MenuProcess(5);
    answer.nextFile = program.path("run.DMM");
    frame->MenuProcess(4);
    // The header plus three rows.
    ASSERT_EQ(frmData->SG1->RowCount(), 4);
    const QJsonObject file = figures("file");
    for (const QJsonObject &doc : {live, file}) {
        EXPECT_EQ(doc["samples"].toInt(), 3);
        const QJsonArray channels = doc["channels"].toArray();
        ASSERT_EQ(channels.size(), 4);
        const QJsonObject main = channels[0].toObject(), sub2 = channels[2].toObject(), sub3 = channels[3].toObject();
        EXPECT_EQ(main["name"].toString(), "main");
        EXPECT_EQ(main["count"].toInt(), 2);
        EXPECT_EQ(main["overloads"].toInt(), 1);
        // The overload is counted apart, so the mean is over two numbers: (1.250 - 3.000) / 2 =
        // -0.875.
        EXPECT_DOUBLE_EQ(main["mean"].toDouble(), -0.875);
        // In base units: 50 kHz is 50000 Hz.
        EXPECT_EQ(sub2["unit"].toString(), "Hz");
        EXPECT_DOUBLE_EQ(sub2["mean"].toDouble(), 50000);
        // The fourth line is blank in every sample, giving three blanks.
        EXPECT_EQ(sub3["blanks"].toInt(), 3);
    }
}

TEST_F(Export, PictureOfTheActiveGraphInEachFormat)
{
    TfrmGraph *graph = frmGraph;
    graph->BeginReplay();
    for (int i = 0; i < 1000; ++i) {
        graph->AddSample(true, QStringLiteral("DC%1V   ").arg(std::sin(i / 50.0) * 3, 7, 'f', 3), "", "", "");
        // Samples are added by hand, so the counter is moved once per sample as a run would.
        AdvanceSampleCounter();
    }
    graph->EndReplay();
    // The picture is taken of the active graph window, so the graph is made active first.
    frame->MdiArea->setActiveSubWindow(graph->subWindow());
    // The size dialog gets 800 by 500 and is accepted; the PNG size below checks these numbers.
    SetModalResponder([](QDialog &d) {
        d.findChild<QSpinBox *>("eWidth")->setValue(800);
        d.findChild<QSpinBox *>("eHeight")->setValue(500);
        return int(QDialog::Accepted);
    });
    // When this variable names a directory, each file is also copied there for inspection.
    const QString shots = qEnvironmentVariable("ZENTRIX_SHOTS_DIR");
    for (const char *ext : {"png", "svg", "pdf"}) {
        const QString file = program.path(QStringLiteral("graph.%1").arg(ext));
        answer.nextFile = file;
        frame->SavePicture1->trigger();
        ASSERT_TRUE(QFile::exists(file)) << ext;
        if (!shots.isEmpty())
            QFile::copy(file, shots + "/graph." + ext);
    }
    const QImage png(program.path("graph.png"));
    EXPECT_EQ(png.size(), QSize(800, 500));
    // Not a blank picture: the line and the axes are drawn.
    EXPECT_GT(png.colorCount() + [&] {
        QSet<QRgb> colours;
        for (int y = 0; y < png.height(); y += 5)
            for (int x = 0; x < png.width(); x += 5)
                colours.insert(png.pixel(x, y));
        return static_cast<int>(colours.size());
    }(), 3);
    QXmlStreamReader svg(readFile(program.path("graph.svg")));
    ASSERT_TRUE(svg.readNextStartElement());
    EXPECT_EQ(svg.name().toString(), "svg");
    while (!svg.atEnd())
        svg.readNext();
    EXPECT_FALSE(svg.hasError()) << svg.errorString().toStdString();
    // Drawn again from the SVG, the line is there: green pixels on the black plot.
    QSvgRenderer renderer(program.path("graph.svg"));
    ASSERT_TRUE(renderer.isValid());
    QImage drawn(800, 500, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QPainter painter(&drawn);
    renderer.render(&painter);
    painter.end();
    if (!shots.isEmpty())
        drawn.save(shots + "/graph-svg-drawn.png");
    int green = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            green += qGreen(drawn.pixel(x, y)) > 200 && qRed(drawn.pixel(x, y)) < 100;
    EXPECT_GT(green, 150);
    const QByteArray pdf = readFile(program.path("graph.pdf"));
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // The PDF text check runs only where pdftotext is installed; otherwise only the header is
    // checked.
    if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        QProcess text;
        text.start("pdftotext", {program.path("graph.pdf"), "-"});
        ASSERT_TRUE(text.waitForFinished(10000));
        // The axes carry their labels as text.
        const QByteArray labels = text.readAllStandardOutput();
        EXPECT_TRUE(labels.contains("2.000") && labels.contains("980")) << labels.toStdString();
    }
    // Cancelled at the size, nothing is written.
    SetModalResponder([](QDialog &) { return int(QDialog::Rejected); });
    answer.nextFile = program.path("never.png");
    frame->SavePicture1->trigger();
    EXPECT_FALSE(QFile::exists(program.path("never.png")));
}

} // namespace
