/*
 * Turns settings numbers, a data line and a result grid into the texts the report heading prints.
 */
#include "reports/ReportTexts.h"
#include "base/ReadingLine.h"

#include "model/ChannelScale.h"
#include "base/LocaleFormat.h"
#include "datafile/TextGrid.h"
#include "base/ValueRules.h"

namespace Zentrix {

QString TriggerText(int trigger)
{
    static const char *texts[] = {"Trigger Off", "Rising Edge", "Falling Edge"};
    // An index outside 0..2 prints the caption word instead of reading past the table.
    return trigger >= 0 && trigger <= 2 ? QString::fromLatin1(texts[trigger]) : QStringLiteral("TRIGGER");
}

QString CaptureText(int capture)
{
    static const char *texts[] = {"No Condition", "Data >= High Limit", "Data <= Low Limit", "Low <= Data <= High"};
    return capture >= 0 && capture <= 3 ? QString::fromLatin1(texts[capture]) : QStringLiteral("CAPTURE");
}

QString IntervalText(int interval) { return QString::number(interval) + QStringLiteral(" Sec"); }

QString MainMeasurementText(const QString &mainLine)
{
    // The code and the unit of the main line, three spaces apart, with the unit passed through
    // TrimControls.
    return CodeOf(mainLine).toString() + QStringLiteral("   ") + TrimControls(UnitOf(mainLine)).toString();
}

SummaryTexts SummaryTextsOf(const TextGrid &g)
{
    SummaryTexts t;
    for (int c = 1; c <= 4; ++c) {
        // Grid line c (1..4) fills channel c-1: cells 1 and 2 make the minimum, cells 3 and 4 the
        // maximum, each pair joined by two spaces.
        t.min[c - 1] = g.Cell(c, 1) + QStringLiteral("  ") + g.Cell(c, 2);
        t.max[c - 1] = g.Cell(c, 3) + QStringLiteral("  ") + g.Cell(c, 4);
    }
    return t;
}

QString RangeText(double rangeMax, const QString &valueFormat)
{
    // Without a format, up to 15 significant digits with the locale's separator; e.g. 6.5 prints
    // as 6,5 where the separator is a comma.
    if (valueFormat.isEmpty())
        return QString::number(rangeMax, 'g', 15).replace(QChar('.'), DecimalSeparator());
    return FormatValue(rangeMax, valueFormat);
}

} // namespace Zentrix
