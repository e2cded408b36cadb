/*
 * Runs one command-line recording. TRecorder checks an --append pair, starts the optional lab
 * feed, chooses the meter source, builds a bench of further meters and the alarm watch, then lets
 * TRunCore take samples from the event loop. Each sample goes to an in-memory sheet or, with
 * --append, straight to disk, and a terminal shows a progress line redrawn in place. When the core
 * reports the end, onEnded sets the exit code and writes the pair, bench files and summary, then
 * waits for the feed and any alarm commands before emitting Done. SIGINT and SIGTERM reach the
 * loop through a self-pipe that onSignal drains.
 */
#include "record/Recorder.h"
#include "acquisition/DeviceIdentity.h"

#include "base/AppError.h"
#include "datafile/GridTextFile.h"
#include "settings/Global.h"
#include "settings/Sections.h"
#include "labfeed/LabFeed.h"
#include "labfeed/RunWatch.h"
#include "acquisition/SerialPort.h"
#include "acquisition/SigrokSource.h"
#include "acquisition/SourceChoice.h"
#include "meters/Bench.h"
#include "meters/BenchCsv.h"
#include "record/RecordSheet.h"


#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Zentrix {

namespace {

// Self-pipe: the handler writes to the second descriptor, the event loop watches the first; both
// are -1 until SignalPipe creates them.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The handler calls only write and restores errno for the interrupted code; the non-blocking
    // pipe drops the byte when full instead of blocking.
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
    errno = saved;
}

QString clock(qint64 ms)
{
    // Hours do not wrap: 3723500 ms is 3723 s, shown as 01:02:03; past 99 hours the field grows.
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QChar('0'))
        .arg(s / 60 % 60, 2, 10, QChar('0'))
        .arg(s % 60, 2, 10, QChar('0'));
}

} // namespace

int SignalPipe()
{
    if (g_signalPipe[0] >= 0)
        return g_signalPipe[0];
    // On failure no handler is installed, and -1 leaves the recorder without a notifier.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume rather than fail with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    return g_signalPipe[0];
}

TRecorder::TRecorder(const RecordOptions &options, QObject *parent)
    : QObject(parent), m_options(options), m_core(new TRunCore(this))
{
    // The progress line relies on carriage returns and an escape code, so it is drawn only on a
    // terminal and not with --quiet.
    m_terminal = !options.quiet && ::isatty(STDOUT_FILENO);
    connect(m_core, &TRunCore::SampleTaken, this, &TRecorder::onSample);
    connect(m_core, &TRunCore::RunEnded, this, &TRecorder::onEnded);
    // Taken once the core is done: a wait that the run's end cuts short (Stop, a limit) ends before
    // RunEnded, and is no return of the meter.
    connect(m_core, &TRunCore::WaitChanged, this, &TRecorder::onWait, Qt::QueuedConnection);
    connect(m_core, &TRunCore::JournalFailed, this,
            [this](const QString &text) { error(QStringLiteral("the run is not journaled: %1").arg(text)); });
    const int fd = SignalPipe();
    if (fd >= 0) {
        // The notifier turns the handler's byte into an ordinary slot call, so stopping happens
        // outside the handler.
        m_signals = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_signals, &QSocketNotifier::activated, this, &TRecorder::onSignal);
    }
}

TRecorder::~TRecorder() = default;

void TRecorder::error(const QString &text) const
{
    // While the progress line is on screen, a newline first keeps the message from running into
    // it.
    if (m_terminal && !m_ended)
        std::fputs("\n", stdout);
    std::fprintf(stderr, "zentrix-record: %s\n", qPrintable(text));
    std::fflush(stderr);
}

