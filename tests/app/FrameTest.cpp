#include "base/AppError.h"
#include "ui/ErrorDisplay.h"
#include "Responders.h"
#include "ui/SideBarMenu.h"
#include "ui/StatusLight.h"
#include "TestDir.h"
#include "datafile/Journal.h"
#include "datafile/TextGrid.h"
#include "TextRoom.h"
#include "datasheet/TfrmData.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"
#include "app/TfrmMain.h"
#include "dialogs/TfrmConfig.h"
#include "ui/ModalDialog.h"

#include <QComboBox>
#include <QDir>
#include <QSlider>
#include "views/Chart.h"
#include "ui/Controls.h"
#include "views/DialGauge.h"

#include <QAction>
#include <QCoreApplication>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyleOption>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <cmath>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// The frame with its command dispatcher and sample fan-out watched.
class WatchedFrame : public TfrmMain
{
public:
    std::vector<int> commands;
    bool recordOnly = false;
    struct Sample
    {
        bool accepted;
        QStringList lines;
        bool toGraphs, toGauges;
    };
    std::vector<Sample> samples;

    void MenuProcess(int command) override
    {
        commands.push_back(command);
        if (!recordOnly)
            TfrmMain::MenuProcess(command);
    }
    void DispatchSample(bool accepted, const QString &main, const QString &sub1, const QString &sub2,
                        const QString &sub3, bool toGraphs, bool toGauges) override
    {
        samples.push_back({accepted, {main, sub1, sub2, sub3}, toGraphs, toGauges});
        TfrmMain::DispatchSample(accepted, main, sub1, sub2, sub3, toGraphs, toGauges);
    }
    void DispatchSample(const TSample &s) override
    {
        samples.push_back({s.Accepted, {s.Main, s.Sub1, s.Sub2, s.Sub3}, true, true});
        TfrmMain::DispatchSample(s);
    }
};

class Frame : public ::testing::Test
{
protected:
    TestProgramDir program;
    Responders answer;
    std::unique_ptr<WatchedFrame> frame;

    void SetUp() override { start(); }
    void start()
    {
        frame.reset();
        frame = std::make_unique<WatchedFrame>();
        frame->CreateChildWindows();
        frame->show();
    }
    void TearDown() override { frame.reset(); }
};

TEST_F(Frame, StartUpTexts)
{
    program.writeIni("[MODEL]\nNAME1=1Bench Alpha\nNAME2=2Field Beta\n[ZENTRIX]\nPORT=3\n");
    start();
    EXPECT_EQ(frame->size(), QSize(783, 540));
    EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(frame->lblTitle->text(), "DMM - Bench Alpha");
    EXPECT_EQ(frame->stComm->text(), "COM3-9600-N-7-2");
    EXPECT_EQ(frame->stFilename->text(), "Untitled");
    EXPECT_EQ(frame->lblFileName->text(), "File name");
    EXPECT_EQ(frame->stDate->text(), "YYYY/mm/DD HH:NN:SS");
    EXPECT_EQ(frame->Timer1->interval(), 1000);
    EXPECT_TRUE(frame->Timer1->isActive());
    frame->Timer1Timer();
    EXPECT_TRUE(QRegularExpression("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(frame->stDate->text())
                    .hasMatch())
        << frame->stDate->text().toStdString();
    EXPECT_FALSE(frame->lightTX->Lit());
    EXPECT_FALSE(frame->lightRX->Lit());
    EXPECT_EQ(frame->OpenDialog1.Title, "Input Data filename");
    for (const TFileDialog *d : {&frame->OpenDialog1, &frame->SaveDialog1}) {
        EXPECT_EQ(d->Filter, "DMM files (*.DMM)");
        EXPECT_EQ(d->DefaultExt, "DMM");
        EXPECT_EQ(d->InitialDir, AppPath);
    }
    EXPECT_TRUE(frame->SaveDialog1.OverwritePrompt);
    // Graph, Data Sheet and Gauge, in that order.
    ASSERT_NE(frmData, nullptr);
    const auto children = frame->MdiArea->subWindowList(QMdiArea::CreationOrder);
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children[0], frmGraph->subWindow());
    EXPECT_EQ(children[1], frmData->subWindow());
    EXPECT_EQ(children[2], frmGauge->subWindow());
    EXPECT_EQ(children[0]->windowTitle(), "MAIN Graph");
    EXPECT_EQ(children[2]->windowTitle(), "MAIN Gauge");
}

TEST_F(Frame, ModelOutsideTheTableShowsNoName)
{
    for (const char *model : {"0", "10", "-3"}) {
        program.writeIni(QByteArray("[MODEL]\nNAME1=1Bench Alpha\n[ZENTRIX]\nMODEL=") + model + "\n");
        start();
        EXPECT_EQ(frame->lblTitle->text(), "DMM - ") << model;
    }
}

