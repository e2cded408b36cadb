/*
 * Writes a chart to an image file, choosing the format by the file name's suffix. PDF and PNG go
 * through the plot's own save calls, and SVG is drawn by painting the plot into an SVG generator.
 * Any failure ends in one AppError that names the file.
 */
#include "views/ChartPicture.h"

#include "base/AppError.h"
#include "views/Chart.h"

#include <QFileInfo>
#include <QPainter>
#include <QSvgGenerator>
#include <qcustomplot.h>

namespace Zentrix {

void SaveChartPicture(TChart &chart, const QString &fileName, const QSize &size)
{
    QCustomPlot *plot = chart.Plot();
    // A picture is drawn without a replot: the line must hold the points in view now.
    chart.Decimate();
    // "Report.PDF" gives "pdf", so the suffix test ignores case; a name without a suffix gives an
    // empty string and is saved as PNG.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    bool ok = false;
    if (ext == QLatin1String("pdf")) {
        ok = plot->savePdf(fileName, size.width(), size.height(), QCP::epNoCosmetic, QStringLiteral("Zentrix"),
                           chart.parentWidget() ? chart.parentWidget()->windowTitle() : QString());
    } else if (ext == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setFileName(fileName);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QStringLiteral("Zentrix graph"));
        QCPPainter painter;
        ok = painter.begin(&svg);
        if (ok) {
            plot->toPainter(&painter, size.width(), size.height());
            ok = painter.end();
        }
        // A painter that ends without error is not taken as enough: an SVG file that stays empty
        // also counts as a failure.
        ok = ok && QFileInfo(fileName).size() > 0;
    } else {
        ok = plot->savePng(fileName, size.width(), size.height());
    }
    if (!ok)
        throw AppError(QStringLiteral("Cannot create file %1").arg(fileName));
}

} // namespace Zentrix
