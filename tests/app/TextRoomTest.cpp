// Every text of every window fits its room with the fonts in use, at the sizes the windows
// are given by default and in the demo layout.
#include "TextRoom.h"
#include "ui/Controls.h"
#include "ui/GridView.h"
#include "ui/MessageBox.h"
#include "reports/ReportOutput.h"
#include "TestDir.h"
#include "datafile/TextGrid.h"
#include "dialogs/TfrmConfig.h"
#include "dialogs/TfrmDriver.h"
#include "dialogs/TfrmPorts.h"
#include "datasheet/TfrmData.h"
#include "views/TfrmDebug.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"
#include "app/TfrmMain.h"

#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

std::string report(const std::vector<TextRoom::Cut> &cuts)
{
    return TextRoom::Texts(cuts).join(QChar('\n')).toStdString();
}

// With ZENTRIX_SHOTS_DIR set, each window checked is also saved as a picture to look at.
void shot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("ZENTRIX_SHOTS_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + '/' + name + ".png");
}

// Model names of the length meters really have, and the demo's.
const QByteArray kModels = "[MODEL]\nNAME1=1Orbis BM-55 Bench\nNAME2=1Orbis BM-56 Bench True-RMS\n"
                           "NAME3=2Kestrel HM-12 Handheld\nNAME4=2Kestrel HM-14 Handheld\n";

class TextRoomTest : public ::testing::Test
{
protected:
    TestProgramDir program;
    std::unique_ptr<TfrmMain> frame;

    void start(const QByteArray &ini = kModels)
    {
        program.writeIni(ini);
        frame = std::make_unique<TfrmMain>();
        frame->CreateChildWindows();
        frame->show();
    }
    void TearDown() override { frame.reset(); }

    // The value panel with the readings of the widest kinds shown in turn.
    static void expectReadingsFit(TfrmGraph *g, int width)
    {
        for (const char *reading :
             {"-0.5000", "1.267", "-8888.8", "+0.0000", " 1.2670", "-19.999", " ERROR "}) {
            g->pnlData->setText(QString::fromLatin1(reading));
            std::vector<TextRoom::Cut> cuts;
            TextRoom::checkPanel(g->pnlData, cuts);
            EXPECT_TRUE(cuts.empty()) << "width " << width << ": " << report(cuts);
        }
    }
};

TEST_F(TextRoomTest, FrameAtItsSize)
{
    start();
    frame->stComm->setText(QStringLiteral("COM6-9600-N-7-2"));
    const auto cuts = TextRoom::Check(frame.get());
    shot(frame.get(), "frame-default");
    EXPECT_TRUE(cuts.empty()) << report(cuts);
}

TEST_F(TextRoomTest, GraphAtTheDefaultDesignAndDemoSizes)
{
    start();
    TfrmGraph *g = frmGraph;
    g->pnlFunc->setText(QStringLiteral("P/Hour"));
    g->pnlUnit->setText(QStringLiteral("mV"));
    // The min/max labels hold value fields of a reading.
    g->lblMax->setText(QStringLiteral("-0.5000"));
    g->lblMin->setText(QStringLiteral("-8888.8"));
    g->eYhigh->SetValue(-19999);
    g->eYLow->SetValue(-19999);
    for (const QSize size : {QSize(540, 400), QSize(570, 400), QSize(455, 445), QSize(455, 460)}) {
        g->subWindow()->resize(size);
        g->pnlData->setText(QStringLiteral("-0.5000"));
        const auto cuts = TextRoom::Check(g);
        shot(g->subWindow(), QStringLiteral("graph-%1x%2").arg(size.width()).arg(size.height()));
        EXPECT_TRUE(cuts.empty()) << size.width() << "x" << size.height() << ":\n" << report(cuts);
        // The number fields show their widest value whole beside their spin buttons.
        for (TNumEdit *e : {g->eYhigh, g->eYLow}) {
            const QFontMetrics fm(e->font());
            const int room = e->width() - 2 * e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
            EXPECT_LE(fm.horizontalAdvance(e->text()), room)
                << size.width() << ": " << e->text().toStdString();
        }
    }
}

TEST_F(TextRoomTest, GraphReadingShowsWholeAtEveryWidthTheWindowAllows)
{
    start();
    TfrmGraph *g = frmGraph;
    QMdiSubWindow *sub = g->subWindow();
    g->lblMax->setText(QStringLiteral("-8888.8"));
    g->lblMin->setText(QStringLiteral("-8888.8"));
    const int narrowest = sub->minimumSizeHint().width();
    // The demo's width is one the window allows.
    EXPECT_LE(narrowest, 455);
    QList<int> widths = {455, 540, 570};
    for (int width = narrowest; width <= 900; width += 13)
        widths << width;
    for (int width : widths) {
        sub->resize(width, 400);
        g->layout()->invalidate();
        QApplication::processEvents();
        expectReadingsFit(g, sub->width());
        if (width == narrowest)
            shot(sub, QStringLiteral("graph-narrowest-%1").arg(width));
    }
}