bool TRecorder::Start()
{
    if (m_options.append) {
        // A pair of other settings is refused before the meter is asked anything.
        try {
            m_append.Check(m_options.out, Settings);
        } catch (const AppendRefused &e) {
            error(e.text());
            // A refusal is an option problem; any other error in Check is a failure to read the
            // output pair.
            m_exit = kExitBadOptions;
            return false;
        } catch (const AppError &e) {
            error(e.text());
            m_exit = kExitOutFailed;
            return false;
        }
    }
    // The feed first, so that the broker hears of the meter before its first sample.
    // The options stand over the settings file's section, each on its own.
    TMqttSection mqtt = ReadMqttSection();
    // Each option replaces only its own field, so a URL given alone keeps the section's topic.
    if (m_options.mqttUrl)
        mqtt.Url = *m_options.mqttUrl;
    if (m_options.mqttPrefix)
        mqtt.Topic = *m_options.mqttPrefix;
    QString why;
    if (std::optional<LabFeedConfig> c = LabFeedFromSection(mqtt, &why)) {
        if (m_options.mqttQueue)
            c->queueLimit = *m_options.mqttQueue;
        m_feed = new TLabFeed(*c, this);
        connect(m_core, &TRunCore::SampleTaken, m_feed, &TLabFeed::Publish);
        m_feed->Start();
    } else if (!why.isEmpty()) {
        // No config and no reason means no feed is wanted; a reason means the settings or options
        // are wrong.
        error(QStringLiteral("lab feed: %1").arg(why));
        m_exit = kExitBadOptions;
        return false;
    }
    if (!m_options.device.isEmpty()) {
        // A --port device replaces the core's port before the source is chosen.
        auto port = std::make_unique<TComPort>();
        port->SetDevice(m_options.device);
        m_core->SetPort(std::move(port));
    }
    try {
        // A meter of another make: the option's driver, else the settings file's.
        ChooseSource(*m_core, RecordMeter(m_options));
        // The bench comes before the watch because alarm rules are checked against its channels;
        // m_ended is set on failure so nothing later is handled as a finished run.
        if (!makeBench()) {
            m_ended = true;
            return false;
        }
        if (!makeWatch()) {
            m_ended = true;
            return false;
        }
        if (m_bench)
            m_bench->Open();
        // Without --reconnect-wait, 0 is passed, which the options describe as no limit.
        m_core->SetReconnect({m_options.reconnect, m_options.waitSilent, m_options.reconnectWait.value_or(0), 1000});
        m_core->Start();
        // Only the device the run started with is taken back: a bare adapter name by its USB identity.
        FollowStartDevice(*m_core);
        // Only a run that started touches the pair; its first sample comes from the event loop.
        if (m_options.append)
            m_append.Begin(Settings);
    } catch (const AppendRefused &e) {
        error(e.text());
        m_exit = kExitBadOptions;
        m_ended = true;
        // m_ended is set before Stop, so a run ending now writes no pair and no summary.
        m_core->Stop();
        return false;
    } catch (const SigrokError &e) {
        error(e.text());
        // An unknown driver name is the operator's mistake; any other sigrok failure is the
        // connection's.
        m_exit = e.kind() == SigrokError::UnknownDriver ? kExitBadOptions : kExitPortFailed;
        return false;
    } catch (const AppError &e) {
        error(e.text());
        // A running core means Start succeeded and Begin failed on the pair, an output failure;
        // otherwise the meter's port failed.
        m_exit = m_core->Running() ? kExitOutFailed : kExitPortFailed;
        m_ended = true;
        m_core->Stop();
        return false;
    }
    m_elapsed.start();
    if (m_terminal) {
        m_progress = new QTimer(this);
        // Redrawn every 500 ms so the wait time and the next-poll countdown advance between
        // samples.
        m_progress->setInterval(500);
        connect(m_progress, &QTimer::timeout, this, &TRecorder::showProgress);
        m_progress->start();
        showProgress();
    }
    return true;
}

