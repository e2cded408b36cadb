#include "model/SheetCursor.h"

#include "model/DataSheetRules.h"
#include "settings/Global.h"

namespace Zentrix {

SheetCursor::SheetCursor(std::function<const TextGrid *()> sheet, QObject *parent)
    : QObject(parent), m_sheet(std::move(sheet))
{
}

void SheetCursor::Move(int row)
{
    const TextGrid *sheet = m_sheet ? m_sheet() : nullptr;
    if (!sheet)
        return;
    m_row = row;
    const ReplayedRow r = ReplayRowLines(*sheet, row);
    TSample s;
    s.Number = row - 1;
    s.Time = r.time;
    s.Main = r.main;
    s.Sub1 = r.sub1;
    s.Sub2 = r.sub2;
    s.Sub3 = r.sub3;
    s.Replayed = true;
    // A row read back is scaled by the meter chosen now: the files do not say where it came from.
    s.Counted = CountedDisplay;
    JudgeSample(s);
    emit Moved(s);
}

} // namespace Zentrix
