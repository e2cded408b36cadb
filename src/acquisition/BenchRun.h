#pragma once

#include "acquisition/DeviceIdentity.h"
#include "acquisition/MeterLink.h"
#include "acquisition/RunCore.h"
#include "base/Sample.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <array>
#include <functional>
#include <memory>

class QTimer;

namespace Zentrix {

class TSerialPort;

// One tick of a bench: meter 1's sample and a sample of each further meter with meter 1's number,
// date and time. A further meter that did not answer within the tick has four empty lines.
struct TBenchTick
{
    TSample First;
    QList<TSample> Others;
    QList<bool> Answered; // per further meter
    qint64 SkewMs = 0;    // between the first and the last reading of the tick's meters that answered
};

// The further meters of a run (a bench): asked whenever meter 1 is polled, each through its own
// port and link or its own source, and given meter 1's sample number and time. Meter 1 keeps its
// run's every rule; a further meter that is silent or gone leaves blank cells and stops nothing.
// Each further meter's rows are journaled in a pair beside meter 1's (NAME.m2.DMM, ...).
class TBenchRun : public QObject
{
    Q_OBJECT

public:
    explicit TBenchRun(TRunCore *core, QObject *parent = nullptr);
    ~TBenchRun() override;

    // A further meter of the family on a serial port, whose scale rules are those of type; or one of
    // another source. Added before the run starts; they are meters 2, 3, ... in the order added.
    // A meter on a device path is taken back after it went away only when the device there is the one
    // the run started with (SameDevice: a bare /dev/ttyUSBn by its USB ids); no path: any that opens.
    void AddMeter(std::unique_ptr<TSerialPort> port, int type, const QString &devicePath = QString());
    void AddSource(std::unique_ptr<TReadingSource> source);
    int Count() const { return static_cast<int>(m_members.size()); }
    // Who the device at a path is; tests put a function of their own.
    std::function<DeviceIdentity(const QString &path)> Identify = [](const QString &path) { return IdentifyDevice(path); };

    // Opens every further meter; throws AppError naming the meter (by its number, 2 on) that cannot be
    // opened, with every one closed again. Called before meter 1's run starts.
    void Open();
    // Closes them; the journal pairs are ended.
    void Close();
    // A tick still waiting for further meters is told now with what came. The run's end does it
    // too, but a listener of that end that is told first calls this before it reads the rows.
    void Flush()
    {
        if (m_pending)
            flush();
    }

    // How far apart the readings of one tick were, the largest so far in this run.
    qint64 MaxSkewMs() const { return m_maxSkewMs; }
    // The journal pair of further meter k (2 on) while the run is journaled; empty otherwise.
    QString JournalPath(int meter) const;

signals:
    // Every tick that made a sample of meter 1, in order, once every further meter answered or the
    // tick's time ran out.
    void TickTaken(const TBenchTick &tick);

private:
    struct Member;
    void onPolled();
    void onFirstSample(const TSample &s);
    void onChars(Member &m, int count);
    void flush();
    void journal(int index, const TSample &s);
    bool allAnswered() const;

    TRunCore *m_core;
    std::vector<std::unique_ptr<Member>> m_members;
    QTimer *m_deadline;
    QTimer *m_sync;
    QElapsedTimer m_tickClock;
    bool m_pending = false;
    TSample m_first;
    qint64 m_firstAtMs = 0;
    qint64 m_maxSkewMs = 0;
    int m_ticks = 0;
};

} // namespace Zentrix