bool TRecorder::makeWatch()
{
    m_watch = new TRunWatch(m_core, this);
    m_watch->SetBench(m_bench);
    m_watch->SetFeed(m_feed);
    QList<TAlarmEntry> rules;
    if (!m_options.alarms.isEmpty()) {
        // Rules of the command line are checked now: a mistake there is the operator's to mend.
        const QStringList channels = TRunWatch::ChannelsOf(m_bench);
        QStringList problems;
        for (qsizetype i = 0; i < m_options.alarms.size(); ++i) {
            // Names follow position: the third --alarm is A3 whether or not earlier ones parse.
            const QString name = QStringLiteral("A%1").arg(i + 1);
            TAlarmRuleError why;
            // Every rule is parsed so all mistakes are reported together; a bad rule is still
            // appended, since any problem ends the start.
            if (!ParseAlarmRule(m_options.alarms[i], channels, &why))
                problems << QStringLiteral("--alarm \"%1\": %2").arg(m_options.alarms[i], DescribeAlarmRuleError(name, why));
            rules.append({name, m_options.alarms[i]});
        }
        if (!problems.isEmpty()) {
            error(problems.join('\n'));
            m_exit = kExitBadOptions;
            return false;
        }
    } else {
        rules = ReadAlarmsSection();
    }
    m_watch->SetRules(rules);
    connect(m_watch, &TRunWatch::Warning, this, [this](const QString &text) { error(QStringLiteral("alarm: %1").arg(text)); });
    connect(m_watch, &TRunWatch::AlarmChanged, this, [this](const TAlarmEvent &e) {
        error(QStringLiteral("alarm %1 %2: %3")
                  .arg(e.Fact.rule, e.Fact.raised ? QStringLiteral("raised") : QStringLiteral("cleared"),
                       TAlarmNotifier::Body(e.Fact).section('\n', 0, 0)));
    });
    // Start returns the rules it switched off; they are reported but do not stop the run.
    for (const QString &off : m_watch->Start())
        error(QStringLiteral("alarm rule off: %1").arg(off));
    return true;
}

bool TRecorder::makeBench()
{
    TBenchSpec spec;
    // Any of --meter, --calc or --name1 makes the command line define the whole bench, and section
    // BENCH is not read.
    const bool fromOptions = !m_options.meters.isEmpty() || !m_options.calcs.isEmpty() || m_options.name1;
    QStringList problems;
    if (fromOptions) {
        spec.Meters[0].Name = m_options.name1.value_or(spec.Meters[0].Name);
        for (const QString &text : m_options.meters) {
            QString why;
            if (auto m = ParseMeterOption(text, &why)) {
                // Each further meter gets the index after those already in spec.Meters.
                m->Index = static_cast<int>(spec.Meters.size()) + 1;
                spec.Meters.append(*m);
            } else {
                problems << QStringLiteral("--meter %1: %2").arg(text, why);
            }
        }
        for (const QString &text : m_options.calcs) {
            QString why;
            if (auto c = ParseCalcOption(text, &why))
                spec.Calcs.append(*c);
            else
                problems << QStringLiteral("--calc %1: %2").arg(text, why);
        }
    } else {
        QStringList warnings;
        spec = ReadBenchSection(&warnings);
        for (const QString &w : warnings)
            error(QStringLiteral("bench: %1").arg(w));
    }
    if (spec.IsBench()) {
        // Meter 1's port for CheckBench: none when the core has a source, else --port, else the
        // settings' mapped port.
        const QString port1 = m_core->Source() ? QString() : !m_options.device.isEmpty() ? m_options.device
                                                                                        : ReadMappedPort(Settings.PORT);
        problems << CheckBench(spec, port1);
    }
    if (fromOptions) {
        // A channel given on the command line that cannot be worked out is a mistake to mend now.
        const TComputedSet computed(spec);
        for (qsizetype i = 0; i < spec.Calcs.size(); ++i)
            if (const auto &e = computed.Errors().value(i))
                problems << QStringLiteral("--calc %1: %2").arg(spec.Calcs[i].Text(), e->text);
    }
    if (m_options.append && spec.IsBench())
        problems << QStringLiteral("--append continues the pair of one meter; a bench is recorded with --out");
    if (!problems.isEmpty()) {
        error(problems.join('\n'));
        m_exit = kExitBadOptions;
        return false;
    }
    if (!spec.IsBench())
        return true;
    // Channels from the settings file that cannot be worked out only warn; the run goes on with
    // them off.
    if (!fromOptions) {
        const TComputedSet computed(spec);
        for (qsizetype i = 0; i < spec.Calcs.size(); ++i)
            if (const auto &e = computed.Errors().value(i))
                error(QStringLiteral("bench: computed channel %1 is off: %2").arg(spec.Calcs[i].Name, e->text));
    }
    m_bench = new TBench(spec, m_core, this);
    // One sheet per further meter; meter 1's rows go to m_sheet.
    m_benchSheets.resize(static_cast<size_t>(spec.Meters.size() - 1));
    connect(m_bench, &TBench::TickTaken, this, &TRecorder::onBenchTick);
    return true;
}

