// A data file pair someone sent: the .DMM and .CFG texts, split at the first NUL byte (grid text
// never holds one), read as the Data Sheet window reads them, then saved again.
#include "base/AppError.h"
#include "model/DataSheetRules.h"
#include "settings/Global.h"
#include "datafile/GridTextFile.h"
#include "datafile/TextGrid.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Zentrix;

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "datafile: %s\n", what);
    std::abort();
}

// What a save writes must read back as the same grid.
void checkRoundTrip(const TextGrid &grid)
{
    TextGrid back(grid.ColCount(), grid.RowCount(), 0, 0);
    ParseGridText(back, GridText(grid));
    if (back.RowCount() != grid.RowCount() || back.ColCount() != grid.ColCount())
        fail("a saved grid reads back in another shape");
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            if (back.Cell(c, r) != grid.Cell(c, r))
                fail("a saved cell reads back as another text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype nul = input.indexOf('\0');
    const QByteArray dmm = nul >= 0 ? input.left(nul) : input;
    const QByteArray cfg = nul >= 0 ? input.mid(nul + 1) : QByteArray("CFG1,1,1,0,100,100,\r\n");

    // Shaped as the window's grids before a load.
    TextGrid sheet(6, 2, 1, 1);
    sheet.SetRow(0, {"NO", "MAIN", "SUB1", "SUB2", "SUB3", "TIME"});
    TextGrid config(6, 4, 0, 0);
    const TSettings before;
    FillConfigGrid(config, before);
    TSettings s = before;
    try {
        LoadGridBytes(sheet, dmm, QStringLiteral("f.DMM"), kDataFileLimits);
        LoadGridBytes(config, cfg, QStringLiteral("f.CFG"), kCompanionLimits);
        ApplyConfigGrid(config, s);
    } catch (const AppError &) {
        // Refused or not a valid integer: the error the operator sees.
    }
    if (sheet.ColCount() > kDataFileLimits.columns || config.ColCount() > 6 || config.RowCount() > 4)
        fail("a grid grew beyond the shape of a data file");

    // Numbers that later arithmetic relies on.
    if (s.INTERVAL < 1 || s.INTERVAL > 3600 || s.PORT < 1 || s.PORT > 255 || s.GOFFSET < -19999
        || s.GOFFSET > 19999 || s.GMAX < -19999 || s.GMAX > 19999)
        fail("a setting from the companion is out of range");
    // The settings the next save writes read back as themselves: list positions and counts as read.
    {
        TextGrid again(6, 4, 0, 0);
        FillConfigGrid(again, s);
        TSettings back;
        ApplyConfigGrid(again, back);
        if (back.MODEL != s.MODEL || back.COUNT != s.COUNT || back.MAINCHANNEL != s.MAINCHANNEL
            || back.CHANNEL != s.CHANNEL || back.TRIGGER != s.TRIGGER || back.DELAY != s.DELAY
            || back.CAPTURE != s.CAPTURE || back.TYPE != s.TYPE || back.INTERVAL != s.INTERVAL || back.PORT != s.PORT)
            fail("the companion's settings save as other numbers");
    }
    volatile int periodMs = s.INTERVAL * 1000;
    (void)periodMs;

    // The next save: never much larger than what was opened.
    const qsizetype saved = GridText(sheet).size() + GridText(config).size();
    if (saved > 16 * (static_cast<qsizetype>(size) + 256))
        fail("a small pair saves as a large one");
    checkRoundTrip(sheet);
    checkRoundTrip(config);
    return 0;
}
