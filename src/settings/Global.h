#pragma once

#include <QRect>
#include <QString>
#include <array>
#include <cstdint>

namespace Zentrix {

// One field per key of section ZENTRIX, named by its key.
struct TSettings
{
    QString PROJECT = QStringLiteral("Zentrix Ver 2.0");
    int MODEL = 1;
    int TYPE = 1;
    int PORT = 1;
    int GOFFSET = 0;
    int GMAX = 100;
    int COUNT = 100;
    int INTERVAL = 2;
    int CHANNEL = 0;
    int MAINCHANNEL = 0;
    int TRIGGER = 0;
    int DELAY = 1;
    QString VALUE = QStringLiteral("0.0000");
    int CAPTURE = 0;
    QString HIGH = QStringLiteral("0.0000");
    QString LOW = QStringLiteral("0.0000");
    bool ACQUIRE = false;
    bool DATA = false;
    bool GAUGE = false;
    bool DEBUG = false;
    bool COUNTREP = false;
};

struct TMODEL
{
    std::uint8_t Number = 0;
    QString Name;
    std::int8_t Type = 0;
};

constexpr int kModelCount = 9;
constexpr int kPortCount = 6;
inline const QString kProjectTag = QStringLiteral("Zentrix Ver 2.0");
inline const QString kDefaultGraphPlace = QStringLiteral("0,0,540,400");

// Process-wide values.
extern QString AppPath;
extern TSettings Settings;
extern std::array<TMODEL, kModelCount> ModelTable;
extern int GraphCount;
extern QRect GraphRect;
// The number of the next sample, and the x of the next graph point. Read anywhere; written only
// through the three below: a clear, the next sample of the run or of a replay, and a count put
// back (a replay that is not committed; tests).
extern const int &SampleCounter;
void ResetSampleCounter();
void AdvanceSampleCounter();
void RestoreSampleCounter(int count);
extern QString CurrentFileName;
// Whether the readings come from a meter of the model table, whose display counts (TYPE) give the
// graphs' and gauges' scale; a libsigrok device shows other digits and is scaled by its readings.
extern bool CountedDisplay;

// Back to the state before start-up; for tests.
void ResetGlobals();

// Where the program keeps its files. Beside the program while its folder can be written (a build
// folder, an unpacked copy); otherwise in the user's folders: settings in ~/.config/zentrix, runs in
// ~/.local/share/zentrix/runs, the report's table in ~/.cache/zentrix. Each ends with a separator.
QString SettingsDir();
// SettingsDir() followed by "ZENTRIX.INI".
QString SettingsFileName();
// The folder of the run journal.
QString RunsDir();
// The folder for files made for one use (the data report's table).
QString CacheDir();
// Where the file dialogs start: beside a portable program, else the user's home.
QString DocumentsDir();
// A file the program ships (ZENTRIX.SCH, README.md): beside the program, else in the installed
// share/zentrix (share/doc/zentrix for the readme) or the system's data folders. The path beside the
// program when none is found, so that errors name it.
QString ShippedFile(const QString &name);
// Whether the program keeps its files beside itself.
bool PortablePaths();

void InitPaths();
// Tests run the program in a directory of their own: InitPaths then takes this one.
void SetAppPathForTests(const QString &dirWithSeparator);
// Tests: InitPaths takes the user's folders (from the XDG variables) as for an installed program.
void UseUserFoldersForTests(bool on);
void ReadWriteSettings(bool load);
void ReadWriteModels(bool load);
void ReadWriteGraphPlace(bool load, int left = 0, int top = 0, int width = 0, int height = 0);
// The numbers of the settings that would overflow or index out of bounds brought to the nearest
// value the program can use; what is read from a file passes through here. The others keep what
// was read.
void HoldSettingsInRange(TSettings &s);

// The ModelTable entry at a 1-based position, or nullptr outside 1..9.
const TMODEL *ModelEntry(int position);
// Its name, or an empty text outside 1..9.
QString ModelName(int position);

// The device that COMn stands for: section PORTS of the settings file, else /dev/ttyS<n-1>.
QString PortDevice(int port);
// Points COMn at a device in section PORTS of the settings file, at once.
void WritePortDevice(int port, const QString &device);

// A text cut to the 255 characters a text field holds.
QString Cut255(const QString &s);

} // namespace Zentrix