TEST_F(TextRoomTest, GaugeAtItsSize)
{
    start();
    frmGauge->lblData->setText(QStringLiteral("-8888.8"));
    const auto cuts = TextRoom::Check(frmGauge);
    shot(frmGauge->subWindow(), "gauge-320x260");
    EXPECT_TRUE(cuts.empty()) << report(cuts);
}

TEST_F(TextRoomTest, DataSheetAtTheDefaultAndDemoWidths)
{
    start();
    for (const QSize size : {QSize(480, 200), QSize(320, 200)}) {
        frmData->subWindow()->resize(size);
        const auto cuts = TextRoom::Check(frmData);
        shot(frmData->subWindow(), QStringLiteral("datasheet-%1").arg(size.width()));
        EXPECT_TRUE(cuts.empty()) << size.width() << ":\n" << report(cuts);
    }
}

// The fixed NO column stays at the left edge however far the sheet scrolls sideways.
TEST_F(TextRoomTest, DataSheetKeepsTheNumberColumnInView)
{
    start();
    frmData->subWindow()->resize(320, 200);
    frmData->AddRow(QStringLiteral("0"), QStringLiteral("DC 1.2345  V"), QString(), QString(), QString(),
                    QString());
    QApplication::processEvents();
    QScrollBar *bar = frmData->SG1View->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    shot(frmData->subWindow(), "datasheet-320-scrolled");
    // What the operator sees at the sheet's left edge, just under the headings.
    GridView *view = frmData->SG1View;
    const QPoint edge = view->viewport()->mapFrom(view, QPoint(view->frameWidth() + 5, 30));
    const QModelIndex there = view->indexAt(edge);
    EXPECT_EQ(there.column(), 0) << "at " << edge.x() << "," << edge.y() << ", scrolled " << bar->value();
    EXPECT_EQ(there.data().toString(), "0");
    // Its heading stays above it.
    QWidget *heading = view->childAt(QPoint(view->frameWidth() + 5, view->frameWidth() + 5));
    auto *header = qobject_cast<QHeaderView *>(heading ? heading->parentWidget() : nullptr);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->logicalIndexAt(header->mapFrom(view, QPoint(view->frameWidth() + 5, 5))), 0);
}

