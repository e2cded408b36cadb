#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace Zentrix {

struct TSettings;
struct TMeterSection;

// The recorder's command line. Every setting left unset keeps the settings file's value.
struct RecordOptions
{
    bool help = false;
    bool version = false;
    bool listPorts = false;
    bool quiet = false;
    QString probe; // --probe: a device, or COMn as given
    bool probeDriver = false; // --probe with --driver: the driver's device on its connection

    // A meter of another make through libsigrok; empty: the settings file's section METER.
    QString driver;
    std::optional<QString> conn;
    std::optional<QString> serialComm;
    bool listDrivers = false;
    // A SCPI meter's (--driver scpi): its setup, the queries of MAIN..SUB3 and their functions.
    std::optional<QString> setup;
    QStringList queries;
    QStringList functions;
    // Every reading at the meter's pace, each intervalMs where given.
    bool everyReading = false;
    std::optional<int> intervalMs;

    // --to-csv FILE.DMM [OUT.csv]: a data file as CSV, no run.
    QString toCsv;
    QString csvOut;

    std::optional<int> port; // COMn
    QString device;          // --port DEVICE
    std::optional<int> interval;
    std::optional<int> count;
    bool repeat = false;
    std::optional<int> trigger;
    std::optional<QString> level;
    std::optional<int> delay;
    std::optional<int> capture;
    std::optional<QString> high;
    std::optional<QString> low;
    std::optional<int> mainChannel;
    QString out;
    // What --out does with a pair that exists: by default it is kept and this run's pair numbered.
    bool append = false;    // continued, row by row as the run goes
    bool overwrite = false; // replaced at the end

    // A meter that goes away is waited for (--no-reconnect: the run ends, exit 5), at most
    // reconnectWait seconds (none: no limit); a silent one too with --on-silence wait.
    bool reconnect = true;
    std::optional<int> reconnectWait;
    bool waitSilent = false;

    // A bench: the further meters (NAME=SOURCE), the computed channels (NAME=EXPR[UNIT]) and the
    // first meter's name; none of them: section BENCH of the settings file.
    QStringList meters;
    QStringList calcs;
    std::optional<QString> name1;

    // Alarm rules (--alarm, named A1.. in order; none: section ALARMS) and the run's figures at
    // the end (--summary FILE.json).
    QStringList alarms;
    QString summary;

    std::optional<QString> mqttUrl;
    std::optional<QString> mqttPrefix;
    std::optional<int> mqttQueue;
    int mqttWait = 5; // seconds to hand the last samples to the broker at the end
};

struct ParsedRecordOptions
{
    RecordOptions options;
    QString error; // empty when the command line is good
};

// args as main gets them, the program's name first.
ParsedRecordOptions ParseRecordOptions(const QStringList &args);

// The options' settings put over those read from the settings file.
void ApplyRecordOptions(const RecordOptions &o, TSettings &s);

// COMn (any case) as its number, or nothing.
std::optional<int> ComPortNumber(const QString &text);

QString RecordHelpText();

// The run's meter: section METER of the settings file, with what the options give in its place
// (another driver takes none of the section's SCPI keys).
TMeterSection RecordMeter(const RecordOptions &o);

} // namespace Zentrix
