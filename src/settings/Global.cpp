#include "settings/Global.h"

#include "settings/IniFile.h"
#include "settings/Sections.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <unistd.h>
#include <QFileInfo>
#include <algorithm>
#include <variant>

namespace Zentrix {

QString AppPath;
TSettings Settings;
std::array<TMODEL, kModelCount> ModelTable;
int GraphCount = 0;
QRect GraphRect;
namespace {
int g_sampleCounter = 0;
} // namespace
const int &SampleCounter = g_sampleCounter;

void ResetSampleCounter() { g_sampleCounter = 0; }
void AdvanceSampleCounter() { g_sampleCounter += 1; }
void RestoreSampleCounter(int count) { g_sampleCounter = count; }
bool CountedDisplay = true;
QString CurrentFileName = QStringLiteral("Untitled");

namespace {
QString g_testAppPath;
// Decided once by InitPaths: the user's folders, or empty for beside the program.
QString g_configDir, g_dataDir, g_cacheDir;
bool g_userFoldersForTests = false;

QString withSeparator(QString dir)
{
    if (!dir.endsWith(QChar('/')))
        dir += QChar('/');
    return dir;
}

QString userDir(QStandardPaths::StandardLocation where)
{
    return withSeparator(QStandardPaths::writableLocation(where)) + QStringLiteral("zentrix/");
}
} // namespace

namespace {

const QString kSection = QStringLiteral("ZENTRIX");

using Field = std::variant<QString TSettings::*, int TSettings::*, bool TSettings::*>;

struct SettingsKey
{
    const char *name;
    Field field;
};

// The keys of section ZENTRIX in the order they are read and written; the defaults
// are those of a default-constructed TSettings.
const SettingsKey kSettingsKeys[] = {
    {"PROJECT", &TSettings::PROJECT},   {"MODEL", &TSettings::MODEL},
    {"TYPE", &TSettings::TYPE},         {"PORT", &TSettings::PORT},
    {"GOFFSET", &TSettings::GOFFSET},   {"GMAX", &TSettings::GMAX},
    {"COUNT", &TSettings::COUNT},       {"INTERVAL", &TSettings::INTERVAL},
    {"CHANNEL", &TSettings::CHANNEL},   {"MAINCHANNEL", &TSettings::MAINCHANNEL},
    {"TRIGGER", &TSettings::TRIGGER},   {"DELAY", &TSettings::DELAY},
    {"VALUE", &TSettings::VALUE},       {"CAPTURE", &TSettings::CAPTURE},
    {"HIGH", &TSettings::HIGH},         {"LOW", &TSettings::LOW},
    {"ACQUIRE", &TSettings::ACQUIRE},   {"DATA", &TSettings::DATA},
    {"GAUGE", &TSettings::GAUGE},       {"DEBUG", &TSettings::DEBUG},
    {"COUNTREP", &TSettings::COUNTREP},
};

struct Range
{
    int TSettings::*field;
    int low, high;
};

// Where a number read from a file must lie before the program can use it: PORT in the COM numbers
// a system can have (section PORTS may map any of them, not only the six listed; PORT - 1 names
// the device), INTERVAL in the dialog's limits (its milliseconds must fit), GOFFSET and GMAX in
// the graph window's range fields. The numbers behind a list (MODEL, CHANNEL, MAINCHANNEL,
// TRIGGER, CAPTURE) and the counts COUNT, DELAY and TYPE stay as read: every use takes any value,
// a list left with no selection, and Ok keeps them.
const Range kRanges[] = {
    {&TSettings::PORT, 1, 255},
    {&TSettings::INTERVAL, 1, 3600},
    {&TSettings::GOFFSET, -19999, 19999},
    {&TSettings::GMAX, -19999, 19999},
};

QString graphKey() { return QStringLiteral("GRAPH%1").arg(GraphCount); }

} // namespace

void ResetGlobals()
{
    AppPath.clear();
    Settings = TSettings{};
    ModelTable = {};
    GraphCount = 0;
    GraphRect = QRect();
    g_sampleCounter = 0;
    CountedDisplay = true;
    CurrentFileName = QStringLiteral("Untitled");
    g_configDir.clear();
    g_dataDir.clear();
    g_cacheDir.clear();
}

QString Cut255(const QString &s) { return s.left(255); }

void HoldSettingsInRange(TSettings &s)
{
    for (const Range &r : kRanges)
        s.*r.field = std::clamp(s.*r.field, r.low, r.high);
}


bool PortablePaths() { return g_configDir.isEmpty(); }

QString SettingsDir() { return PortablePaths() ? AppPath : g_configDir; }

QString SettingsFileName() { return SettingsDir() + QStringLiteral("ZENTRIX.INI"); }

QString RunsDir()
{
    if (!PortablePaths())
        return g_dataDir + QStringLiteral("runs/");
    return withSeparator(QFileInfo(SettingsFileName()).absolutePath()) + QStringLiteral("runs/");
}

QString CacheDir() { return PortablePaths() ? AppPath : g_cacheDir; }

QString DocumentsDir() { return PortablePaths() ? AppPath : withSeparator(QDir::homePath()); }

QString ShippedFile(const QString &name)
{
    const QString beside = AppPath + name;
    if (QFileInfo::exists(beside))
        return beside;
    const bool doc = name == QLatin1String("README.md");
    const QString installed = QDir::cleanPath(AppPath + (doc ? QStringLiteral("../share/doc/zentrix/")
                                                             : QStringLiteral("../share/zentrix/")) + name);
    if (QFileInfo::exists(installed))
        return installed;
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                 (doc ? QStringLiteral("doc/zentrix/") : QStringLiteral("zentrix/")) + name);
    return found.isEmpty() ? beside : found;
}

