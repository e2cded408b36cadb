#pragma once

#include <QSize>
#include <QString>

namespace Zentrix {

class TChart;

// The chart as shown, with its axes and labels, as a picture of the given size in pixels: PNG, SVG or
// PDF by the file's extension (PNG for any other). Throws AppError when the file cannot be written.
void SaveChartPicture(TChart &chart, const QString &fileName, const QSize &size);

} // namespace Zentrix