void TRecorder::onBenchTick(const TBenchValues &v)
{
    const TBenchSpec &spec = m_bench->Spec();
    m_benchProgress.clear();
    // Others[i] belongs to spec.Meters[i + 1], and its rows go to m_benchSheets[i].
    for (qsizetype i = 0; i < v.Tick.Others.size(); ++i) {
        const TSample &o = v.Tick.Others[i];
        m_benchSheets[static_cast<size_t>(i)].Add(o);
        if (m_feed)
            m_feed->PublishAs(spec.Meters[i + 1].Name, o);
        m_benchProgress << QStringLiteral("%1 [%2]").arg(spec.Meters[i + 1].Name, o.Main);
    }
    if (!spec.Calcs.isEmpty()) {
        if (m_feed)
            m_feed->PublishComputed(spec.Name, TBench::ComputedJson(spec, v));
    }
    // Values show six significant digits, or "-" when not computed: 12.345678 with unit W reads
    // "12.3457 W".
    for (qsizetype i = 0; i < spec.Calcs.size() && i < v.Computed.size(); ++i)
        m_benchProgress << QStringLiteral("%1 %2%3").arg(spec.Calcs[i].Name,
                                                         v.Computed[i] ? QString::number(*v.Computed[i], 'g', 6)
                                                                       : QStringLiteral("-"),
                                                         spec.Calcs[i].Unit.isEmpty() ? QString()
                                                                                      : ' ' + spec.Calcs[i].Unit);
}

void TRecorder::writeBenchFiles(const QString &out)
{
    if (!m_bench)
        return;
    const TBenchSpec &spec = m_bench->Spec();
    for (size_t i = 0; i < m_benchSheets.size(); ++i) {
        // A copy of the settings with only TYPE changed, so each further meter's companion names
        // its own type.
        TSettings s = Settings;
        s.TYPE = spec.Meters[static_cast<qsizetype>(i) + 1].Type;
        // Further meters' pairs are numbered from 2, after meter 1.
        WriteRecordPair(BenchSiblingPath(out, static_cast<int>(i) + 2), m_benchSheets[i].DataBytes(),
                        TRecordSheet::ConfigBytes(s));
    }
    m_bench->WriteFiles(out);
}

void TRecorder::onSample(const TSample &s)
{
    ++m_rows;
    if (!m_options.append) {
        m_sheet.Add(s);
    } else if (m_exit == kExitDone) {
        try {
            m_append.Add(s);
        } catch (const AppError &e) {
            // The pair is what the run is for: the run ends, the file keeping its whole rows.
            error(e.text());
            m_exit = kExitOutFailed;
            // The stop is queued rather than called from inside the core's SampleTaken emission.
            QTimer::singleShot(0, this, [this] { m_core->Stop(); });
        }
    }
    if (s.Accepted)
        ++m_accepted;
    m_lastMain = s.Main;
    if (m_terminal)
        showProgress();
}

// A meter that stopped answering is "silent", one whose device went away is "gone", as the window says.
QString TRecorder::waitWord() const
{
    return m_core->WaitCause() == QLatin1String("silent") ? QStringLiteral("silent") : QStringLiteral("gone");
}

