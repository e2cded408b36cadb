#include "acquisition/BenchRun.h"

#include "acquisition/ReadingRule.h"
#include "acquisition/SerialPort.h"
#include "base/AppError.h"
#include "datafile/Journal.h"
#include "settings/Global.h"

#include <QFileInfo>
#include <QTimer>
#include <algorithm>

namespace Zentrix {

struct TBenchRun::Member
{
    std::unique_ptr<TSerialPort> port;
    std::unique_ptr<TReadingSource> source;
    int type = 1;
    QString devicePath;
    DeviceIdentity atStart;
    MeterLink link;
    // This tick's answer.
    bool answered = false;
    std::array<QString, 4> lines;
    std::array<double, 4> full = TSample{}.Full;
    qint64 atMs = 0;
    // A source that went away is tried again every few ticks, not at each: opening one may scan.
    int reopenIn = 0;
    std::unique_ptr<TJournal> journal;
    bool journalFailed = false;

    bool isOpen() const { return port ? port->IsOpen() : source->IsOpen(); }
    void open()
    {
        if (port)
            port->Open();
        else
            source->Open();
    }
    void close()
    {
        if (port)
            port->Close();
        else
            source->Close();
    }
};

TBenchRun::TBenchRun(TRunCore *core, QObject *parent) : QObject(parent), m_core(core), m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_pending)
            flush();
    });
    m_sync = new QTimer(this);
    m_sync->setSingleShot(true);
    m_sync->setInterval(1000);
    connect(m_sync, &QTimer::timeout, this, [this] {
        for (auto &m : m_members)
            if (m->journal && m->journal->IsOpen())
                m->journal->Sync();
    });
    connect(core, &TRunCore::Polled, this, &TBenchRun::onPolled);
    connect(core, &TRunCore::SampleTaken, this, &TBenchRun::onFirstSample);
    connect(core, &TRunCore::RunEnded, this, [this] {
        // Meter 1's last sample gets its row in every further meter's file too.
        Flush();
        Close();
    });
}

TBenchRun::~TBenchRun() { Close(); }

void TBenchRun::AddMeter(std::unique_ptr<TSerialPort> port, int type, const QString &devicePath)
{
    auto m = std::make_unique<Member>();
    m->port = std::move(port);
    m->type = type;
    m->devicePath = devicePath;
    Member *raw = m.get();
    connect(raw->port.get(), &TSerialPort::TriggerAvail, this, [this, raw](int n) { onChars(*raw, n); });
    m_members.push_back(std::move(m));
}

void TBenchRun::AddSource(std::unique_ptr<TReadingSource> source)
{
    auto m = std::make_unique<Member>();
    m->source = std::move(source);
    Member *raw = m.get();
    // A lost device is closed and looked for again; the others go on.
    raw->source->Lost = [raw](const QString &) { raw->source->Close(); };
    m_members.push_back(std::move(m));
}

void TBenchRun::Open()
{
    Close();
    m_pending = false;
    m_maxSkewMs = 0;
    for (size_t i = 0; i < m_members.size(); ++i) {
        Member &m = *m_members[i];
        m.link.Start(0);
        m.answered = false;
        m.journal.reset();
        m.journalFailed = false;
        try {
            m.open();
        } catch (const AppError &e) {
            Close();
            throw AppError(QStringLiteral("Meter %1: %2").arg(i + 2).arg(e.text()));
        }
        if (!m.devicePath.isEmpty())
            m.atStart = Identify(m.devicePath);
    }
}

void TBenchRun::Close()
{
    m_deadline->stop();
    m_sync->stop();
    m_pending = false;
    for (auto &m : m_members) {
        m->close();
        if (m->journal)
            m->journal->End();
    }
}

QString TBenchRun::JournalPath(int meter) const
{
    const size_t i = static_cast<size_t>(meter - 2);
    if (meter < 2 || i >= m_members.size() || !m_members[i]->journal || !m_members[i]->journal->IsOpen())
        return {};
    return m_members[i]->journal->DataPath();
}