TEST_F(Frame, ToolButtonsCarryTheirCommands)
{
    struct Button
    {
        QToolButton *b;
        const char *hint;
        int tag;
    };
    const Button buttons[] = {
        {frame->btnConfig, "System Configuration", 1}, {frame->btnOnline, "Start Communication", 2},
        {frame->btnOffline, "Stop Communication", 3},  {frame->btnOpen, "Open File", 4},
        {frame->btnClear, "Clear Data", 5},            {frame->btnSave, "Save File", 6},
        {frame->btnPrintGraph, "Print Graph", 7},      {frame->SpeedButton7, "Print Datasheet", 8},
        {frame->SpeedButton3, "Show trace window", 77}, {frame->btnHelp, "Show readme file", 98},
        {frame->btnExit, "Exit Program", 99},
    };
    ASSERT_EQ(frame->toolButtons().size(), 11);
    frame->recordOnly = true;
    std::vector<int> expected;
    for (const Button &b : buttons) {
        EXPECT_EQ(b.b->toolTip(), b.hint);
        EXPECT_EQ(b.b->size(), QSize(36, 36));
        EXPECT_EQ(b.b->isEnabled(), b.tag != 3) << b.hint;
        b.b->setEnabled(true);
        QTest::mouseClick(b.b, Qt::LeftButton);
        expected.push_back(b.tag);
    }
    EXPECT_EQ(frame->commands, expected);
    // The exit button sits alone at the right edge.
    EXPECT_GT(frame->btnExit->x(), frame->btnHelp->x() + 200);
}

TEST_F(Frame, MenuItemsCarryTheirCommands)
{
    struct Item
    {
        QAction *a;
        const char *caption;
        int tag;
    };
    const Item items[] = {
        {frame->Graph2, "Graph", 11},        {frame->Gauge1, "Gauge", 12},
        {frame->Configuratio1, "Configuration", 1}, {frame->Start1, "Start", 2},
        {frame->Stop1, "Stop", 3},           {frame->FileOpen1, "File Open", 4},
        {frame->FileSave1, "File Save", 6},  {frame->DataClear1, "Data Clear", 5},
        {frame->DataSheet1, "Data-Sheet", 8}, {frame->Graph1, "Graph", 9},
        {frame->Exit1, "Exit", 0},
    };
    frame->recordOnly = true;
    std::vector<int> expected;
    for (const Item &i : items) {
        EXPECT_EQ(i.a->text(), i.caption);
        i.a->trigger();
        expected.push_back(i.tag);
    }
    EXPECT_EQ(frame->commands, expected);
    // Order and sub-menus of the pop-up menu.
    QStringList top;
    for (QAction *a : frame->BcBarPopupMenu1->actions())
        top << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(top.join('|'), "New|Bench...|Alarms...|Configuration|-|Start|Stop|-|File Open|Recent Runs|File Save|Data Clear|Export CSV|Save Picture|-|Print|-|Exit");
    EXPECT_EQ(frame->New1->menu()->actions(), QList<QAction *>({frame->Graph2, frame->Gauge1, frame->Statistics1}));
    EXPECT_EQ(frame->Printdatasheet1->menu()->actions(), QList<QAction *>({frame->DataSheet1, frame->Graph1}));
}

// The usual desktop keys reach the dispatcher with the menu closed and are shown beside the items.
TEST_F(Frame, KeysGiveTheirCommands)
{
    struct Key
    {
        QKeySequence key;
        int command;
        QAction *item; // the menu item that shows the key, if there is one
    };
    const Key keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_O), 4, frame->FileOpen1},
        {QKeySequence(Qt::CTRL | Qt::Key_S), 6, frame->FileSave1},
        {QKeySequence(Qt::Key_F5), 2, frame->Start1},
        {QKeySequence(Qt::SHIFT | Qt::Key_F5), 3, frame->Stop1},
        {QKeySequence(Qt::CTRL | Qt::Key_P), 9, frame->Graph1},
        {QKeySequence(Qt::Key_F1), 98, nullptr},
    };
    frame->recordOnly = true;
    frame->activateWindow();
    QApplication::setActiveWindow(frame.get());
    for (const Key &k : keys) {
        frame->commands.clear();
        const QKeyCombination combo = k.key[0];
        QTest::keyClick(frame.get(), combo.key(), combo.keyboardModifiers());
        EXPECT_EQ(frame->commands, std::vector<int>({k.command})) << k.key.toString().toStdString();
        if (k.item) {
            EXPECT_EQ(k.item->shortcut(), k.key);
        }
    }
    // The tool buttons' hints keep their texts.
    EXPECT_EQ(frame->btnOpen->toolTip(), "Open File");
    EXPECT_EQ(frame->btnOnline->toolTip(), "Start Communication");
}

