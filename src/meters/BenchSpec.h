#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace Zentrix {

// A bench: the program's own meter (meter 1) and up to seven more, each with a short name and a
// source, and computed channels over their readings.

enum class MeterKind { Serial, Sigrok };

constexpr int kMaxBenchMeters = 8;
// CALC1 .. CALC32 in the settings file.
constexpr int kMaxBenchCalcs = 32;

struct TBenchMeter
{
    int Index = 0; // 1..8; meter 1 is the program's own meter and has only a name
    QString Name;  // [A-Za-z_][A-Za-z0-9_]{0,15}
    MeterKind Kind = MeterKind::Serial;
    QString Port;         // Serial: "COMn" (1..6) or a device path
    int Type = 1;         // Serial: the meter family type its scale rules use
    QString Driver, Conn; // Sigrok
    // "COM3", "/dev/ttyUSB1,type=2", "sigrok:demo", "sigrok:fluke-dmm:/dev/ttyUSB0"; empty for meter 1.
    QString SourceText() const;
};

// Meter 1 as a bench starts: the program's own meter, called "m1".
inline TBenchMeter MeterOne(const QString &name = QStringLiteral("m1"))
{
    TBenchMeter m;
    m.Index = 1;
    m.Name = name;
    return m;
}

// A computed channel: NAME=EXPRESSION[UNIT], the unit optional.
struct TCalcDef
{
    QString Name, Expression, Unit;
    QString Text() const;
};

struct TBenchSpec
{
    QString Name = QStringLiteral("bench"); // the bench's name, one level of a lab feed topic
    QList<TBenchMeter> Meters{MeterOne()};  // meter 1, then 2..8 by index
    QList<TCalcDef> Calcs;
    bool IsBench() const;
    const TBenchMeter *Meter(const QString &name) const;
};

// A meter or channel name: a letter or '_', then letters, digits and '_', 16 at most.
bool IsChannelName(const QString &name);

// "NAME=SOURCE" as --meter takes it; Index is left 0 for the caller to number. Nothing on a fault,
// and *error says what is wrong.
std::optional<TBenchMeter> ParseMeterOption(const QString &text, QString *error);
// "NAME=EXPR[UNIT]" as --calc takes it. Only the form is checked here; TComputedSet compiles it.
std::optional<TCalcDef> ParseCalcOption(const QString &text, QString *error);

// What is wrong with a bench as a whole, one sentence each; empty when nothing is. meter1Port is
// the port of the program's own meter (empty for a libsigrok one).
QStringList CheckBench(const TBenchSpec &spec, const QString &meter1Port);

// Section BENCH of the settings file. A bad METERk is left out, a bad CALCn too unless only its
// expression fails to compile: that one is kept (its channel starts off); each with a warning.
TBenchSpec ReadBenchSection(QStringList *warnings);
void WriteBenchSection(const TBenchSpec &spec);

// The bench file (NAME.bench): JSON, UTF-8. Reading throws AppError with a plain message.
QByteArray BenchJson(const TBenchSpec &spec);
TBenchSpec ParseBenchJson(const QByteArray &json);

} // namespace Zentrix
