// The settings file as the program reads it at start-up and when a run starts.
#include "settings/Global.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Zentrix;

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "settings: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        fail("no temporary directory");
    AppPath = dir.path() + QLatin1Char('/');
    {
        QFile f(SettingsFileName());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fail("cannot write the settings file");
        f.write(reinterpret_cast<const char *>(data), static_cast<qint64>(size));
    }
    Settings = TSettings{};
    ReadWriteSettings(true);
    ReadWriteModels(true);
    GraphCount = 1;
    ReadWriteGraphPlace(true);

    const TSettings &s = Settings;
    // The numbers that later arithmetic relies on; list positions and counts stay as read.
    if (s.INTERVAL < 1 || s.INTERVAL > 3600 || s.PORT < 1 || s.PORT > 255 || s.GOFFSET < -19999
        || s.GOFFSET > 19999 || s.GMAX < -19999 || s.GMAX > 19999)
        fail("a setting read is out of range");
    if (s.VALUE.size() > 255 || s.HIGH.size() > 255 || s.LOW.size() > 255 || s.PROJECT.size() > 255)
        fail("a text setting is longer than 255 characters");
    for (const TMODEL &m : ModelTable)
        if (m.Name.size() > 127)
            fail("a model name is longer than 127 characters");

    // What starting a run does with them.
    volatile int periodMs = s.INTERVAL * 1000;
    (void)periodMs;
    const QString device = PortDevice(s.PORT);
    (void)device;
    (void)ModelName(s.MODEL);
    return 0;
}
