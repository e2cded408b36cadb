/*
 * Sends a report painter to an output. A test responder set through SetReportResponder takes the
 * report when present. Otherwise the report goes to a preview and then the default printer, or to
 * a PDF file chosen by the user when no printer exists. Every device gets A4 portrait with zero
 * margins, so the painter's own margin decides placement.
 */
#include "reports/ReportOutput.h"

#include "base/AppError.h"
#include "ui/FileDialogs.h"
#include "ui/Guarded.h"
#include "ui/MessageBox.h"
#include "ui/ModalDialog.h"

#include <QFile>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace Zentrix {

namespace {

// When set, PreviewAndPrint hands the report here and shows nothing.
std::function<void(const QString &, const ReportPainter &)> g_responder;

void a4(QPagedPaintDevice &d)
{
    // Zero margins: the report applies its own.
    d.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

} // namespace

QString NoPrinterText()
{
    return QStringLiteral(
        "No printer is set up on this machine.\rThe report can be saved as a PDF file instead.");
}

void SetReportResponder(std::function<void(const QString &, const ReportPainter &)> responder)
{
    g_responder = std::move(responder);
}

void RenderToPdf(const QString &fileName, const ReportPainter &paint)
{
    QPdfWriter pdf(fileName);
    pdf.setResolution(600);
    pdf.setTitle(QStringLiteral("Zentrix report"));
    a4(pdf);
    paint(pdf);
    // A file absent after painting is taken as the failure.
    if (!QFile::exists(fileName))
        throw AppError(QStringLiteral("Cannot create file %1").arg(fileName));
}

void PreviewAndPrint(QWidget *owner, const QString &title, const ReportPainter &paint)
{
    if (g_responder) {
        g_responder(title, paint);
        return;
    }
    {
        QPrinter screen(QPrinter::ScreenResolution);
        screen.setFullPage(true);
        a4(screen);
        QPrintPreviewDialog preview(&screen, owner);
        preview.setWindowTitle(title);
        // The preview asks for pages whenever it needs them, so paint may run several times.
        QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, Guarded([&](QPrinter *p) { paint(*p); }));
        // The dialog's result is not used: printing follows however it was closed.
        ExecModal(preview);
    }
    const QPrinterInfo current = QPrinterInfo::defaultPrinter();
    if (current.isNull()) {
        TMessageDlg::show(owner, TMessageDlg::Information, NoPrinterText());
        TFileDialog save(TFileDialog::Save);
        save.Title = QStringLiteral("Save the report as PDF");
        save.Filter = QStringLiteral("PDF files (*.pdf)");
        save.DefaultExt = QStringLiteral("pdf");
        save.OverwritePrompt = true;
        // Cancelling the save dialog writes nothing.
        if (save.Execute(owner))
            RenderToPdf(save.FileName, paint);
        return;
    }
    QPrinter printer(current, QPrinter::HighResolution);
    // Full page with zero margins, as in the preview, so print and preview place things alike.
    printer.setFullPage(true);
    a4(printer);
    paint(printer);
}

} // namespace Zentrix
