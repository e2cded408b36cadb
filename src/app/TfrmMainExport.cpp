// The frame's exports for analysis elsewhere: the data sheet as CSV, the active graph as a picture.
#include "views/Chart.h"
#include "views/ChartPicture.h"
#include "base/AppError.h"
#include "datafile/CsvExport.h"
#include "datafile/GridTextFile.h"
#include "datafile/Journal.h"
#include "settings/Global.h"
#include "ui/ModalDialog.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "meters/BenchCsv.h"
#include "views/TfrmGraph.h"
#include "app/TfrmMain.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QSaveFile>
#include <QFormLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressDialog>
#include <QSpinBox>

namespace Zentrix {

namespace {

// Runs of this many rows or more show their progress and can be cancelled.
constexpr int kProgressRows = 100000;

// Whether a data file holds the sheet's first rows only: saved while a run was going, it lacks the
// rows that came after. A file that cannot be read tells nothing.
bool FileIsEarlierPart(const QString &dataFile, const TextGrid &sheet, int rows)
{
    int count = 0;
    QStringList last;
    try {
        FileRows(dataFile)([&](const QStringList &cells) {
            last = cells;
            return ++count < rows;
        });
    } catch (const AppError &) {
        return false;
    }
    return count < rows && (count == 0 || last == sheet.Row(count));
}

} // namespace

bool TfrmMain::sheetIsRuns() const
{
    const QDateTime started = Core->StartedAt();
    const QFileInfo file(CurrentFileName);
    return CurrentFileName == QLatin1String("Untitled") ||
           (started.isValid() && file.exists() && file.lastModified() >= started &&
            FileIsEarlierPart(CurrentFileName, *frmData->SG1, frmData->SG1->RowCount() - 1));
}

QString TfrmMain::sheetSource() const { return sheetIsRuns() ? Core->JournalPath() : CurrentFileName; }

void TfrmMain::Export_Csv()
{
    CsvDialog1.Title = QStringLiteral("Export CSV");
    CsvDialog1.Filter = QStringLiteral("CSV files (*.csv)");
    CsvDialog1.DefaultExt = QStringLiteral("csv");
    CsvDialog1.OverwritePrompt = true;
    if (CsvDialog1.InitialDir.isEmpty())
        CsvDialog1.InitialDir = DocumentsDir();
    if (!CsvDialog1.Execute(this))
        return;
    // A bench as one table, from its files: the pair opened, or the run's journal.
    const QString benchData = QFileInfo::exists(BenchFilePath(CurrentFileName)) ? CurrentFileName
                              : Bench && CurrentFileName == QLatin1String("Untitled") ? Core->JournalPath()
                                                                                       : QString();
    if (!benchData.isEmpty() && QFileInfo::exists(BenchFilePath(benchData))) {
        ExportBenchCsv(benchData, CsvDialog1.FileName);
        writeFigures(benchData == CurrentFileName ? TRunWatch::CsvFigures(CsvDialog1.FileName) : Watch->SummaryJson());
        return;
    }
    const TextGrid &sheet = *frmData->SG1;
    const int n = sheet.RowCount() - 1;
    const RowSource rows = GridRows(sheet);
    // The dates: a journal's name or the run just made know its start; a saved file's age only hints,
    // and only at rows the file holds: a run that went on after Save File took its rows later.
    const bool runsRows = sheetIsRuns();
    const RunDating dating = DateRows(rows, CurrentFileName, runsRows ? Core->StartedAt() : QDateTime());
    std::unique_ptr<QProgressDialog> progress;
    if (n >= kProgressRows) {
        progress = makeProgress(QStringLiteral("Exporting the data sheet..."), QStringLiteral("Cancel"), n);
    }
    // Every digit of a meter whose lines cannot hold them, from the file's or the run's journal side.
    const QString source = runsRows ? Core->JournalPath() : CurrentFileName;
    const bool exported = ExportCsv(
        rows, dating, CsvDialog1.FileName,
        [&](qint64 done) {
            if (!progress)
                return true;
            progress->setValue(static_cast<int>(done));
            return !progress->wasCanceled();
        },
        source.isEmpty() ? QString() : RunFullPath(source));
    if (!exported)
        return;
    writeFigures(runsRows ? Watch->SummaryJson() : TRunWatch::CsvFigures(CsvDialog1.FileName));
}

void TfrmMain::writeFigures(const QByteArray &figures)
{
    // Beside the CSV: the run's own figures (every digit its meters gave), or a file's from its rows.
    const QFileInfo csv(CsvDialog1.FileName);
    QSaveFile f(csv.path() + '/' + csv.completeBaseName() + QStringLiteral(".stats.json"));
    WriteWhole(f, figures);
    if (!f.commit())
        throw AppError(QStringLiteral("Cannot create file %1").arg(f.fileName()));
}

void TfrmMain::Save_Picture()
{
    QMdiSubWindow *active = MdiArea->activeSubWindow();
    TfrmGraph *graph = active ? qobject_cast<TfrmGraph *>(active->widget()) : nullptr;
    if (!graph)
        graph = frmGraph;
    if (!graph) {
        QApplication::beep();
        MessageDlg1.setKind(TMessageDlg::Error);
        MessageDlg1.execute(QStringLiteral("Graph Not Selected !"));
        return;
    }
    // The size, the chart's own to begin with.
    QDialog size(this);
    size.setObjectName(QStringLiteral("dlgPicture"));
    size.setWindowTitle(QStringLiteral("Save Picture"));
    auto *form = new QFormLayout(&size);
    auto *eWidth = new QSpinBox(&size);
    auto *eHeight = new QSpinBox(&size);
    eWidth->setObjectName(QStringLiteral("eWidth"));
    eHeight->setObjectName(QStringLiteral("eHeight"));
    for (QSpinBox *e : {eWidth, eHeight}) {
        e->setRange(50, 10000);
        e->setSuffix(QStringLiteral(" px"));
    }
    eWidth->setValue(graph->Chart1->width());
    eHeight->setValue(graph->Chart1->height());
    form->addRow(QStringLiteral("Width"), eWidth);
    form->addRow(QStringLiteral("Height"), eHeight);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &size);
    connect(buttons, &QDialogButtonBox::accepted, &size, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &size, &QDialog::reject);
    form->addRow(buttons);
    if (ExecModal(size) != QDialog::Accepted)
        return;
    PictureDialog1.Title = QStringLiteral("Save Picture");
    PictureDialog1.Filter =
        QStringLiteral("PNG image (*.png);;SVG image (*.svg);;PDF document (*.pdf)");
    PictureDialog1.DefaultExt = QStringLiteral("png");
    PictureDialog1.OverwritePrompt = true;
    if (PictureDialog1.InitialDir.isEmpty())
        PictureDialog1.InitialDir = DocumentsDir();
    if (!PictureDialog1.Execute(this))
        return;
    SaveChartPicture(*graph->Chart1, PictureDialog1.FileName, QSize(eWidth->value(), eHeight->value()));
}

} // namespace Zentrix
