// The frame's two reports: the active graph, and the data sheet as a table.
#include "base/AppError.h"
#include "views/Chart.h"
#include "ui/Controls.h"
#include "reports/DataReport.h"
#include "settings/Global.h"
#include "reports/GraphReport.h"
#include "reports/ReportOutput.h"
#include "reports/ReportTexts.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "views/TfrmGraph.h"
#include "app/TfrmMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>

namespace Zentrix {

namespace {

// The moment of printing, in the system locale's short date and time format, taken afresh at each
// call.
QString printedAt() { return QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat); }

// Both reports share this heading: the trigger, capture and interval settings come from the global
// Settings, and the minimum and maximum of each of the four channels come from the summary grid
// SG3.
void fillSettingsTexts(ReportHeading &d)
{
    d.trigger = TriggerText(Settings.TRIGGER);
    d.delay = QString::number(Settings.DELAY);
    d.value = Settings.VALUE;
    d.capture = CaptureText(Settings.CAPTURE);
    d.high = Settings.HIGH;
    d.low = Settings.LOW;
    d.interval = IntervalText(Settings.INTERVAL);
    const SummaryTexts s = SummaryTextsOf(*frmData->SG3);
    for (int c = 0; c < 4; ++c) {
        d.min[c] = s.min[c];
        d.max[c] = s.max[c];
    }
    d.fileName = CurrentFileName;
    d.dateTime = printedAt();
}

} // namespace

void TfrmMain::Print_Graph()
{
    QMdiSubWindow *active = MdiArea->activeSubWindow();
    auto *graph = active ? qobject_cast<TfrmGraph *>(active->widget()) : nullptr;
    // With no graph window active, the operator hears a beep and sees an error, and no report is
    // made.
    if (!graph) {
        QApplication::beep();
        MessageDlg1.setKind(TMessageDlg::Error);
        MessageDlg1.execute(QStringLiteral("Graph Not Selected !"));
        return;
    }
    GraphReportData d;
    // The report chart takes the graph's vertical range, minimum first, as the chart does.
    const TChartAxis &left = graph->Chart1->LeftAxis(), &bottom = graph->Chart1->BottomAxis();
    d.vertical.SetMinimum(left.Minimum());
    d.vertical.SetMaximum(left.Maximum());
    d.vertical.Increment = left.Increment();
    d.vertical.LabelFormat = left.LabelFormat();
    d.horizontal.SetMaximum(bottom.Maximum());
    d.horizontal.SetMinimum(bottom.Minimum());
    // Only the points inside the visible horizontal range go into the report, so it shows what the
    // graph currently displays.
    d.points = graph->Chart1->PointsIn(bottom.Minimum(), bottom.Maximum());
    fillSettingsTexts(d);
    d.function = graph->FunctionText();
    d.range = RangeText(graph->Scale.RangeMax, graph->Scale.ValueFormat);
    d.unit = graph->UnitText();
    d.mainMeasurement = MainMeasurementText(graph->LastMainLine);
    d.channel = graph->ChannelName();
    PreviewAndPrint(this, QStringLiteral("Graph Print"), [&d](QPagedPaintDevice &device) { PaintGraphReport(device, d); });
}

void TfrmMain::Print_Datasheet()
{
    QDir().mkpath(CacheDir());
    const QString tableFile = CacheDir() + QStringLiteral("PRNTMP.DMM");
    // The table file from an earlier print is deleted first, so none of its records remain.
    if (QFile::exists(tableFile))
        QFile::remove(tableFile);
    // The table may still be open from a previous print, so it is closed before its schema and
    // file are changed.
    TmpData.Close();
    TmpData.SetSchemaFile(ShippedFile(QStringLiteral("ZENTRIX.SCH")));
    TmpData.SetDataFile(tableFile);
    TmpData.Open();
    const TextGrid &sheet = *frmData->SG1;
    // Row 0 is the heading, so a sheet with no data rows has RowCount 1 and writes no records.
    const int rows = sheet.RowCount() - 1;
    for (int r = 1; r <= rows; ++r) {
        TmpData.Append();
        const QStringList cells = sheet.Row(r);
        // Six fields per record; a short row gives empty texts for its missing cells.
        for (int c = 0; c < 6; ++c)
            TmpData.SetField(c, cells.value(c));
        TmpData.Post();
    }
    // However the report ends, the table is closed with its records written.
    struct CloseTable
    {
        TAsciiTable &t;
        ~CloseTable() { t.Close(); }
    } closeTable{TmpData};
    // The painter reads the records back through its own QFile, so they must be on disk before it
    // starts.
    TmpData.Flush();

    DataReportData d;
    fillSettingsTexts(d);
    d.mainMeasurement = MainMeasurementText(sheet.Cell(1, 1));
    const TAsciiTable &table = TmpData;
    PreviewAndPrint(this, QStringLiteral("Data Print"), [&](QPagedPaintDevice &device) {
        QFile in(tableFile);
        if (!in.open(QIODevice::ReadOnly))
            throw AppError(QStringLiteral("Error opening text file: %1").arg(tableFile));
        // A long sheet shows how far the pages have come.
        std::unique_ptr<QProgressDialog> progress;
        // This estimate assumes 40 rows per page: 1000 rows give 26 pages, which gets a progress
        // dialog, while 799 rows give 20 pages, which does not.
        const int pages = 1 + rows / 40;
        // A progress dialog needs a widget application, so it is made only when the running
        // instance is a QApplication.
        if (pages > 20 && qobject_cast<QApplication *>(QCoreApplication::instance())) {
            progress = std::make_unique<QProgressDialog>(QStringLiteral("Printing the data sheet..."), QString(), 0, pages, this);
            progress->setWindowModality(Qt::WindowModal);
            progress->setMinimumDuration(500);
        }
        PaintDataReport(
            device, d,
            [&](QStringList &record) {
                // Each call hands over one line of the table file, split in the table's own
                // format, and returns false at the end of the file.
                if (in.atEnd())
                    return false;
                record = table.Split(in.readLine());
                return true;
            },
            [&](int page) {
                // The page count is an estimate, so the value is capped at the dialog's maximum.
                if (progress)
                    progress->setValue(std::min(page, pages));
            });
    });
}

} // namespace Zentrix
