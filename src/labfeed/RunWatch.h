#pragma once

// The figures and the alarms of a run. Every sample of the run (in a bench, every tick: each meter's
// four channels and each computed channel) goes into the run's statistics, in base units and with
// every digit the meter gave, and is judged by the alarm rules; a raise or a clear goes to the
// actions its rule names. The window and the recorder each keep one beside their run core.

#include "datafile/CsvExport.h"
#include "labfeed/AlarmActions.h"
#include "model/Alarms.h"
#include "model/RunStatistics.h"
#include "settings/Sections.h"

#include <QJsonDocument>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Zentrix {

class TBench;
struct TBenchSpec;
class TLabFeed;
class TRunCore;
struct TBenchValues;
struct TSample;

// A channel of the run as rules and figures name it (main, vin.main, pwr), with its base unit as
// the readings last told it (empty before the first).
struct TWatchChannel
{
    QString Name;
    QString Unit;
};

// A raise or a clear as the windows and the files take it.
struct TAlarmEvent
{
    TAlarmFact Fact;
    unsigned Actions = aaDefault; // the rule's
    int Sample = -1;              // the sample it came with; -1 for a watchdog's own tick
    qint64 TimeMs = 0;            // ms since the epoch
};

class TRunWatch : public QObject
{
    Q_OBJECT

public:
    explicit TRunWatch(TRunCore *core, QObject *parent = nullptr);
    ~TRunWatch() override;

    // Set before Start. The bench whose meters and computed channels are watched; none: one meter.
    void SetBench(TBench *bench);
    // The alarm rules by name (A1) and text, parsed at Start against the run's channels: a rule that
    // does not parse is off, with one Warning naming it.
    void SetRules(const QList<TAlarmEntry> &rules) { m_rules = rules; }
    // Where the rules' mqtt action and the figures once a minute go; none: nowhere.
    void SetFeed(TLabFeed *feed);
    // Whether the rules' notify action reaches the desktop (off: told nowhere).
    void SetDesktop(bool on) { m_desktop = on; }
    // A sample of a channel read back for the ragged ends of a range (the window's rows); none: a
    // range is the whole blocks within it.
    void SetReader(RunStatistics::Reader read) { m_read = std::move(read); }

    // A run begins: the figures and the alarms start afresh. Returns the texts of rules left off.
    QStringList Start();
    // The run ended: the watchdogs stop.
    void Stop();

    const QList<TWatchChannel> &Channels() const { return m_channels; }
    const RunStatistics &Statistics() const { return m_stats; }
    // Figures of samples [from, to) of a channel (a sample's index is its number).
    StatFigures Range(int channel, size_t from, size_t to) const;
    // The rules in force (those that parsed), and the engine's state.
    const TAlarms *Alarms() const { return m_alarms.get(); }

    // Alarm commands still running; CommandsDone once the last has ended.
    int CommandsRunning() const;

    // The whole run's figures as a JSON document (NAME.stats.json, --summary).
    QByteArray SummaryJson(QJsonDocument::JsonFormat format = QJsonDocument::Indented) const;
    // The figures of a CSV export (one meter's or a bench's), of its every row: a file's own.
    // Throws AppError when it cannot be read.
    static QByteArray CsvFigures(const QString &csvFile);
    static QByteArray FiguresJson(const RunStatistics &stats, const QList<TWatchChannel> &channels,
                                  QJsonDocument::JsonFormat format);
    // One line per channel with numbers, for a terminal.
    QStringList SummaryLines() const;

    // The channel names of a run of this bench (none: one meter).
    static QStringList ChannelsOf(const TBench *bench);
    static QStringList ChannelsOf(const TBenchSpec &spec);
    // A channel of a judged sample as the figures take it: its number in base units with every
    // digit the meter gave, an overload, or a blank.
    static StatSample ReadingOf(const TSample &s, int channel);

    // Figures of a sheet's rows (a file's), not of a run: one meter's channels, no alarms; the rows'
    // times of day are dated from start, a day on past each midnight.
    void ReplayRows(const RowSource &rows, const QDateTime &start);

signals:
    void AlarmChanged(const TAlarmEvent &event);
    // A rule's action cannot be done (no desktop, a command that failed), once each.
    void Warning(const QString &text);
    void CommandsDone();

private:
    void setChannels(const QStringList &names, const TBench *bench);
    void onSample(const TSample &s);
    void onTick(const TBenchValues &v);
    // One sample of every channel: into the figures and the alarms.
    void take(int number, qint64 ms);
    void act(std::span<const TAlarmTransition> changes, int number, qint64 ms);
    void publishFigures();

    TRunCore *m_core;
    TBench *m_bench = nullptr;
    TLabFeed *m_feed = nullptr;
    bool m_desktop = true;
    bool m_running = false;
    QList<TAlarmEntry> m_rules;
    QList<TWatchChannel> m_channels;
    RunStatistics m_stats{0};
    std::unique_ptr<TAlarms> m_alarms;
    RunStatistics::Reader m_read;
    // This sample's readings of every channel, kept to spare an allocation a sample.
    std::vector<StatSample> m_values;
    std::vector<TAlarmInput> m_inputs;
    TAlarmNotifier *m_notifier = nullptr;
    TAlarmCommands *m_commands = nullptr;
    QTimer m_watchdog, m_minute;
};

} // namespace Zentrix
