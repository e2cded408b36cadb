/*
 * Keeps a run's running statistics and drives its alarm rules. Samples arrive either from the run
 * core's SampleTaken (one meter) or from a bench's TickTaken. Each one is judged channel by
 * channel into m_values (base-unit readings) and m_inputs (alarm inputs). take then appends the
 * readings to the statistics and feeds them to the alarm engine, and act hands every raise or
 * clear to the notifier, the command runner, the journal and the feed as its rule asks. SetBench,
 * SetRules and SetFeed must come before Start, which sizes every per-channel buffer; Stop halts
 * the timers and publishes the final figures. The static helpers compute the same figures from a
 * CSV export without a live run.
 */
#include "labfeed/RunWatch.h"

#include "acquisition/RunCore.h"
#include "base/AppError.h"
#include "base/ReadingLine.h"
#include "base/Sample.h"
#include "labfeed/LabFeed.h"
#include "meters/Bench.h"
#include "meters/SiValue.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace Zentrix {

namespace {

// Watchdogs are looked at this often: a "silent 1s" raises within a quarter second of its time.
constexpr int kWatchdogMs = 250;
// The figures go to the feed once a minute (60000 ms) while a run with a feed is going.
constexpr int kFiguresMs = 60000;

// A figure that has no value becomes JSON null rather than 0, so a reader can tell "none" from
// zero.
QJsonValue numberOrNull(const std::optional<double> &v) { return v ? QJsonValue(*v) : QJsonValue(); }

// A min, max, first or last point becomes its value, its sample index and its ISO time with
// milliseconds; it is null when the channel never had one.
QJsonValue pointJson(const std::optional<StatPoint> &p)
{
    if (!p)
        return QJsonValue();
    return QJsonObject{{QStringLiteral("value"), p->Value},
                       {QStringLiteral("sample"), static_cast<qint64>(p->Index)},
                       {QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(p->Ms).toString(Qt::ISODateWithMs)}};
}

// "1.2345 V": the figures of a terminal's line, ten digits at most.
QString shortNumber(const std::optional<double> &v, const QString &unit)
{
    // An absent figure prints "-". Otherwise 'g' keeps ten significant digits, so 1.23456789012
    // with unit V prints "1.23456789 V".
    if (!v)
        return QStringLiteral("-");
    const QString n = QString::number(*v, 'g', 10);
    return unit.isEmpty() ? n : n + ' ' + unit;
}

} // namespace

TRunWatch::TRunWatch(TRunCore *core, QObject *parent) : QObject(parent), m_core(core)
{
    // Only a single-meter run's samples come this way; a bench's ticks are wired in SetBench, and
    // onSample ignores samples while a bench is set.
    connect(core, &TRunCore::SampleTaken, this, &TRunWatch::onSample);
    m_watchdog.setInterval(kWatchdogMs);
    // A watchdog tick carries no sample, so act gets -1 as the number and the current time. The
    // m_alarms check matters because ReplayRows resets the engine.
    connect(&m_watchdog, &QTimer::timeout, this, [this] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (m_alarms)
            act(m_alarms->Tick(now), -1, now);
    });
    m_minute.setInterval(kFiguresMs);
    // The timer is started only in Start, and only when a feed is set.
    connect(&m_minute, &QTimer::timeout, this, &TRunWatch::publishFigures);
}

TRunWatch::~TRunWatch() = default;

void TRunWatch::SetBench(TBench *bench)
{
    // Removes every connection from the previous bench to this watch, so its ticks no longer reach
    // onTick.
    if (m_bench)
        disconnect(m_bench, nullptr, this, nullptr);
    m_bench = bench;
    if (m_bench)
        connect(m_bench, &TBench::TickTaken, this, &TRunWatch::onTick);
}

void TRunWatch::SetFeed(TLabFeed *feed) { m_feed = feed; }

QStringList TRunWatch::ChannelsOf(const TBench *bench)
{
    // Without a bench, the run watches the channels of the one meter.
    return bench ? ChannelsOf(bench->Spec()) : AlarmChannelsOfMeter();
}

QStringList TRunWatch::ChannelsOf(const TBenchSpec &spec)
{
    // A spec that does not describe a bench is treated as a single meter.
    if (!spec.IsBench())
        return AlarmChannelsOfMeter();
    QStringList meters, computed;
    for (const TBenchMeter &m : spec.Meters)
        meters << m.Name;
    for (const TCalcDef &c : spec.Calcs)
        computed << c.Name;
    return AlarmChannelsOfBench(meters, computed);
}