// Where the settings leave the place of a window from the menu open, it steps one caption
// height from the last one; a graph window with its own key keeps that place.
TEST_F(Frame, NewWindowsCascadeWhereThePlaceIsOpen)
{
    program.writeIni("[FORM]\nGRAPH1=0,0,455,300\nDataSheet=455,0,320,200\nGRAPH3=10,20,400,300\n");
    start();
    QStyleOptionTitleBar opt;
    opt.initFrom(frmGauge->subWindow());
    const int step = frmGauge->subWindow()->style()->pixelMetric(QStyle::PM_TitleBarHeight, &opt);
    ASSERT_GT(step, 0);
    QMdiSubWindow *first = frmGauge->subWindow();
    frame->MenuProcess(11); // GRAPH2: open
    QMdiSubWindow *second = frmGraph->subWindow();
    EXPECT_EQ(second->pos(), first->pos() + QPoint(step, step));
    EXPECT_EQ(second->size(), QSize(540, 400));
    frame->MenuProcess(12);
    EXPECT_EQ(frmGauge->subWindow()->pos(), second->pos() + QPoint(step, step));
    frame->MenuProcess(11); // GRAPH3: given
    EXPECT_EQ(frmGraph->subWindow()->geometry(), QRect(10, 20, 400, 300));
    // Before this, a second graph window opened exactly on top of the first.
    program.writeIni("");
    start();
    frame->MenuProcess(11);
    EXPECT_NE(frmGraph->subWindow()->pos(), frame->MdiArea->subWindowList(QMdiArea::CreationOrder)[0]->pos());
    const QStringList covered = TextRoom::CoveredCaptions(frame->MdiArea);
    for (const char *pair : {"MAIN Graph by MAIN Graph", "MAIN Gauge by MAIN Graph"})
        EXPECT_FALSE(covered.contains(pair)) << covered.join(", ").toStdString();
}

TEST_F(Frame, MenuControlSwitchesOnlyStartAndStop)
{
    frame->MenuControl(true);
    EXPECT_FALSE(frame->btnOnline->isEnabled());
    EXPECT_TRUE(frame->btnOffline->isEnabled());
    EXPECT_TRUE(frame->Start1->isEnabled());
    EXPECT_TRUE(frame->Stop1->isEnabled());
    EXPECT_TRUE(frame->btnOpen->isEnabled());
    frame->MenuControl(false);
    EXPECT_TRUE(frame->btnOnline->isEnabled());
    EXPECT_FALSE(frame->btnOffline->isEnabled());
}

TEST_F(Frame, DataClearEmptiesTheSheetAndNamesItUntitled)
{
    frmData->AddRow("0", "DC  1.000 V  ", "", "", "", "");
    frmData->AddRow("1", "DC  2.000 V  ", "", "", "", "");
    CurrentFileName = "/tmp/run.DMM";
    frame->stFilename->setText(CurrentFileName);
    RestoreSampleCounter(2);
    frame->Link.NoReplyCount = 3;
    frame->MenuProcess(5);
    EXPECT_EQ(frmData->SG1->RowCount(), 2);
    EXPECT_TRUE(frmData->FirstRowFree);
    EXPECT_EQ(frmData->SG3->Cell(1, 2), "");
    EXPECT_EQ(CurrentFileName, "Untitled");
    EXPECT_EQ(frame->stFilename->text(), "Untitled");
    EXPECT_EQ(SampleCounter, 0);
    EXPECT_EQ(frame->Link.NoReplyCount, 0);
}

TEST_F(Frame, ReplayRowRebuildsLinesAndTheSummary)
{
    const QString c11 = "DC  1.234 m", c12 = "DC  1.234 mV", c13 = "DC  2.000 mV ";
    frmData->AddRow("0", c11, c12, c13, "", "08:15:00");
    frmData->ClearSummary();
    frame->ReplayRow(1, true, false, true);
    ASSERT_EQ(frame->samples.size(), 1u);
    const auto &s = frame->samples[0];
    EXPECT_TRUE(s.accepted);
    EXPECT_TRUE(s.toGraphs);
    EXPECT_FALSE(s.toGauges);
    const QString blank = QString(13, ' ') + "\r";
    EXPECT_EQ(s.lines, QStringList({blank, c12 + "\r", c13 + "\r", blank}));
    // The summary takes the stored time, not the clock.
    EXPECT_EQ(frmData->SG3->Cell(2, 1), "08:15:00");
    EXPECT_EQ(frmData->SG3->Cell(2, 2), "1.234");
    EXPECT_EQ(frmData->SG3->Cell(3, 4), "2.000");
    EXPECT_EQ(frmData->SG3->Cell(1, 2), "");

    // The track bar's replay goes to the gauges only and leaves the summary alone.
    frmData->ClearSummary();
    frame->ReplayRow(1, false, true, false);
    EXPECT_FALSE(frame->samples[1].toGraphs);
    EXPECT_TRUE(frame->samples[1].toGauges);
    EXPECT_EQ(frmData->SG3->Cell(2, 2), "");
}

TEST_F(Frame, ReplayWithoutGraphWindowsKeepsTheCounter)
{
    frmGraph->subWindow()->close();
    QCoreApplication::processEvents();
    frmData->AddRow("0", "DC  1.000 V  ", "", "", "", "");
    RestoreSampleCounter(7);
    frame->DataToGraph();
    EXPECT_EQ(SampleCounter, 7);
    EXPECT_TRUE(frame->samples.empty());
}

