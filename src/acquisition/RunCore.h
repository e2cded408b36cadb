#pragma once

#include "base/Sample.h"
#include "datafile/Journal.h"
#include "acquisition/MeterLink.h"
#include "acquisition/ReadingRule.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <memory>

class QTimer;

namespace Zentrix {

class TSerialPort;

// A source of readings other than the meter on the serial link (a device that streams at its own
// rate): at each poll tick it hands over the newest reading of each channel, or nothing.
class TReadingSource
{
public:
    virtual ~TReadingSource() = default;
    // Throws AppError with a plain message when the device cannot be opened.
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The newest readings of MAIN, SUB1, SUB2, SUB3 since the last call, as the device gave them:
    // the run makes their lines. Nothing when no new reading came (an unanswered poll).
    virtual std::optional<TReadings> Take() = 0;
    // A source that answers on request (a SCPI meter) is asked at each poll tick and calls Arrived
    // when its answer is in; one that streams (libsigrok) is only taken from at the tick.
    virtual bool AnswersOnRequest() const { return false; }
    // False when the question was not put (the last one is still being answered).
    virtual bool Request() { return false; }
    std::function<void()> Arrived;
    // Every reading is kept for the run instead of the newest alone (a source that streams calls
    // Arrived as they come, and Take hands them over one by one, oldest first).
    virtual void SetEveryReading(bool on) { (void)on; }
    // Set by the run: the device went away under an open source.
    std::function<void(const QString &reason)> Lost;
};

// The run's pace: a sample per poll tick of INTERVAL seconds, or every reading the source gives,
// as soon as it gives it (a meter that answers on request is asked again at once, or each
// intervalMs when set; the serial meter is polled each intervalMs, down to what its wire carries).
struct TPace
{
    bool EveryReading = false;
    int IntervalMs = 0;
};
// A response of 56 characters at 9600 baud, 10 bits a character.
constexpr int kWireLimitMs = 59;

// How a run ended.
// Limit: the run came to the end of what can be numbered or held (the text says which).
enum class RunEnd { Operator, NoReply, CountReached, LinkLost, Limit };

// Whether a run waits for its meter instead of ending: when the device goes away (lost), and when
// the meter stops answering (silence); waitLimitS bounds a wait (0: none), lookMs is how often a
// gone device is looked for.
struct TReconnect
{
    bool lost = false;
    bool silence = false;
    int waitLimitS = 0;
    int lookMs = 1000;
};

// A run from its start to its end, with no window: the port, the poll timer, the meter link, the
// rule that accepts a sample, the sample counter, the ends of a run and the journal. Windows and
// the recorder drive it and listen to it.
class TRunCore : public QObject
{
    Q_OBJECT

public:
    explicit TRunCore(QObject *parent = nullptr);
    // A run still going ends here, its journal closed as at any end.
    ~TRunCore() override;

    // Tests put a port of their own in place of the real one.
    void SetPort(std::unique_ptr<TSerialPort> port);
    // Another source of readings in place of the serial meter link; none puts the link back.
    void SetSource(std::unique_ptr<TReadingSource> source);
    TReadingSource *Source() const { return m_source.get(); }
    // Whether the run's port or source is open.
    bool LinkOpen() const;
    TSerialPort *Port() const { return m_port.get(); }
    QTimer *PollTimer() const { return m_poll; }

    // Starts a run with the settings of now. Throws with the port's error text when the port cannot
    // be opened; the run has not started then.
    void Start();
    // The operator's end; a run already ended stays so.
    void Stop();
    // A listener can hold no more of the run: it ends as RunEnd::Limit with text, told once the
    // sample being handed on has reached everyone.
    void Limit(const QString &text);
    // Polling, or waiting for the meter.
    bool Running() const;

    // Read at Start.
    void SetPace(const TPace &pace) { m_pace = pace; }
    const TPace &Pace() const { return m_pace; }
    // The poll tick's interval of this run, in ms.
    int TickMs() const;

    // Off unless set; read at each outage.
    void SetReconnect(const TReconnect &r) { m_reconnect = r; }
    const TReconnect &Reconnect() const { return m_reconnect; }
    // Whether the device at the run's port now is the run's own; unset, any device that opens is.
    std::function<bool()> SameDevice;
    // The run waits for its meter: since when, and why ("gone" or "silent").
    bool Waiting() const { return m_waiting; }
    QDateTime WaitingSince() const { return m_waitSince; }
    QString WaitCause() const { return m_waitCause; }
    // How the last wait ended: "back", "stop" (the run ended meanwhile) or "limit".
    QString WaitEndedBy() const { return m_waitEndedBy; }
    // The run's outages so far, the one going on included.
    int Outages() const { return m_outages; }

