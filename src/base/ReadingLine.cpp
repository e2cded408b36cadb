/*
 * Gives the trimmed function, value and unit texts of a reading line, and judges the value field
 * of each of a sample's four lines.
 */
#include "base/ReadingLine.h"

#include "base/Sample.h"
#include "base/ValueRules.h"

namespace Zentrix {

QString LineFunction(const QString &line) { return TrimControls(CodeOf(line)).toString(); }
QString LineValue(const QString &line) { return TrimControls(FieldOf(line)).toString(); }
QString LineUnit(const QString &line) { return TrimControls(UnitOf(line)).toString(); }

void JudgeSample(TSample &s)
{
    for (int c = 0; c < 4; ++c)
        JudgeValue(FieldOf(s.Line(c)), s.Values[static_cast<size_t>(c)]);
}

} // namespace Zentrix