TEST_F(Frame, ReplayIntoTwoGraphWindowsCountsEachRowOnce)
{
    frame->MenuProcess(11);
    for (int i = 0; i < 5; ++i)
        frmData->AddRow(QString::number(i), "DC  " + QString::number(i) + ".000V   ", "", "", "", "10:00:00");
    frmData->ClearSummary();
    frame->DataToGraph();
    EXPECT_EQ(SampleCounter, 5);
    QList<TfrmGraph *> graphs;
    for (QMdiSubWindow *w : frame->MdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto *g = qobject_cast<TfrmGraph *>(w->widget()))
            graphs << g;
    ASSERT_EQ(graphs.size(), 2);
    for (TfrmGraph *g : graphs) {
        EXPECT_EQ(g->Chart1->Count(), 5);
        EXPECT_DOUBLE_EQ(g->Chart1->XValue(4), 4);
        EXPECT_DOUBLE_EQ(g->Chart1->YValue(4), 4.0);
    }
    // The replay rebuilt the summary from the stored times.
    EXPECT_EQ(frmData->SG3->Cell(1, 4), "4.000");
    EXPECT_EQ(frmData->SG3->Cell(1, 3), "10:00:00");

    // A longer file ends with the view where sample-by-sample scrolling leaves it.
    for (int i = 5; i < 150; ++i)
        frmData->AddRow(QString::number(i), "DC  1.000V   ", "", "", "", "10:00:00");
    frame->DataToGraph();
    for (TfrmGraph *g : graphs) {
        EXPECT_DOUBLE_EQ(g->Chart1->BottomAxis().Minimum(), 50);
        EXPECT_DOUBLE_EQ(g->Chart1->BottomAxis().Maximum(), 150);
        EXPECT_DOUBLE_EQ(g->Chart1->CursorX(), 149);
        EXPECT_EQ(g->TrackBar1->value(), 149);
        EXPECT_EQ(g->Chart1->LeftAxis().LabelFormat(), "#0.000");
    }
}

// What a graph window and the summary show, as text, for comparing two ways of getting there.
QStringList shownState(const QList<TfrmGraph *> &graphs, const TextGrid &summary)
{
    QStringList out;
    for (TfrmGraph *g : graphs) {
        QString points;
        for (int i = 0; i < g->Chart1->Count(); ++i)
            points += QStringLiteral("%1:%2 ").arg(g->Chart1->XValue(i)).arg(g->Chart1->YValue(i), 0, 'g', 17);
        const TChartAxis &left = g->Chart1->LeftAxis(), &bottom = g->Chart1->BottomAxis();
        out << points << g->lblMin->text() << g->lblMax->text() << g->pnlData->text() << g->pnlFunc->text()
            << g->pnlUnit->text() << g->LastMainLine
            << QStringLiteral("scale %1 %2 %3").arg(g->Scale.RangeMin).arg(g->Scale.RangeMax).arg(g->Scale.ValueFormat)
            << QStringLiteral("left %1 %2 %3 %4").arg(left.Minimum()).arg(left.Maximum()).arg(left.Increment()).arg(left.LabelFormat())
            << QStringLiteral("bottom %1 %2").arg(bottom.Minimum()).arg(bottom.Maximum())
            << QStringLiteral("track %1 %2 cursor %3").arg(g->TrackBar1->value()).arg(g->TrackBar1->maximum()).arg(g->Chart1->CursorX());
    }
    for (int r = 0; r < summary.RowCount(); ++r)
        out << summary.Row(r).join('|');
    return out;
}