void TRecorder::onWait(bool waiting)
{
    // After a run that ended while waiting the feed goes from "waiting" to "offline".
    if (m_feed && (waiting || !m_ended))
        m_feed->SetWaiting(waiting);
    const QDateTime since = m_core->WaitingSince();
    if (waiting)
        error(QStringLiteral("meter %1 since %2, waiting").arg(waitWord(), since.toString(QStringLiteral("HH:mm:ss"))));
    else if (m_core->WaitEndedBy() == QLatin1String("back"))
        error(QStringLiteral("meter back after %1").arg(clock(since.msecsTo(QDateTime::currentDateTime()))));
    if (m_terminal)
        showProgress();
}

void TRecorder::showProgress()
{
    // After the end the final line stays as it is.
    if (m_ended)
        return;
    if (m_core->Waiting()) {
        const QDateTime since = m_core->WaitingSince();
        // The carriage return and the erase-to-end code overwrite the previous progress line in
        // place.
        std::printf("\rMeter %s since %s, waiting %s\x1b[K", qPrintable(waitWord()),
                    qPrintable(since.toString(QStringLiteral("HH:mm:ss"))),
                    qPrintable(clock(since.msecsTo(QDateTime::currentDateTime()))));
        std::fflush(stdout);
        return;
    }
    const int next = m_core->PollTimer()->remainingTime();
    const QString bench = m_benchProgress.isEmpty() ? QString() : ", " + m_benchProgress.join(", ");
    std::printf("\r%d samples, %d accepted, main [%s]%s, %s elapsed, next poll in %.1f s\x1b[K", m_rows,
                m_accepted, qPrintable(m_lastMain), qPrintable(bench), qPrintable(clock(m_elapsed.elapsed())),
                next < 0 ? 0.0 : next / 1000.0);
    std::fflush(stdout);
}

void TRecorder::onEnded(RunEnd why, const QString &text)
{
    // Handled once: a repeated end, or one after a failed Start set m_ended, is ignored.
    if (m_ended)
        return;
    if (m_progress)
        m_progress->stop();
    if (m_terminal)
        std::fputs("\n", stdout);
    m_ended = true;
    // The further meters' row of meter 1's last sample, before the pairs are written.
    if (m_bench)
        m_bench->Run()->Flush();
    if (const int outages = m_core->Outages()) {
        const QString journal = m_core->JournalPath();
        // Two outages read "away 2 times", followed by the events file beside the journal when
        // there is one.
        error(QStringLiteral("the meter was away %1 time%2 during the run%3")
                  .arg(outages)
                  .arg(outages == 1 ? "" : "s")
                  .arg(journal.isEmpty() ? QString()
                                         : QStringLiteral(" (see %1)").arg(QDir::toNativeSeparators(RunEventsPath(journal)))));
    }
    switch (why) {
    case RunEnd::NoReply:
        error(QStringLiteral("the meter does not answer: %1").arg(text));
        m_exit = kExitSilent;
        break;
    case RunEnd::LinkLost:
        error(QStringLiteral("the device vanished: %1").arg(text));
        m_exit = kExitVanished;
        break;
    // A limit reports its message but leaves the exit code as it was.
    case RunEnd::Limit:
        error(text);
        break;
    case RunEnd::CountReached:
    case RunEnd::Operator:
        // Count and operator ends are normal; on a terminal an operator stop reports how many
        // samples were taken.
        if (m_terminal)
            std::printf("%s\n",
                        qPrintable(why == RunEnd::Operator
                                       ? QStringLiteral("Stopped after %1 samples").arg(m_rows)
                                       : text));
        break;
    }
    // Pair, then summary, then the feed, so file errors can still change m_exit before Done.
    if (!m_options.out.isEmpty())
        writePair();
    writeSummary();
    if (m_feed) {
        connect(m_feed, &TLabFeed::Finished, this, &TRecorder::finish);
        // The feed has mqttWait seconds to deliver what it holds; finish runs on Finished.
        m_feed->Finish(m_options.mqttWait * 1000);
    } else {
        // Queued, so Done is emitted from the event loop rather than from inside onEnded.
        QTimer::singleShot(0, this, &TRecorder::finish);
    }
}