void SetAppPathForTests(const QString &dirWithSeparator) { g_testAppPath = dirWithSeparator; }

void UseUserFoldersForTests(bool on) { g_userFoldersForTests = on; }

void InitPaths()
{
    g_configDir.clear();
    g_dataDir.clear();
    g_cacheDir.clear();
    if (!g_testAppPath.isEmpty()) {
        AppPath = Cut255(g_testAppPath);
        if (!g_userFoldersForTests)
            return;
    } else {
        QString dir = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
        if (!dir.endsWith(QDir::separator()))
            dir += QDir::separator();
        AppPath = Cut255(dir);
    }
    // An installed program cannot write its own folder: the user's folders take its files.
    if (g_userFoldersForTests || ::access(QFile::encodeName(AppPath).constData(), W_OK) != 0) {
        g_configDir = userDir(QStandardPaths::GenericConfigLocation);
        g_dataDir = userDir(QStandardPaths::GenericDataLocation);
        g_cacheDir = userDir(QStandardPaths::GenericCacheLocation);
    }
}

void ReadWriteSettings(bool load)
{
    IniFile ini(SettingsFileName());
    const TSettings defaults;
    for (const SettingsKey &k : kSettingsKeys) {
        const QString key = QString::fromLatin1(k.name);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(Settings.*member)>;
                if constexpr (std::is_same_v<T, QString>) {
                    if (load)
                        Settings.*member = Cut255(ini.readString(kSection, key, defaults.*member));
                    else
                        ini.writeString(kSection, key,
                                        member == &TSettings::PROJECT ? kProjectTag : Settings.*member);
                } else if constexpr (std::is_same_v<T, int>) {
                    if (load)
                        Settings.*member = ini.readInteger(kSection, key, defaults.*member);
                    else
                        ini.writeInteger(kSection, key, Settings.*member);
                } else {
                    if (load)
                        Settings.*member = ini.readBool(kSection, key, defaults.*member);
                    else
                        ini.writeBool(kSection, key, Settings.*member);
                }
            },
            k.field);
    }
    // The file keeps what it holds; the program works with what it can use.
    if (load)
        HoldSettingsInRange(Settings);
}

void ReadWriteModels(bool load)
{
    // The program only ever reads the model names.
    if (!load)
        return;
    IniFile ini(SettingsFileName());
    for (int i = 1; i <= kModelCount; ++i) {
        const QString text = ini.readString(QStringLiteral("MODEL"), QStringLiteral("NAME%1").arg(i),
                                            QStringLiteral("0"));
        TMODEL &m = ModelTable[static_cast<size_t>(i - 1)];
        m.Number = static_cast<std::uint8_t>(i);
        const QChar first = text.isEmpty() ? QChar() : text.at(0);
        // A value without a leading digit is not in use; its text is kept as the name.
        if (first >= QChar('0') && first <= QChar('9')) {
            m.Type = static_cast<std::int8_t>(first.unicode() - '0');
            m.Name = text.mid(1, 127);
        } else {
            m.Type = 0;
            m.Name = text.left(127);
        }
    }
}

void ReadWriteGraphPlace(bool load, int left, int top, int width, int height)
{
    IniFile ini(SettingsFileName());
    if (load) {
        // Anything after a fourth comma is ignored; a number with a '+' makes it the default place.
        const std::optional<TPlaceText> p =
            ParsePlaceText(ini.readString(QStringLiteral("FORM"), graphKey(), kDefaultGraphPlace));
        GraphRect = p && !p->PlusSign ? p->Place : ParsePlaceText(kDefaultGraphPlace)->Place;
    } else {
        ini.writeString(QStringLiteral("FORM"), graphKey(),
                        QStringLiteral("%1,%2,%3,%4").arg(left).arg(top).arg(width).arg(height));
    }
}

const TMODEL *ModelEntry(int position)
{
    if (position < 1 || position > kModelCount)
        return nullptr;
    return &ModelTable[static_cast<size_t>(position - 1)];
}

QString ModelName(int position)
{
    const TMODEL *m = ModelEntry(position);
    return m ? m->Name : QString();
}

QString PortDevice(int port)
{
    const QString fallback =
#ifdef Q_OS_WIN
        QStringLiteral("COM%1").arg(port);
#else
        QStringLiteral("/dev/ttyS%1").arg(static_cast<qint64>(port) - 1);
#endif
    const QString mapped = ReadMappedPort(port);
    return mapped.isEmpty() ? fallback : mapped;
}

void WritePortDevice(int port, const QString &device)
{
    IniFile ini(SettingsFileName());
    ini.writeString(QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(port), device);
}

} // namespace Zentrix