// An open replays the sheet in bulk, each row judged once and the panels written at the end: the
// graphs and the summary must come out exactly as the same rows added one by one leave them, through
// changes of unit and decimal place, overloads, blank and unreadable lines and the range warning.
TEST_F(Frame, BulkReplayEqualsRowsAddedOneByOne)
{
    frame->MenuProcess(11);
    QList<TfrmGraph *> graphs;
    for (QMdiSubWindow *w : frame->MdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto *g = qobject_cast<TfrmGraph *>(w->widget()))
            graphs << g;
    ASSERT_EQ(graphs.size(), 2);
    graphs[1]->cbChannel->setCurrentIndex(1);
    const QString blank(13, ' ');
    struct Shape
    {
        const char *main, *sub1;
    };
    // %1 is a value of the line's decimal place, %2 the same with its sign.
    const Shape shapes[] = {
        {"DC%2V   ", "FR%1Hz  "}, {"DC%2mV  ", "FR%1kHz "}, {"DC   OL  V   ", "TE%2C   "},
        {"DC  -OL  V   ", ""},    {"AC%1V   ", "DC%2V   "}, {"AC%1V   ", "DC%2    "},
        {"OH%1kOhm", "  ----       "},
        {"", "DC%2V   "},         {"TE%2C   ", "TE%2F   "},
    };
    int row = 0;
    auto add = [&](const Shape &shape, int decimals) {
        const double v = std::sin(row * 0.37) * 3 + (row == 500 ? 9 : 0); // one spike
        auto fill = [&](const char *pattern) {
            return QString::fromLatin1(pattern)
                .replace(QLatin1String("%1"), QString::number(std::abs(v), 'f', decimals).rightJustified(7).left(7))
                .replace(QLatin1String("%2"), QString::number(v, 'f', decimals).rightJustified(7).left(7))
                .leftJustified(13, ' ');
        };
        frmData->AddRow(QString::number(row), fill(shape.main), fill(shape.sub1), blank, blank,
                        QStringLiteral("10:%1:%2").arg(row / 60 % 60, 2, 10, QChar('0')).arg(row % 60, 2, 10, QChar('0')));
        ++row;
    };
    // Each block changes its decimal place half way; neighbouring shapes differ in unit only, or more.
    for (int block = 0; block < 27; ++block)
        for (int i = 0; i < 40; ++i)
            add(shapes[block % 9], 1 + (block + i / 20) % 3);
    // The sub-channel ends on blank lines after its last point, the main line on an unreadable one.
    for (int i = 0; i < 3; ++i)
        add(shapes[3], 2);
    add({"  ----       ", ""}, 2);
    auto replayBulk = [&] {
        ResetSampleCounter();
        frmData->ClearSummary();
        frame->DataToGraph();
        return shownState(graphs, *frmData->SG3);
    };
    auto replayOneByOne = [&] {
        ResetSampleCounter();
        frmData->ClearSummary();
        for (TfrmGraph *g : graphs)
            g->ClearGraph();
        for (int r = 1; r < frmData->SG1->RowCount(); ++r) {
            frame->ReplayRow(r, true, false, true);
            AdvanceSampleCounter();
        }
        return shownState(graphs, *frmData->SG3);
    };
    answer.messages.clear();
    const QStringList bulk = replayBulk();
    const auto bulkMessages = answer.messages;
    answer.messages.clear();
    const QStringList single = replayOneByOne();
    ASSERT_EQ(bulk.size(), single.size());
    for (qsizetype i = 0; i < bulk.size(); ++i)
        EXPECT_EQ(bulk[i].toStdString(), single[i].toStdString()) << "item " << i;
    // The range warning of the sub-channel's DC line without a unit, the same number of times.
    EXPECT_FALSE(bulkMessages.empty());
    EXPECT_EQ(bulkMessages.size(), answer.messages.size());
    EXPECT_GT(graphs[0]->Chart1->Count(), 500);

    // Both lines end on a value that is not a number, of the shape of the rows before.
    for (int i = 0; i < 30; ++i)
        add(shapes[0], 2);
    add({"DC  1x.23V   ", "FR  1x.23Hz  "}, 2);
    EXPECT_EQ(replayBulk(), replayOneByOne());

    // Into empty graphs, a single point draws no cursor: the panels keep what the row showed.
    frmData->ClearRows();
    for (TfrmGraph *g : graphs)
        g->ClearGraph();
    add(shapes[0], 3);
    const QStringList one = replayBulk();
    EXPECT_EQ(graphs[0]->Chart1->Count(), 1);
    EXPECT_EQ(one, replayOneByOne());
}

TEST_F(Frame, ConfigurationOkStoresAndRefreshes)
{
    program.writeIni("[MODEL]\nNAME1=1Alpha\nNAME2=2Beta\n");
    start();
    SetModalResponder([](QDialog &d) {
        auto &c = dynamic_cast<TfrmConfig &>(d);
        c.cbModel->setCurrentIndex(1);
        c.cbPort->setCurrentIndex(3);
        c.btnOkClick();
        return d.result();
    });
    frame->MenuProcess(1);
    EXPECT_EQ(frame->lblTitle->text(), "DMM - Beta");
    EXPECT_EQ(frame->stComm->text(), "COM4-9600-N-7-2");
    EXPECT_TRUE(program.readIni().contains("MODEL=2\nTYPE=2\nPORT=4\n"));
    // Cancel stores nothing.
    SetModalResponder([](QDialog &d) {
        dynamic_cast<TfrmConfig &>(d).cbPort->setCurrentIndex(0);
        return 0;
    });
    frame->MenuProcess(1);
    EXPECT_EQ(Settings.PORT, 4);
    // A settings file that cannot be written: the error, and no refresh.
    SetModalResponder([](QDialog &d) {
        auto &c = dynamic_cast<TfrmConfig &>(d);
        c.cbPort->setCurrentIndex(1);
        c.btnOkClick();
        return d.result();
    });
    QFile::remove(program.path("ZENTRIX.INI"));
    QDir(program.dir.path()).mkdir("ZENTRIX.INI");
    try {
        frame->MenuProcess(1);
        ADD_FAILURE();
    } catch (const AppError &e) {
        EXPECT_EQ(e.text(), "Unable to write to " + program.path("ZENTRIX.INI"));
    }
    EXPECT_EQ(Settings.PORT, 2);
    EXPECT_EQ(frame->stComm->text(), "COM4-9600-N-7-2");
    SetModalResponder({});
}