void TBenchRun::onPolled()
{
    // Answers that came but were not yet read belong to the tick going on: taken first. A tick of
    // meter 1 that made no sample leaves no row anywhere; one that did is told now at the latest,
    // with what came.
    for (auto &m : m_members)
        if (m->port && m->port->IsOpen())
            m->port->ReadPending();
    if (m_pending)
        flush();
    m_tickClock.start();
    for (auto &mp : m_members) {
        Member &m = *mp;
        m.answered = false;
        if (!m.isOpen()) {
            if (m.source && m.reopenIn-- > 0)
                continue;
            m.reopenIn = 5;
            // Another adapter that took the meter's name meanwhile is not the meter.
            if (!m.devicePath.isEmpty() && !SameDevice(m.atStart, Identify(m.devicePath)))
                continue;
            try {
                m.open();
            } catch (const AppError &) {
                continue; // still away: blank cells
            }
        }
        if (m.port) {
            // The buffer starts afresh; the count of unanswered polls means nothing here.
            m.link.PollTick(true);
            m.link.NoReplyCount = 0;
            m.port->PutString(QStringLiteral("D"));
        } else if (const auto readings = m.source->Take()) {
            m.link.TakeLines(ReadingLines(*readings));
            m.lines = {m.link.LineMain, m.link.LineSub1, m.link.LineSub2, m.link.LineSub3};
            m.full = FullNumbers(*readings);
            m.answered = true;
            m.atMs = m_tickClock.elapsed();
        }
    }
}

void TBenchRun::onChars(Member &m, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!m.port->IsOpen())
            break;
        if (!m.link.FeedChar(m.port->GetChar()))
            continue;
        if (m.link.ResponseLongEnough()) {
            m.link.Normalize();
            m.link.OnePacket_Parser();
            m.lines = {m.link.LineMain, m.link.LineSub1, m.link.LineSub2, m.link.LineSub3};
            m.answered = true;
            m.atMs = m_tickClock.elapsed();
        }
        m.link.EndResponse();
    }
    if (m_pending && allAnswered())
        flush();
}

bool TBenchRun::allAnswered() const
{
    return std::all_of(m_members.begin(), m_members.end(), [](const auto &m) { return m->answered; });
}

void TBenchRun::onFirstSample(const TSample &s)
{
    m_first = s;
    m_firstAtMs = m_tickClock.isValid() ? m_tickClock.elapsed() : 0;
    m_pending = true;
    if (allAnswered()) {
        flush();
        return;
    }
    // The others have until the next poll to answer; a meter that never does ends its tick there.
    m_deadline->start(std::max(100, m_core->PollTimer()->interval() - 50));
}

void TBenchRun::flush()
{
    m_deadline->stop();
    m_pending = false;
    TBenchTick t;
    t.First = m_first;
    qint64 first = m_firstAtMs, last = m_firstAtMs;
    for (size_t i = 0; i < m_members.size(); ++i) {
        Member &m = *m_members[i];
        TSample o;
        o.Number = m_first.Number;
        o.Stamp = m_first.Stamp;
        o.TakenMs = m_first.TakenMs;
        o.Time = m_first.Time;
        o.Accepted = m_first.Accepted;
        o.Counted = m.port != nullptr;
        if (m.answered) {
            o.Main = m.lines[0];
            o.Sub1 = m.lines[1];
            o.Sub2 = m.lines[2];
            o.Sub3 = m.lines[3];
            if (m.source)
                o.Full = m.full;
            first = std::min(first, m.atMs);
            last = std::max(last, m.atMs);
        }
        JudgeSample(o);
        journal(static_cast<int>(i), o);
        t.Answered << m.answered;
        t.Others << o;
        // An answer belongs to one tick only.
        m.answered = false;
    }
    t.SkewMs = last - first;
    m_maxSkewMs = std::max(m_maxSkewMs, t.SkewMs);
    emit TickTaken(t);
}

void TBenchRun::journal(int index, const TSample &s)
{
    Member &m = *m_members[static_cast<size_t>(index)];
    const QString first = m_core->JournalPath();
    // The run's last row may come after meter 1's journal closed: its path stays the run's.
    if (m.journalFailed || first.isEmpty())
        return;
    if (!m.journal) {
        // Beside meter 1's pair, with the settings of the run and this meter's scale rules.
        m.journal = std::make_unique<TJournal>(QFileInfo(first).absolutePath() + '/');
        TSettings s1 = Settings;
        s1.TYPE = m.type;
        const QString stem = first.left(first.size() - 4) + QStringLiteral(".m%1").arg(index + 2);
        if (!m.journal->BeginAt(stem, s1)) {
            m.journalFailed = true;
            return;
        }
    }
    if (!m.journal->Append({QString::number(s.Number), s.Main, s.Sub1, s.Sub2, s.Sub3, s.Time})) {
        m.journalFailed = true;
        return;
    }
    if (!m_sync->isActive())
        m_sync->start();
}

} // namespace Zentrix