void TRunWatch::setChannels(const QStringList &names, const TBench *bench)
{
    // Units start empty; judge fills them in as the readings report them.
    m_channels.clear();
    for (const QString &n : names)
        m_channels.append({n, QString()});
    if (bench) {
        // A computed channel's unit is its definition's.
        const QList<TCalcDef> &calcs = bench->Spec().Calcs;
        for (qsizetype i = 0; i < calcs.size(); ++i)
            m_channels[m_channels.size() - calcs.size() + i].Unit = SplitUnit(calcs[i].Unit).unit;
    }
    // The statistics, the readings and the alarm inputs are all sized to the channel count;
    // onSample, onTick and take index them by channel.
    m_stats = RunStatistics(static_cast<int>(names.size()));
    m_values.assign(static_cast<size_t>(names.size()), StatSample{});
    m_inputs.assign(static_cast<size_t>(names.size()), TAlarmInput{});
}

QStringList TRunWatch::Start()
{
    // The channel names come from the bench set by SetBench, so SetBench must be called before
    // Start.
    const QStringList names = ChannelsOf(m_bench);
    setChannels(names, m_bench);
    QStringList off;
    QList<TAlarmRule> rules;
    bool notify = false, commands = false, watchdogs = false;
    // Each rule is parsed against this run's channel names. A rule that fails is described in off
    // and left out; the rest go into the engine.
    for (const auto &[name, text] : std::as_const(m_rules)) {
        TAlarmRuleError why;
        std::optional<TAlarmRule> rule = ParseAlarmRule(text, names, &why);
        if (!rule) {
            off << DescribeAlarmRuleError(name, why);
            continue;
        }
        rule->name = name;
        // These three flags record whether any rule needs the notifier, a command runner or the
        // watchdog timer, so each is built or started only when needed.
        notify = notify || (rule->actions & aaNotify);
        commands = commands || !rule->command.isEmpty();
        watchdogs = watchdogs || rule->condition == TAlarmCondition::Silent;
        rules << *rule;
    }
    // A fresh engine replaces the previous run's, so no alarm state carries over.
    m_alarms = std::make_unique<TAlarms>(rules, names);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_alarms->Start(now);
    // The session bus is met at the start, not at the first alarm.
    if (notify && m_desktop && !m_notifier) {
        m_notifier = new TAlarmNotifier(this);
        connect(m_notifier, &TAlarmNotifier::Problem, this, &TRunWatch::Warning);
    }
    if (commands && !m_commands) {
        m_commands = new TAlarmCommands(30000, this);
        connect(m_commands, &TAlarmCommands::Problem, this,
                [this](const QString &, const QString &sentence) { emit Warning(sentence); });
        // CommandsDone fires only when a command ends and none is left running.
        connect(m_commands, &TAlarmCommands::Finished, this, [this] {
            if (m_commands->Running() == 0)
                emit CommandsDone();
        });
    }
    // onSample and onTick do nothing until this is set.
    m_running = true;
    // The watchdog timer is only needed when a Silent rule must fire without any sample arriving.
    if (watchdogs)
        m_watchdog.start();
    if (m_feed)
        m_minute.start();
    return off;
}

void TRunWatch::Stop()
{
    // A Stop without a running run, or a second Stop, does nothing, so the final figures are
    // published once per run.
    if (!m_running)
        return;
    m_running = false;
    m_watchdog.stop();
    m_minute.stop();
    // The last figures are published at once, even if the minute timer fired only moments ago.
    publishFigures();
}

namespace {

// A judged line as the figures and the alarms take it: its number in base units (every digit
// the meter gave), an overload, or a blank; and its base unit.
void judge(const TSample &s, int channel, StatSample &out, TAlarmInput &in, QString &unit)
{
    // StatSampleOf gives the reading's kind and value as read from the line.
    out = StatSampleOf(s, channel);
    switch (out.Kind) {
    case StatKind::Number: {
        const TBaseValue u = SplitUnit(UnitOf(s.Line(channel)).toString());
        // The value is multiplied by the factor SplitUnit gives for the line's unit, so figures
        // and alarms compare base units.
        out.Value *= u.value;
        in = TAlarmInput::Of(out.Value);
        // The unit is updated only when the line has one, so a unitless line keeps the channel's
        // last known unit.
        if (!u.unit.isEmpty())
            unit = u.unit;
        break;
    }
    case StatKind::Overload:
        in = TAlarmInput::OverloadOf(s.Values[static_cast<size_t>(channel)].cls == vcNegOverload);
        break;
    case StatKind::Blank:
        in = TAlarmInput{};
        break;
    }
}

} // namespace