// An error in a click handler stops at the handler: the box shows it, nothing passes through
// Qt's event dispatch, and the next click works.
TEST_F(Frame, AnErrorFromAClickIsShownAndTheFrameGoesOn)
{
    SetModalResponder([](QDialog &d) {
        dynamic_cast<TfrmConfig &>(d).btnOk->click();
        return d.result();
    });
    QFile::remove(program.path("ZENTRIX.INI"));
    QDir(program.dir.path()).mkdir("ZENTRIX.INI");
    const int escaped = TApplication::EscapedErrors();
    QTest::mouseClick(frame->btnConfig, Qt::LeftButton);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].kind, TMessageDlg::Error);
    EXPECT_EQ(answer.messages[0].text, "Unable to write to " + program.path("ZENTRIX.INI"));
    EXPECT_EQ(TApplication::EscapedErrors(), escaped);
    QDir(program.dir.path()).rmdir("ZENTRIX.INI");
    QTest::mouseClick(frame->btnConfig, Qt::LeftButton);
    EXPECT_EQ(answer.messages.size(), 1u);
    EXPECT_TRUE(program.readIni().contains("PORT=1\n"));
    SetModalResponder({});
}

TEST_F(Frame, MessagesGoThroughTheOneBox)
{
    frame->MdiArea->setActiveSubWindow(frmData->subWindow());
    frame->MenuProcess(7);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].kind, TMessageDlg::Error);
    EXPECT_EQ(answer.messages[0].text, "Graph Not Selected !");
}

TEST_F(Frame, ErrorsLeavingAHandlerAreShownAndTheProgramGoesOn)
{
    // The parent of the chosen file is a plain file, so nothing can be created there.
    QFile blocker(program.path("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    answer.nextFile = program.path("blocker/run.DMM");
    QTest::mouseClick(frame->btnSave, Qt::LeftButton);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].kind, TMessageDlg::Error);
    EXPECT_EQ(answer.messages[0].text, "Cannot create file " + program.path("blocker/run.DMM"));
    // A failed save leaves the name as it was.
    EXPECT_EQ(CurrentFileName, "Untitled");
    EXPECT_EQ(frame->stFilename->text(), "Untitled");
    // The program goes on: the next command works.
    answer.nextFile = program.path("run");
    QTest::mouseClick(frame->btnSave, Qt::LeftButton);
    EXPECT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(CurrentFileName, program.path("run"));
    EXPECT_EQ(frame->stFilename->text(), program.path("run"));
    EXPECT_TRUE(QFile::exists(program.path("run.DMM")));
    // A cancelled dialog changes nothing.
    answer.nextFile.reset();
    QTest::mouseClick(frame->btnOpen, Qt::LeftButton);
    EXPECT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.dialogTitles.back(), "Input Data filename");
    EXPECT_EQ(CurrentFileName, program.path("run"));
}

TEST_F(Frame, OpeningAFileRestoresTheSheetAndItsSettings)
{
    for (int i = 0; i < 3; ++i)
        frmData->AddRow(QString::number(i), "DC  " + QString::number(i) + ".000V   ", "", "", "", "10:00:0" + QString::number(i));
    frmGraph->subWindow()->close();
    QCoreApplication::processEvents();
    Settings.COUNT = 42;
    answer.nextFile = program.path("three.dmm");
    frame->MenuProcess(6);
    Settings.COUNT = 7;
    frame->MenuProcess(5);
    RestoreSampleCounter(9);
    frame->MenuProcess(4);
    ASSERT_TRUE(answer.messages.empty());
    EXPECT_EQ(frmData->SG1->RowCount(), 4);
    EXPECT_EQ(frmData->SG1->Cell(1, 3), "DC  2.000V   ");
    EXPECT_EQ(Settings.COUNT, 42);
    EXPECT_EQ(CurrentFileName, program.path("three.dmm"));
    EXPECT_EQ(frame->stFilename->text(), program.path("three.dmm"));
    // No graph window is open: nothing is replayed, the summary stays blank.
    EXPECT_EQ(SampleCounter, 9);
    EXPECT_EQ(frmData->SG3->Cell(1, 2), "");

    // A pair that cannot be read leaves everything as it was.
    QFile::remove(program.path("three.CFG"));
    QTest::mouseClick(frame->btnOpen, Qt::LeftButton);
    ASSERT_EQ(answer.messages.size(), 1u);
    EXPECT_EQ(answer.messages[0].text, "Cannot open file " + program.path("three.CFG"));
    EXPECT_EQ(frmData->SG1->RowCount(), 4);
    EXPECT_EQ(CurrentFileName, program.path("three.dmm"));
}

