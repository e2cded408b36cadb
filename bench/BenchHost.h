#pragma once

#include "datafile/TextGrid.h"
#include "views/ViewHost.h"

// A Graph window's host for the benchmarks: a link that stays open, an empty data sheet.
struct BenchHost : Zentrix::ViewHost
{
    Zentrix::TextGrid sheet{6, 2, 1, 1};
    void ReplayRow(int, bool, bool, bool) override {}
    void SetAcquisition(bool) override {}
    bool LinkOpen() const override { return true; }
    const Zentrix::TextGrid *DataSheet() const override { return &sheet; }
};