StatSample TRunWatch::ReadingOf(const TSample &s, int channel)
{
    StatSample out;
    TAlarmInput in;
    QString unit;
    // Runs the same judgement as a live run; the alarm input and the unit are thrown away.
    judge(s, channel, out, in, unit);
    return out;
}

void TRunWatch::ReplayRows(const RowSource &rows, const QDateTime &start)
{
    // Stop publishes the live run's figures. Resetting m_alarms means a replay raises nothing.
    Stop();
    m_alarms.reset();
    setChannels(AlarmChannelsOfMeter(), nullptr);
    QDateTime day = start;
    QTime before;
    TSample s;
    // Cells 1 to 4 are main and the three subs, and cell 5 is the time as HH:mm:ss; cell 0 is not
    // read.
    rows([&](const QStringList &cells) {
        s.Main = cells.value(1);
        s.Sub1 = cells.value(2);
        s.Sub2 = cells.value(3);
        s.Sub3 = cells.value(4);
        const QTime t = QTime::fromString(cells.value(5), QStringLiteral("HH:mm:ss"));
        // A time earlier than the one before it means midnight has passed: 23:59:58 followed by
        // 00:00:01 moves the date one day on. A row with an invalid time leaves before invalid, so
        // the next row cannot roll the date.
        if (before.isValid() && t.isValid() && t < before)
            day = day.addDays(1);
        before = t;
        s.Stamp = QDateTime(day.date(), t);
        // JudgeSample fills the sample's judged values, which judge reads.
        JudgeSample(s);
        for (int c = 0; c < 4; ++c)
            judge(s, c, m_values[static_cast<size_t>(c)], m_inputs[static_cast<size_t>(c)], m_channels[c].Unit);
        // Only the statistics are fed here, never the alarms.
        m_stats.Append(m_values);
        return true;
    });
}

void TRunWatch::onSample(const TSample &s)
{
    // A bench's ticks hold meter 1's sample with the others'.
    if (!m_running || m_bench || m_values.size() < 4)
        return;
    for (int c = 0; c < 4; ++c)
        judge(s, c, m_values[static_cast<size_t>(c)], m_inputs[static_cast<size_t>(c)], m_channels[c].Unit);
    // The sample's time is the one judged for its main channel.
    take(s.Number, m_values[0].Ms);
}

void TRunWatch::onTick(const TBenchValues &v)
{
    if (!m_running)
        return;
    // i walks all channels in order: meter 1's four, then four per further meter, then the
    // computed ones. With two meters and one calc, that is 0–3, 4–7, then 8. It stops at
    // m_values.size().
    size_t i = 0;
    // Computed values carry the time of meter 1's main channel, since they have none of their own.
    const qint64 ms = StatSampleOf(v.Tick.First, 0).Ms;
    auto meter = [&](const TSample &s) {
        for (int c = 0; c < 4 && i < m_values.size(); ++c, ++i)
            judge(s, c, m_values[i], m_inputs[i], m_channels[static_cast<qsizetype>(i)].Unit);
    };
    meter(v.Tick.First);
    for (const TSample &s : v.Tick.Others)
        meter(s);
    for (const std::optional<double> &value : v.Computed) {
        if (i >= m_values.size())
            break;
        // Computed values are stored as given, without unit scaling.
        m_values[i] = value ? StatSample{ms, StatKind::Number, *value} : StatSample{ms, StatKind::Blank, 0};
        m_inputs[i] = value ? TAlarmInput::Of(*value) : TAlarmInput{};
        ++i;
    }
    // The tick is numbered by meter 1's sample.
    take(v.Tick.First.Number, ms);
}

void TRunWatch::take(int number, qint64 ms)
{
    // The readings go into the figures before the alarms see them.
    m_stats.Append(m_values);
    if (m_alarms)
        act(m_alarms->Feed(ms, m_inputs), number, ms);
}