// The checks find what an operator could not read in a grid view: a heading wider than its column,
// a heading the edge of the view cuts through, and a column no scroll bar brings into view.
TEST_F(TextRoomTest, FindsCutHeadingsAndColumnsOutOfReachInAGrid)
{
    struct Case
    {
        const char *name;
        int width;         // of the view
        int headingColumn; // of the heading "A HEADING TOO WIDE"
        bool scrollBar;    // sideways
        QStringList cuts;  // texts reported
    };
    const Case cases[] = {
        {"fits", 400, -1, true, {}},
        {"cut heading", 400, 2, true, {"A HEADING TOO WIDE"}},
        {"cut fixed heading", 400, 0, true, {"A HEADING TOO WIDE"}}, // the pinned one too
        {"no scroll bar, narrow", 130, -1, false, {"C3"}},
        {"scroll bar, narrow", 130, -1, true, {}},
        // The view ends in the middle of C2's heading.
        {"heading cut by the edge", 150, -1, true, {"C2"}},
    };
    for (const Case &c : cases) {
        QWidget window;
        TextGrid grid(4, 3, 1, 1);
        grid.SetRow(0, {"C0", "C1", "C2", "C3"});
        if (c.headingColumn >= 0)
            grid.SetCell(c.headingColumn, 0, QStringLiteral("A HEADING TOO WIDE"));
        for (int col = 0; col < 4; ++col)
            grid.SetColWidth(col, 60);
        auto *view = new GridView(&grid, &window);
        view->setHorizontalScrollBarPolicy(c.scrollBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        view->resize(c.width, 120);
        window.resize(c.width, 120);
        window.show();
        QStringList found;
        for (const TextRoom::Cut &cut : TextRoom::Check(&window))
            found << cut.text;
        found.removeDuplicates();
        EXPECT_EQ(found, c.cuts) << c.name << ":\n" << found.join('\n').toStdString();
    }
}

// The demo's settings file places the windows inside the frame so that every caption shows,
// and every text of them fits.
TEST_F(TextRoomTest, DemoLayout)
{
    QFile demo(qEnvironmentVariable("ZENTRIX_SOURCE_DIR") + "/data/ZENTRIX.INI.demo");
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    start(demo.readAll().replace("@METER@", "/dev/null"));
    QApplication::processEvents();
    EXPECT_EQ(TextRoom::CoveredCaptions(frame->MdiArea).join(", ").toStdString(), "");
    const QRect area = frame->MdiArea->viewport()->rect();
    for (QMdiSubWindow *sub : frame->MdiArea->subWindowList())
        EXPECT_TRUE(area.contains(sub->geometry()))
            << sub->windowTitle().toStdString() << " at " << sub->x() << "," << sub->y() << " "
            << sub->width() << "x" << sub->height() << " in " << area.width() << "x" << area.height();
    const auto cuts = TextRoom::Check(frame.get());
    shot(frame.get(), "frame-demo");
    EXPECT_TRUE(cuts.empty()) << report(cuts);
    // The Configuration dialog over it, with the demo's model chosen.
    TfrmConfig dlg(frame.get());
    dlg.show();
    EXPECT_EQ(dlg.cbModel->currentText(), "Orbis BM-55 Bench");
    const auto dialogCuts = TextRoom::Check(&dlg);
    shot(&dlg, "config-demo");
    EXPECT_TRUE(dialogCuts.empty()) << report(dialogCuts);
}

TEST_F(TextRoomTest, ConfigurationDialog)
{
    // The demo's port is a pseudo-terminal link deep in the build folder.
    start(kModels +
          "[ZENTRIX]\nMODEL=2\nCAPTURE=3\n[PORTS]\nCOM1=/home/operator/src/zentrix/build/demo/meter\n");
    TfrmConfig dlg(frame.get());
    dlg.show();
    const auto cuts = TextRoom::Check(&dlg);
    shot(&dlg, "config");
    // The port line does not widen the dialog.
    EXPECT_EQ(dlg.width(), 217);
    dlg.cbModel->showPopup();
    shot(dlg.cbModel->view()->window(), "config-model-list");
    dlg.cbModel->hidePopup();
    EXPECT_TRUE(cuts.empty()) << report(cuts);
}

// The panels of a wait for the meter, with the widest clock and count they show, beside the
// widest port text.
TEST_F(TextRoomTest, FrameWhileWaitingForTheMeter)
{
    start();
    frame->stComm->setText(QStringLiteral("COM6-9600-N-7-2"));
    frame->stWait->setText(QStringLiteral("Meter silent since 23:59:59, waiting 99:59:59"));
    frame->stWait->show();
    frame->stOutages->setText(QStringLiteral("9999 outages"));
    frame->stOutages->show();
    const auto cuts = TextRoom::Check(frame.get());
    shot(frame.get(), "frame-waiting");
    EXPECT_TRUE(cuts.empty()) << report(cuts);
}

TEST_F(TextRoomTest, SerialPortsDialog)
{
    start(kModels + "[PORTS]\nCOM1=/home/operator/src/zentrix/build/demo/meter\n");
    TfrmPorts dlg(frame.get(), 1);
    dlg.show();
    const auto cuts = TextRoom::Check(&dlg);
    shot(&dlg, "ports");
    EXPECT_TRUE(cuts.empty()) << report(cuts);
}

TEST_F(TextRoomTest, MeterDriverDialogAndTheDriverInTheStatusBar)
{
    start(kModels + "[METER]\nDRIVER=uni-t-ut61e-ser\nCONN=/dev/serial/by-id/usb-WCH_UT61E-if00\nSERIALCOMM=19200/7o1\n");
    TfrmDriver dlg(frame.get());
    dlg.show();
    const auto cuts = TextRoom::Check(&dlg);
    shot(&dlg, "meter-driver");
    EXPECT_TRUE(cuts.empty()) << report(cuts);
    frame->DisplayStatus();
    EXPECT_EQ(frame->stComm->text(), "uni-t-ut61e-ser /dev/serial/by-id/usb-WCH_UT61E-if00 19200/7o1");
    const auto frameCuts = TextRoom::Check(frame.get());
    shot(frame.get(), "frame-driver");
    EXPECT_TRUE(frameCuts.empty()) << report(frameCuts);
}

TEST_F(TextRoomTest, TraceWindow)
{
    start();
    auto *trace = new TfrmDebug(frame.get());
    trace->show();
    const auto cuts = TextRoom::Check(trace);
    shot(trace, "trace");
    EXPECT_TRUE(cuts.empty()) << report(cuts);
    delete trace;
}

TEST_F(TextRoomTest, MessageBoxBreaksOnlyBetweenItsLines)
{
    start();
    const QString texts[] = {NoPrinterText(), QStringLiteral("Check Your System (Unit or COM6)"),
                             QStringLiteral("Samples completed(10000)"), TfrmGraph::RangeWarningText()};
    for (const QString &text : texts) {
        std::unique_ptr<QDialog> box(TMessageDlg::build(frame.get(), TMessageDlg::Information, text));
        box->show();
        const auto cuts = TextRoom::Check(box.get());
        shot(box.get(), QStringLiteral("message-%1").arg(&text - texts));
        EXPECT_TRUE(cuts.empty()) << report(cuts);
    }
}

} // namespace