void TRecorder::writePair()
{
    try {
        if (m_options.append) {
            // Appended rows are already on disk; End only adds an empty run's row and closes.
            m_append.End();
            return;
        }
        QString out = m_options.out;
        if (!m_options.overwrite) {
            // Unless --overwrite, an existing pair is kept and this run goes to the first free
            // NAME_n pair.
            const DataFileNames names = FreeRecordPair(out), asked = DeriveDataFileNames(out);
            if (names.data != asked.data) {
                // Names the file that made the pair taken: the data file if present, else the
                // companion.
                const QString kept = QFileInfo::exists(asked.data) ? asked.data : asked.companion;
                error(QStringLiteral("%1 exists and is kept; this run is in %2 and %3")
                          .arg(QDir::toNativeSeparators(kept), QDir::toNativeSeparators(names.data),
                               QFileInfo(names.companion).fileName()));
                out = names.data;
            }
        }
        WriteRecordPair(out, m_sheet.DataBytes(), TRecordSheet::ConfigBytes(Settings));
        // Bench pairs are named from the pair actually written, so they follow a NAME_n choice.
        writeBenchFiles(DeriveDataFileNames(out).data);
    } catch (const AppError &e) {
        error(e.text());
        m_exit = kExitOutFailed;
    }
}

void TRecorder::writeSummary()
{
    // No watch means Start failed before makeWatch, leaving nothing to summarise.
    if (!m_watch)
        return;
    m_watch->Stop();
    if (!m_options.summary.isEmpty() || m_terminal)
        for (const QString &line : m_watch->SummaryLines())
            error(line);
    if (m_options.summary.isEmpty())
        return;
    try {
        // QSaveFile replaces the file only at commit, so a failed write leaves any old summary in
        // place.
        QSaveFile f(m_options.summary);
        WriteWhole(f, m_watch->SummaryJson());
        if (!f.commit())
            throw AppError(QStringLiteral("Cannot create file %1").arg(m_options.summary));
    } catch (const AppError &e) {
        error(e.text());
        m_exit = kExitOutFailed;
    }
}

void TRecorder::onSignal()
{
    char buf[16];
    // Drains every byte, so several signals give one pass; the non-blocking read ends the loop
    // when the pipe is empty.
    while (::read(SignalPipe(), buf, sizeof buf) > 0) {
    }
    // The second check covers a Stop that already ended the run through onEnded.
    if (!m_ended) {
        m_core->Stop();
        // A run that had not started ends all the same.
        if (!m_ended)
            onEnded(RunEnd::Operator, QString());
    } else if (m_feed) {
        // Asked again while the feed delivers its last samples: stop waiting.
        m_feed->Finish(0);
    }
}

void TRecorder::finish()
{
    // An alarm's command started at the run's last samples is let finish (its own timeout bounds it).
    if (m_watch && m_watch->CommandsRunning() > 0) {
        // Called again once the commands are done; the single-shot connection then removes itself.
        connect(m_watch, &TRunWatch::CommandsDone, this, &TRecorder::finish, Qt::SingleShotConnection);
        return;
    }
    if (m_feed) {
        const QString report =
            QStringLiteral("lab feed: %1 samples delivered, %2 dropped for a full queue, %3 not delivered")
                .arg(m_feed->Delivered())
                .arg(m_feed->Dropped())
                .arg(m_feed->Unsent());
        // Losses always go to stderr; a clean report is shown only on a terminal.
        if (m_feed->Dropped() > 0 || m_feed->Unsent() > 0)
            error(report + (m_feed->LastError().isEmpty()
                                ? QString()
                                : QStringLiteral(" (%1)").arg(m_feed->LastError())));
        else if (m_terminal)
            std::printf("%s\n", qPrintable(report));
    }
    std::fflush(stdout);
    emit Done();
}

} // namespace Zentrix