void TRunWatch::act(std::span<const TAlarmTransition> changes, int number, qint64 ms)
{
    for (const TAlarmTransition &t : changes) {
        const TAlarmRule &rule = m_alarms->Rules()[t.rule];
        // A transition with no channel (channel < 0) gets an empty unit.
        const QString unit = t.channel >= 0 ? m_channels.value(t.channel).Unit : QString();
        // The transition's own time is used when it has one; otherwise the time of the sample, or
        // of the watchdog tick.
        TAlarmEvent e{AlarmFactOf(*m_alarms, t, unit), rule.actions, number, t.timeMs > 0 ? t.timeMs : ms};
        if ((rule.actions & aaNotify) && m_notifier)
            m_notifier->Notify(e.Fact);
        if (!rule.command.isEmpty() && m_commands)
            m_commands->Run(rule.command, e.Fact);
        // The JSON is built once and shared by the journal and the feed.
        if (rule.actions & (aaEvent | aaMqtt)) {
            QJsonObject o{{QStringLiteral("event"), QStringLiteral("alarm")},
                          {QStringLiteral("rule"), e.Fact.rule},
                          {QStringLiteral("state"), e.Fact.raised ? QStringLiteral("raised") : QStringLiteral("cleared")},
                          {QStringLiteral("condition"), e.Fact.text},
                          {QStringLiteral("channel"), e.Fact.channel},
                          {QStringLiteral("unit"), e.Fact.unit},
                          {QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(e.TimeMs).toString(Qt::ISODateWithMs)}};
            // A number as a number; an overload as its mark; nothing as null.
            o.insert(QStringLiteral("value"), t.value.kind == TAlarmInput::Number ? QJsonValue(t.value.value)
                                              : e.Fact.value.isEmpty()           ? QJsonValue()
                                                                                 : QJsonValue(e.Fact.value));
            // A watchdog's transition (number -1) carries a null sample.
            o.insert(QStringLiteral("sample"), number >= 0 ? QJsonValue(number) : QJsonValue());
            const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
            if (rule.actions & aaEvent)
                m_core->JournalEvent(json);
            if ((rule.actions & aaMqtt) && m_feed) {
                // A bench meter's channel on its meter's topic; the rest on the run's.
                const qsizetype dot = e.Fact.channel.indexOf('.');
                // "vin.main" publishes on <prefix>/vin/alarm. "main" has no dot, so the meter is
                // empty and the feed's own meter is used; a leading dot also counts as none,
                // because dot must be above 0.
                m_feed->PublishOn(dot > 0 ? e.Fact.channel.left(dot) : QString(), QStringLiteral("alarm"), json);
            }
        }
        // Emitted for every transition, whatever actions its rule has.
        emit AlarmChanged(e);
    }
}

int TRunWatch::CommandsRunning() const { return m_commands ? m_commands->Running() : 0; }

StatFigures TRunWatch::Range(int channel, size_t from, size_t to) const
{
    // A channel out of range gives default-constructed figures.
    if (channel < 0 || channel >= m_stats.Channels())
        return {};
    // Without rows to read back, the ragged ends read as blanks.
    static const RunStatistics::Reader none = [](int, size_t) { return StatSample{}; };
    return m_stats.Range(channel, from, to, m_read ? m_read : none);
}

QByteArray TRunWatch::SummaryJson(QJsonDocument::JsonFormat format) const
{
    return FiguresJson(m_stats, m_channels, format);
}

QByteArray TRunWatch::CsvFigures(const QString &csvFile)
{
    // Line by line: a long run's CSV is not read into memory whole.
    QFile f(csvFile);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot open file %1").arg(csvFile));
    // The first line is the header; each data row is matched to it by position.
    const QList<QByteArray> head = f.readLine().trimmed().split(',');
    // Each channel's columns: NAME_value with its _overload and _unit, or a computed channel's
    // one column, already in base units.
    struct Columns
    {
        qsizetype value, overload, unit;
    };
    // These columns describe the row, not a channel.
    static const QList<QByteArray> apart = {"sample", "time", "elapsed_s", "date_estimated", "gap_before_s"};
    QList<TWatchChannel> channels;
    QList<Columns> columns;
    for (qsizetype i = 0; i < head.size(); ++i) {
        const QByteArray &h = head[i];
        if (h.endsWith("_value")) {
            // "vin_main_value" gives base "vin_main" and channel "vin.main"; "main_value" stays
            // "main". The overload and unit columns are looked up by name, giving -1 when absent.
            const QByteArray base = h.chopped(6);
            QString name = QString::fromUtf8(base);
            // A bench meter's vin_main is the channel vin.main.
            if (const qsizetype cut = name.lastIndexOf('_'); cut > 0)
                name[cut] = '.';
            channels.append({name, QString()});
            columns.append({i, head.indexOf(base + "_overload"), head.indexOf(base + "_unit")});
        } else if (!apart.contains(h) && !h.endsWith("_function") && !h.endsWith("_overload") && !h.endsWith("_unit")) {
            channels.append({QString::fromUtf8(h), QString()});
            columns.append({i, -1, -1});
        }
    }
    RunStatistics stats(static_cast<int>(channels.size()));
    std::vector<StatSample> values(static_cast<size_t>(channels.size()));
    const qsizetype time = head.indexOf("time");
    while (!f.atEnd()) {
        const QList<QByteArray> cells = f.readLine().trimmed().split(',');
        // A row whose cell count differs from the header's is skipped whole; this also makes every
        // indexing below stay in range.
        if (cells.size() != head.size())
            continue;
        const qint64 ms = QDateTime::fromString(QString::fromLatin1(cells.value(time)), Qt::ISODateWithMs).toMSecsSinceEpoch();
        for (qsizetype c = 0; c < columns.size(); ++c) {
            StatSample &v = values[static_cast<size_t>(c)];
            // Each channel starts the row as a blank at the row's time.
            v = {ms, StatKind::Blank, 0};
            bool ok = false;
            const double number = cells[columns[c].value].toDouble(&ok);
            if (ok && std::isfinite(number)) {
                const TBaseValue u = SplitUnit(QString::fromUtf8(cells.value(columns[c].unit)));
                v.Kind = StatKind::Number;
                v.Value = number * u.value;
                if (!u.unit.isEmpty())
                    channels[c].Unit = u.unit;
            } else if (columns[c].overload >= 0 && !cells[columns[c].overload].isEmpty()) {
                v.Kind = StatKind::Overload;
            }
        }
        stats.Append(values);
    }
    return FiguresJson(stats, channels, QJsonDocument::Indented);
}