// An open goes only where a replay goes: with two graph windows every row is plotted once at its
// row minus one and the counter ends at the number of rows, but the run's road is not taken: no
// sample is taken, journaled or published, and the trigger's state is untouched.
TEST_F(Frame, OpeningAFileIntoTwoGraphsNeverTakesTheRunsRoad)
{
    for (int i = 0; i < 3; ++i)
        frmData->AddRow(QString::number(i), "DC  " + QString::number(i) + ".500V   ", "", "", "", "10:00:0" + QString::number(i));
    answer.nextFile = program.path("three.dmm");
    frame->MenuProcess(6);
    frame->MenuProcess(11);
    const qsizetype runsBefore = ListRuns(frame->Core->JournalDir()).size();
    const bool armed = frame->Core->Link.TriggerArmed;
    QSignalSpy taken(frame->Core, &TRunCore::SampleTaken);
    RestoreSampleCounter(11);
    frame->MenuProcess(4);
    ASSERT_TRUE(answer.messages.empty());
    EXPECT_EQ(SampleCounter, 3);
    int graphs = 0;
    for (QMdiSubWindow *w : frame->MdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto *g = qobject_cast<TfrmGraph *>(w->widget())) {
            ++graphs;
            ASSERT_EQ(g->Chart1->Count(), 3);
            for (int i = 0; i < 3; ++i) {
                EXPECT_DOUBLE_EQ(g->Chart1->XValue(i), i);
                EXPECT_DOUBLE_EQ(g->Chart1->YValue(i), i + 0.5);
            }
        }
    EXPECT_EQ(graphs, 2);
    EXPECT_EQ(frmData->SG3->Cell(1, 4), "2.500");
    EXPECT_EQ(taken.count(), 0);
    // The gauges follow the track bar to the last row; nothing else is handed a sample.
    for (const auto &d : frame->samples)
        EXPECT_FALSE(d.toGraphs);
    EXPECT_EQ(ListRuns(frame->Core->JournalDir()).size(), runsBefore);
    EXPECT_EQ(frame->Core->Link.TriggerArmed, armed);
}

TEST_F(Frame, ReadmeButtonShowsTheReadme)
{
    QFile::copy(qEnvironmentVariable("ZENTRIX_SOURCE_DIR") + "/README.md", program.path("README.md"));
    frame->MenuProcess(98);
    auto *text = frame->findChild<QTextBrowser *>("readmeText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().contains("Zentrix"));
    EXPECT_TRUE(text->window()->isVisible());
    // Without the file the operator is told which file is missing.
    QFile::remove(program.path("README.md"));
    EXPECT_THROW(frame->MenuProcess(98), AppError);
}

TEST_F(Frame, ExitClosesTheFrame)
{
    for (int command : {99, 0}) {
        start();
        ASSERT_TRUE(frame->isVisible());
        frame->MenuProcess(command);
        EXPECT_FALSE(frame->isVisible()) << command;
    }
    // Closing kept the data sheet's place.
    EXPECT_TRUE(program.readIni().contains("DataSheet="));
}

TEST_F(Frame, TitleButtonsRestoreAndMaximise)
{
    frame->SpeedButton2->click();
    EXPECT_TRUE(frame->isMaximized());
    frame->SpeedButton1->click();
    EXPECT_FALSE(frame->isMaximized());
    EXPECT_EQ(frame->SpeedButton1->property("Tag").toInt(), 1);
    EXPECT_EQ(frame->SpeedButton2->property("Tag").toInt(), 2);
}

} // namespace

namespace {
// Everything an open changes, as text and pixels, for comparing before and after one that is cancelled.
struct OpenVisible
{
    QStringList state;
    std::vector<QImage> pictures;
    bool operator==(const OpenVisible &) const = default;
};

OpenVisible openVisible(TfrmMain &frame)
{
    OpenVisible v;
    // Drawn as the active window, whichever window the progress box left active.
    frame.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&frame));
    QList<TfrmGraph *> graphs;
    for (QMdiSubWindow *w : frame.MdiArea->subWindowList(QMdiArea::CreationOrder)) {
        if (auto *g = qobject_cast<TfrmGraph *>(w->widget())) {
            graphs << g;
            g->Chart1->ReplotNow();
            v.pictures.push_back(g->grab().toImage());
        } else if (auto *g = qobject_cast<TfrmGauge *>(w->widget())) {
            v.state << g->lblData->text() << QString::number(g->RGauge->Position())
                    << QString::number(g->TrBar->value()) << QString::number(g->Scale.RangeMax);
            v.pictures.push_back(g->grab().toImage());
        }
    }
    v.state << shownState(graphs, *frmData->SG3);
    for (const TextGrid *grid : {frmData->SG1, frmData->SG2})
        for (int r = 0; r < grid->RowCount(); ++r)
            v.state << grid->Row(r).join('|');
    v.state << QString::number(Settings.TYPE) << QString::number(SampleCounter) << CurrentFileName
            << frame.stFilename->text() << QString::number(frmData->FirstRowFree);
    return v;
}
} // namespace