    // The poll tick and the receive handler.
    void RTimerTimer();
    void Comm1TriggerAvail(int count);
    void OnePacket_Parser();
    bool TriggerCheck(const QString &line);
    bool CaptureCheck(const QString &line);

    MeterLink Link;
    // Lines of each response go here while it is set (the trace window).
    std::function<void(const QString &)> Trace;
    // An error that ends one of the run's handlers is told here (the window shows it, the recorder
    // prints it); it never unwinds through Qt's event dispatch.
    std::function<void(const QString &)> OnError;

    // The journal: on unless the settings file says JOURNAL=0, in RunsDir(); retention limits.
    void SetJournalDir(const QString &dir) { m_journalDir = dir; }
    QString JournalDir() const;
    int MaxRuns = 200;
    qint64 MaxRunBytes = qint64(2) << 30;
    // Whether this run's samples reach the journal; false before the first sample or after a fault.
    bool Journaling() const { return m_journal && m_journal->IsOpen(); }
    QString JournalPath() const { return m_journal ? m_journal->DataPath() : QString(); }
    // One line of the run's events file (a JSON object); kept until the journal has its run.
    void JournalEvent(const QByteArray &json);
    // When the last run was started; invalid before the first.
    QDateTime StartedAt() const { return m_started; }

signals:
    // A poll went out; a response of four lines came in (whether it made a sample or not).
    void Polled();
    void Answered();
    // Every sample of the run, in order; the journal holds it already.
    void SampleTaken(const TSample &sample);
    // The run ended by itself (or by Stop: RunEnd::Operator, with no text); text is for the operator.
    void RunEnded(RunEnd why, const QString &text);
    // The journal cannot be written: the run goes on without it. Once per run.
    void JournalFailed(const QString &text);
    // A wait for the meter began or ended (see Waiting).
    void WaitChanged(bool waiting);

private:
    void processResponse();
    // From the lines in Link on, one road for every source: trigger, capture, number, journal.
    void takeSample();
    void halt();
    void journalSample(const TSample &s);
    void linkLost();
    // Opens the run's source, else its port; throws as they do.
    void openLink();
    // The meter is waited for: with the port closed and looked for (gone), or polled on (silent).
    void beginWait(const QString &cause);
    // The wait is over: how it ended goes to the run's events.
    void endWait(const QString &how);
    void lookTick();
    bool waitTooLong() const;
    // Three polls went unanswered: the run ends (true), or a silent meter is waited for.
    bool silenceEndsRun();
    // The wait ran out: the run ends as why says.
    void endAtWaitLimit(RunEnd why);
    QString noReplyText() const;

    void sourceTick();
    // The source's readings, if any came, become the run's sample; false when none came.
    bool sourceTake();
    void sourceArrived();
    // Asks a source that answers on request: at each tick, or when a pace of its own is due.
    void request();
    // Whether the next reading of a run at a pace of its own is due: the pace is kept on average
    // (a tick that came while the meter was answering is made up), but not caught up after a pause.
    bool readingDue();
    // Every reading's pace: a source silent for three ticks or three seconds, whichever is longer,
    // makes the tick count as the fourth unanswered poll.
    void judgeSilence();
    void answered();
    void tellPendingEnd();
    // Runs a handler so that an error ends it at our side.
    template <class F> void guard(F f) noexcept;

    std::unique_ptr<TSerialPort> m_port;
    std::unique_ptr<TReadingSource> m_source;
    QTimer *m_poll;
    QTimer *m_sync;
    QTimer *m_look;
    TReconnect m_reconnect;
    TPace m_pace;
    // The full numbers of the source's readings now in Link's lines.
    std::array<double, 4> m_full{};
    qint64 m_lastAnswerMs = 0;
    QElapsedTimer m_clock;
    qint64 m_requests = 0;
    bool m_waiting = false;
    QDateTime m_waitSince;
    QString m_waitCause;
    QString m_waitEndedBy;
    int m_outages = 0;
    // Events met before the journal's first row made its files.
    QList<QByteArray> m_pendingEvents;
    std::unique_ptr<TJournal> m_journal;
    QString m_journalDir;
    QDateTime m_started;
    bool m_journalWanted = false;
    bool m_journalFailed = false;
    // An end found inside a handler, told once the handler is done.
    bool m_ended = false;
    RunEnd m_endWhy = RunEnd::Operator;
    QString m_endText;
};

} // namespace Zentrix