QByteArray TRunWatch::FiguresJson(const RunStatistics &stats, const QList<TWatchChannel> &names,
                                  QJsonDocument::JsonFormat format)
{
    QJsonArray channels;
    for (int c = 0; c < stats.Channels(); ++c) {
        // Run(c) gives the figures of the whole run for one channel.
        const StatFigures f = stats.Run(c);
        channels.append(QJsonObject{
            {QStringLiteral("name"), names.value(c).Name},
            {QStringLiteral("unit"), names.value(c).Unit},
            {QStringLiteral("count"), static_cast<qint64>(f.Numbers)},
            {QStringLiteral("overloads"), static_cast<qint64>(f.Overloads)},
            {QStringLiteral("blanks"), static_cast<qint64>(f.Blanks)},
            {QStringLiteral("mean"), numberOrNull(f.Mean)},
            {QStringLiteral("stddev"), numberOrNull(f.StdDev)},
            {QStringLiteral("sample_stddev"), numberOrNull(f.SampleStdDev)},
            {QStringLiteral("slope_per_hour"), numberOrNull(f.SlopePerHour)},
            {QStringLiteral("min"), pointJson(f.Min)},
            {QStringLiteral("max"), pointJson(f.Max)},
            {QStringLiteral("first"), pointJson(f.First)},
            {QStringLiteral("last"), pointJson(f.Last)},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("samples"), static_cast<qint64>(stats.Size())},
                                     {QStringLiteral("channels"), channels}})
        .toJson(format);
}

QStringList TRunWatch::SummaryLines() const
{
    QStringList lines;
    for (int c = 0; c < m_stats.Channels(); ++c) {
        const StatFigures f = m_stats.Run(c);
        // Channels that had only blanks are left out of the terminal lines.
        if (f.Numbers == 0 && f.Overloads == 0)
            continue;
        const QString &u = m_channels.value(c).Unit;
        const auto point = [&](const std::optional<StatPoint> &p) {
            // Min and max are shown by their value only, without sample index or time.
            return shortNumber(p ? std::optional<double>(p->Value) : std::nullopt, u);
        };
        lines << QStringLiteral("%1: %2 numbers, mean %3, sd %4, min %5, max %6, slope %7/h, %8 overloads, %9 blanks")
                     .arg(m_channels.value(c).Name)
                     .arg(f.Numbers)
                     .arg(shortNumber(f.Mean, u), shortNumber(f.StdDev, u), point(f.Min), point(f.Max),
                          shortNumber(f.SlopePerHour, u))
                     .arg(f.Overloads)
                     .arg(f.Blanks);
    }
    return lines;
}

void TRunWatch::publishFigures()
{
    // Nothing is published before the first sample. An empty meter sends the figures on
    // <prefix>/<meter>/stats.
    if (m_feed && m_stats.Size() > 0)
        m_feed->PublishOn(QString(), QStringLiteral("stats"), SummaryJson(QJsonDocument::Compact));
}

} // namespace Zentrix
