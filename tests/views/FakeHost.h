#pragma once

#include "datafile/TextGrid.h"
#include "model/SheetCursor.h"
#include "views/ViewHost.h"

#include <vector>

// The frame as the views see it: a data sheet, a link that is open or not, and a record of calls.
struct FakeHost : Zentrix::ViewHost
{
    Zentrix::TextGrid sheet{6, 2, 1, 1};
    bool linkOpen = false;
    // The rows the track bar moved the cursor to.
    std::vector<int> replayedRows;
    std::vector<bool> acquisitionCalls;
    Zentrix::SheetCursor cursor{[this] { return &sheet; }};

    FakeHost()
    {
        QObject::connect(&cursor, &Zentrix::SheetCursor::Moved,
                         [this](const Zentrix::TSample &s) { replayedRows.push_back(s.Number + 1); });
    }
    Zentrix::SheetCursor *Cursor() override { return &cursor; }
    void SetAcquisition(bool on) override { acquisitionCalls.push_back(on); }
    bool LinkOpen() const override { return linkOpen; }
    const Zentrix::TextGrid *DataSheet() const override { return &sheet; }
};