// A data file of n rows, written directly; its values change with each row.
void writeRows(const QString &name, int n, const QByteArray &unit, const QByteArray &last = {})
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray text = "NO,MAIN,SUB1,SUB2,SUB3,TIME,\r\n";
    for (int i = 0; i < n; ++i) {
        text += QByteArray::number(i) + ",DC" + QByteArray::number(i % 1000 / 100.0, 'f', 3).rightJustified(7) + unit +
                ",AC" + QByteArray::number(i % 7, 'f', 2).rightJustified(7) + unit + ",,,10:00:00,\r\n";
        if (text.size() > (1 << 20)) {
            f.write(text);
            text.clear();
        }
    }
    f.write(text + last);
    QFile cfg(QString(name).replace(".DMM", ".CFG"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write("CFG1,1,1,0,100,100,\r\nCFG2,0,0,0,1,0.0000,\r\nCFG3,0,0.0000,0.0000,FALSE,FALSE,\r\nCFG4,FALSE,2,2,,,\r\n");
}

// Moving a graph's track bar over an opened file shows that row on every open gauge, each on
// its own channel, and on none that was closed; the graphs and the summary are left alone.
TEST_F(Frame, TrackBarShowsItsRowOnTheGauges)
{
    frame->MenuProcess(12);
    TfrmGauge *first = frame->findChildren<TfrmGauge *>().value(0), *second = frmGauge;
    ASSERT_NE(first, second);
    second->cbChannel->setCurrentIndex(1);
    frame->MenuProcess(12);
    TfrmGauge *closed = frmGauge;
    closed->subWindow()->close();
    writeRows(program.path("small.DMM"), 300, "V   ");
    frame->OpenDataFile(program.path("small.DMM"));
    const QString closedText = closed->lblData->text();
    const QString summary = frmData->SG3->Row(1).join('|');
    frame->samples.clear();
    frmGraph->TrackBar1->setValue(120);
    // Row 121 holds sample 120: DC 1.200 V and AC 1.00 V.
    EXPECT_EQ(first->lblData->text(), "  1.200");
    EXPECT_EQ(second->lblData->text(), "   1.00");
    EXPECT_EQ(closed->lblData->text(), closedText);
    EXPECT_EQ(frmGraph->Chart1->CursorX(), 120);
    EXPECT_TRUE(frame->samples.empty());
    EXPECT_EQ(frmData->SG3->Row(1).join('|'), summary);
}

// An open cancelled while the file is read and its rows replayed into the windows, or failing half
// way, leaves every window, the sheet, the summary, the settings, the file name and the sample
// count as they were.
TEST_F(Frame, OpenCancelledOrFailingHalfWayLeavesEverythingAsItWas)
{
    frame->MenuProcess(11);
    frame->MenuProcess(12);
    frmGraph->cbChannel->setCurrentIndex(1);
    // Big enough to show its progress: 64 MiB.
    writeRows(program.path("big.DMM"), 1400000, "mV  ");
    // A file that is refused at its end, after two megabytes of rows.
    writeRows(program.path("bad.DMM"), 40000, "mV  ", QByteArray("1,DC  1.000V   \0,\r\n", 19));
    writeRows(program.path("good.DMM"), 40000, "mV  ");
    writeRows(program.path("small.DMM"), 300, "V   ");
    Settings.TYPE = 1;
    frame->OpenDataFile(program.path("small.DMM"));
    Settings.TYPE = 1;
    // The graphs' cursors and the gauge somewhere in the middle.
    frmGraph->TrackBar1->setValue(120);
    const OpenVisible before = openVisible(*frame);
    ASSERT_EQ(frmData->SG1->RowCount(), 301);
    auto expectAsBefore = [&] {
        const OpenVisible after = openVisible(*frame);
        ASSERT_EQ(before.state.size(), after.state.size());
        for (qsizetype i = 0; i < before.state.size(); ++i)
            EXPECT_EQ(before.state[i].toStdString(), after.state[i].toStdString()) << "item " << i;
        ASSERT_EQ(before.pictures.size(), after.pictures.size());
        for (size_t i = 0; i < before.pictures.size(); ++i)
            EXPECT_TRUE(before.pictures[i] == after.pictures[i]) << "window " << i;
    };

    int cancels = 0;
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        for (QProgressDialog *p : frame->findChildren<QProgressDialog *>())
            if (p->labelText() == "Reading the data file..." && !p->wasCanceled()) {
                p->cancel();
                ++cancels;
            }
    });
    canceller.start(0);
    frame->OpenDataFile(program.path("big.DMM"));
    canceller.stop();
    ASSERT_EQ(cancels, 1);
    expectAsBefore();

    EXPECT_THROW(frame->OpenDataFile(program.path("bad.DMM")), AppError);
    expectAsBefore();

    // The same file without its bad end opens, with the settings it carries.
    frame->OpenDataFile(program.path("good.DMM"));
    EXPECT_EQ(frmData->SG1->RowCount(), 40001);
    EXPECT_EQ(frmGraph->Chart1->Count(), 40000);
    EXPECT_EQ(Settings.TYPE, 2);
    EXPECT_EQ(CurrentFileName, program.path("good.DMM"));
}
