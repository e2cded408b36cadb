#pragma once

#include "base/Sample.h"

#include <QObject>
#include <functional>

namespace Zentrix {

class TextGrid;

// The data sheet's row the operator looks at, moved by a Graph window's track bar. Whatever
// follows it (the Gauge windows) is handed the row as a judged sample marked as replayed.
class SheetCursor : public QObject
{
    Q_OBJECT

public:
    // sheet() gives the sheet the rows are read from, which may change from move to move.
    explicit SheetCursor(std::function<const TextGrid *()> sheet, QObject *parent = nullptr);

    // Row 1 holds the first sample.
    void Move(int row);
    int Row() const { return m_row; }

signals:
    void Moved(const Zentrix::TSample &s);

private:
    std::function<const TextGrid *()> m_sheet;
    int m_row = 0;
};

} // namespace Zentrix
