#include "acquisition/RunCore.h"

#include "base/AppError.h"

#include "acquisition/SerialPort.h"
#include "base/LocaleFormat.h"
#include "settings/Global.h"
#include "settings/Sections.h"

#include <QTimer>
#include <climits>
#include <utility>

namespace Zentrix {

template <class F> void TRunCore::guard(F f) noexcept
{
    QString text;
    try {
        f();
        return;
    } catch (...) {
        text = CurrentErrorText();
    }
    try {
        if (OnError)
            OnError(text);
        else
            qWarning("%s", qPrintable(text));
    } catch (...) {
    }
}

TRunCore::TRunCore(QObject *parent)
    : QObject(parent), m_poll(new QTimer(this)), m_sync(new QTimer(this)), m_look(new QTimer(this))
{
    connect(m_look, &QTimer::timeout, this, [this] { guard([this] { lookTick(); }); });
    connect(m_poll, &QTimer::timeout, this, [this] { guard([this] { RTimerTimer(); }); });
    // What was written reaches the disk within a second, without a sync per sample.
    m_sync->setSingleShot(true);
    m_sync->setInterval(1000);
    connect(m_sync, &QTimer::timeout, this, [this] {
        // A sync that fails turns the journal off for the run; nothing here throws.
        if (!m_journal || !m_journal->IsOpen())
            return;
        m_journal->Sync();
        if (!m_journal->IsOpen() && !m_journalFailed) {
            m_journalFailed = true;
            emit JournalFailed(m_journal->Error());
        }
    });
    SetPort(std::make_unique<TComPort>());
}

TRunCore::~TRunCore()
{
    // Nobody is told any more: the listeners may be going away too.
    blockSignals(true);
    halt();
}

void TRunCore::SetPort(std::unique_ptr<TSerialPort> port)
{
    if (m_port)
        m_port->disconnect(this);
    m_port = std::move(port);
    connect(m_port.get(), &TSerialPort::TriggerAvail, this,
            [this](int n) { guard([this, n] { Comm1TriggerAvail(n); }); });
    connect(m_port.get(), &TSerialPort::LinkLost, this, [this] { guard([this] { linkLost(); }); });
}

void TRunCore::SetSource(std::unique_ptr<TReadingSource> source)
{
    halt();
    m_source = std::move(source);
    if (!m_source)
        return;
    m_source->Lost = [this](const QString &) { guard([this] { linkLost(); }); };
    m_source->Arrived = [this] { guard([this] { sourceArrived(); }); };
}

QString TRunCore::JournalDir() const
{
    return m_journalDir.isEmpty() ? RunsDir() : m_journalDir;
}

void TRunCore::openLink()
{
    if (m_source)
        m_source->Open();
    else
        m_port->Open();
}

bool TRunCore::LinkOpen() const
{
    return m_source ? m_source->IsOpen() : m_port->IsOpen();
}

bool TRunCore::Running() const
{
    return m_poll->isActive() || m_waiting;
}

void TRunCore::Start()
{
    halt();
    m_port->SetPortNumber(Settings.PORT);
    Link.Start(Settings.DELAY);
    m_poll->setInterval(TickMs());
    // A pace of a few ms is kept to the ms, not to Qt's coarse timers' 5 %.
    m_poll->setTimerType(m_pace.EveryReading && m_pace.IntervalMs > 0 && m_pace.IntervalMs < 1000 ? Qt::PreciseTimer
                                                                                                  : Qt::CoarseTimer);
    m_clock.start();
    // The first reading is due at the first tick, as a poll is.
    m_requests = 1;
    if (m_source)
        m_source->SetEveryReading(m_pace.EveryReading);
    m_lastAnswerMs = QDateTime::currentMSecsSinceEpoch();
    m_poll->start();
    try {
        openLink();
    } catch (...) {
        // A port that cannot be opened leaves the run unstarted.
        m_poll->stop();
        throw;
    }
    m_started = QDateTime::currentDateTime();
    m_journalWanted = ReadJournalWanted();
    m_journalFailed = false;
    m_journal.reset();
    m_ended = false;
    m_outages = 0;
    m_pendingEvents.clear();
}

void TRunCore::Stop()
{
    const bool wasRunning = Running();
    halt();
    if (wasRunning)
        emit RunEnded(RunEnd::Operator, QString());
}

void TRunCore::halt()
{
    if (m_waiting)
        endWait(QStringLiteral("stop"));
    m_look->stop();
    m_poll->stop();
    m_port->Close();
    if (m_source)
        m_source->Close();
    m_sync->stop();
    if (m_journal)
        m_journal->End();
}

int TRunCore::TickMs() const
{
    if (m_pace.EveryReading && m_pace.IntervalMs > 0)
        return std::max(m_pace.IntervalMs, m_source ? 1 : kWireLimitMs);
    // An interval below one second would poll the meter without pause.
    const qint64 ms = qint64(std::max(Settings.INTERVAL, 1)) * 1000;
    return static_cast<int>(std::min<qint64>(ms, INT_MAX));
}

void TRunCore::judgeSilence()
{
    if (!m_pace.EveryReading)
        return;
    const qint64 silentMs = std::max<qint64>(3000, 3 * qint64(TickMs()));
    Link.NoReplyCount = QDateTime::currentMSecsSinceEpoch() - m_lastAnswerMs >= silentMs ? 3 : 0;
}

void TRunCore::answered()
{
    m_lastAnswerMs = QDateTime::currentMSecsSinceEpoch();
    emit Answered();
}

QString TRunCore::noReplyText() const
{
    return QStringLiteral("Check Your System (Unit or COM%1)").arg(Settings.PORT);
}

void TRunCore::RTimerTimer()
{
    if (m_waiting && waitTooLong()) {
        endAtWaitLimit(RunEnd::NoReply);
        return;
    }
    if (m_source) {
        sourceTick();
        return;
    }
    // A busy program may come to the poll before the last answer's bytes were read: they are taken
    // first, or the poll would start the buffer afresh and a device that goes away after answering
    // would take them with it.
    if (m_port->IsOpen())
        m_port->ReadPending();
    judgeSilence();
    switch (Link.PollTick(m_port->IsOpen())) {
    case MeterLink::Tick::PortClosed:
        break;
    case MeterLink::Tick::GiveUp:
        if (silenceEndsRun())
            break;
        [[fallthrough]];
    case MeterLink::Tick::Poll:
        emit Polled();
        m_port->PutString(QStringLiteral("D"));
        break;
    }
}

void TRunCore::sourceTick()
{
    // The same counting as for the meter: no new reading is an unanswered poll.
    judgeSilence();
    switch (Link.PollTick(m_source->IsOpen())) {
    case MeterLink::Tick::PortClosed:
        return;
    case MeterLink::Tick::GiveUp:
        if (silenceEndsRun())
            return;
        break;
    case MeterLink::Tick::Poll:
        break;
    }
    emit Polled();
    if (m_source->AnswersOnRequest()) {
        if (readingDue())
            request();
    } else {
        while (sourceTake() && m_pace.EveryReading && Running()) {
        }
    }
}

void TRunCore::sourceArrived()
{
    if (!Running())
        return;
    if (!m_pace.EveryReading) {
        sourceTake();
        return;
    }
    while (Running() && sourceTake()) {
    }
    // Asked again at once, unless the run keeps a pace of its own and the next reading is not due.
    if (Running() && m_source->AnswersOnRequest() && readingDue())
        request();
}

bool TRunCore::readingDue()
{
    if (!m_pace.EveryReading || m_pace.IntervalMs <= 0)
        return true;
    const qint64 now = m_clock.elapsed();
    // After a wait or a slow meter the pace starts afresh: no burst of readings to catch up.
    if (now - m_requests * m_pace.IntervalMs > std::max<qint64>(2 * qint64(m_pace.IntervalMs), 1000))
        m_requests = now / m_pace.IntervalMs;
    return now >= m_requests * m_pace.IntervalMs;
}

void TRunCore::request()
{
    if (m_source->Request())
        ++m_requests;
}

bool TRunCore::sourceTake()
{
    const auto readings = m_source->Take();
    if (!readings)
        return false;
    if (m_waiting)
        endWait(QStringLiteral("back"));
    // The readings become lines once, here, and take the road of a meter's lines from here on.
    Link.TakeLines(ReadingLines(*readings), Trace);
    m_full = FullNumbers(*readings);
    takeSample();
    Link.EndResponse();
    answered();
    tellPendingEnd();
    return true;
}

void TRunCore::linkLost()
{
    // The device went away: the run waits for it when asked to, or ends as it does for a meter
    // that stays silent.
    if (m_reconnect.lost && Running()) {
        beginWait(QStringLiteral("gone"));
        return;
    }
    halt();
    emit RunEnded(RunEnd::LinkLost, noReplyText());
}

bool TRunCore::silenceEndsRun()
{
    if (!m_reconnect.silence) {
        halt();
        emit RunEnded(RunEnd::NoReply, noReplyText());
        return true;
    }
    // A silent meter waited for is asked on, each tick, until it answers (RTimerTimer ends the
    // wait at its limit).
    if (!m_waiting)
        beginWait(QStringLiteral("silent"));
    Link.NoReplyCount = 0;
    Link.PollTick(true);
    return false;
}

void TRunCore::endAtWaitLimit(RunEnd why)
{
    endWait(QStringLiteral("limit"));
    halt();
    emit RunEnded(why, noReplyText());
}

bool TRunCore::waitTooLong() const
{
    return m_reconnect.waitLimitS > 0 &&
           m_waitSince.secsTo(QDateTime::currentDateTime()) >= m_reconnect.waitLimitS;
}

void TRunCore::beginWait(const QString &cause)
{
    // A silent meter that then goes away is one outage, from the silence on.
    if (!m_waiting) {
        m_waiting = true;
        m_waitSince = QDateTime::currentDateTime();
        ++m_outages;
    }
    m_waitCause = cause;
    if (cause == QLatin1String("gone")) {
        // No polls and no port held while the device is away; the journal stays open.
        m_poll->stop();
        m_port->Close();
        if (m_source)
            m_source->Close();
        m_look->setInterval(std::max(m_reconnect.lookMs, 1));
        m_look->start();
    }
    emit WaitChanged(true);
}

void TRunCore::endWait(const QString &how)
{
    m_waiting = false;
    m_waitEndedBy = how;
    m_look->stop();
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 ms = m_waitSince.msecsTo(now);
    JournalEvent(QStringLiteral(
                     R"({"event":"outage","cause":"%1","start":"%2","end":"%3","length_s":%4,"ended":"%5"})")
                     .arg(m_waitCause, m_waitSince.toString(Qt::ISODateWithMs),
                          now.toString(Qt::ISODateWithMs), QString::number(ms / 1000.0, 'f', 3), how)
                     .toUtf8());
    emit WaitChanged(false);
}

void TRunCore::lookTick()
{
    if (!m_waiting)
        return;
    if (waitTooLong()) {
        endAtWaitLimit(RunEnd::LinkLost);
        return;
    }
    if (SameDevice && !SameDevice())
        return;
    try {
        openLink();
    } catch (...) {
        return; // not back yet
    }
    endWait(QStringLiteral("back"));
    // Asked at once, then at the run's pace again; its silence counts from now.
    Link.EndResponse();
    m_lastAnswerMs = QDateTime::currentMSecsSinceEpoch();
    m_poll->start();
    RTimerTimer();
}

void TRunCore::JournalEvent(const QByteArray &json)
{
    if (m_journal && !m_journal->DataPath().isEmpty())
        m_journal->AppendEvent(json);
    else
        m_pendingEvents << json;
}

void TRunCore::Comm1TriggerAvail(int count)
{
    for (int i = 0; i < count; ++i) {
        // A run that stopped within this notification reads no more from the closed port.
        if (!m_port->IsOpen())
            break;
        if (!Link.FeedChar(m_port->GetChar()))
            continue;
        // The meter's first answer ends a wait for it.
        if (m_waiting)
            endWait(QStringLiteral("back"));
        if (Link.ResponseLongEnough())
            processResponse();
        Link.EndResponse();
        answered();
    }
    tellPendingEnd();
}

void TRunCore::tellPendingEnd()
{
    // An end met on the way is told once the handler is done with the port.
    if (m_ended) {
        m_ended = false;
        emit RunEnded(m_endWhy, m_endText);
    }
}

void TRunCore::OnePacket_Parser()
{
    if (Trace)
        Link.OnePacket_Parser(Trace);
    else
        Link.OnePacket_Parser();
}

bool TRunCore::TriggerCheck(const QString &line)
{
    return Zentrix::TriggerCheck(Link, Settings, line);
}

bool TRunCore::CaptureCheck(const QString &line)
{
    return Zentrix::CaptureCheck(Settings, line);
}

void TRunCore::processResponse()
{
    Link.Normalize();
    OnePacket_Parser();
    takeSample();
}

void TRunCore::takeSample()
{
    const QString &main = Link.ChosenLine(Settings.MAINCHANNEL);
    if (main.size() <= 12)
        return;
    TSample s;
    s.Main = Link.LineMain;
    s.Sub1 = Link.LineSub1;
    s.Sub2 = Link.LineSub2;
    s.Sub3 = Link.LineSub3;
    s.Counted = !m_source;
    if (m_source)
        s.Full = m_full;
    JudgeSample(s);
    // The trigger and the capture judge the main channel's value as judged for everyone.
    const int mc = Settings.MAINCHANNEL >= 1 && Settings.MAINCHANNEL <= 3 ? Settings.MAINCHANNEL : 0;
    const ValueJudge &value = s.Values[static_cast<size_t>(mc)];
    s.Accepted = true;
    if (Link.TriggerPending && Settings.TRIGGER > 0)
        s.Accepted = Zentrix::TriggerCheck(Link, Settings, value);
    if (Settings.CAPTURE > 0 && !Zentrix::CaptureCheck(Settings, value))
        s.Accepted = false;
    s.Number = SampleCounter;
    s.TakenMs = QDateTime::currentMSecsSinceEpoch();
    s.Stamp = CurrentLocalSecond();
    s.Time = CurrentTimeOfDayText();
    // On disk before anyone else sees it: whatever a listener does, the sample is kept.
    journalSample(s);
    emit SampleTaken(s);
    // A number past the last would wrap to a negative one: the run ends with its rows kept.
    if (s.Number == INT_MAX) {
        Limit(QStringLiteral("The run reached the last sample number there is (%1) and ended; every sample is kept")
                  .arg(INT_MAX));
        return;
    }
    AdvanceSampleCounter();
    // A listener that can hold no more ended the run already.
    if (m_ended)
        return;
    if (!Settings.COUNTREP && SampleCounter >= Settings.COUNT) {
        halt();
        m_ended = true;
        m_endWhy = RunEnd::CountReached;
        m_endText = QStringLiteral("Samples completed(%1)").arg(Settings.COUNT);
    }
}

void TRunCore::Limit(const QString &text)
{
    if (!Running())
        return;
    halt();
    m_ended = true;
    m_endWhy = RunEnd::Limit;
    m_endText = text;
}

void TRunCore::journalSample(const TSample &s)
{
    if (!m_journalWanted || m_journalFailed)
        return;
    if (!m_journal) {
        m_journal = std::make_unique<TJournal>(JournalDir());
        if (m_journal->Begin(m_started, Settings))
            PruneRuns(JournalDir(), MaxRuns, MaxRunBytes);
        for (const QByteArray &e : std::exchange(m_pendingEvents, {}))
            m_journal->AppendEvent(e);
    }
    if (m_journal->IsOpen() && m_journal->Append({QString::number(s.Number), s.Main, s.Sub1, s.Sub2, s.Sub3, s.Time})
        && (!s.HasFull() || m_journal->AppendFull(QString::number(s.Number), s.Full))) {
        if (!m_sync->isActive())
            m_sync->start();
        return;
    }
    m_journalFailed = true;
    emit JournalFailed(m_journal->Error());
}

} // namespace Zentrix
