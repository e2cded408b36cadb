#include "ui/FramePacer.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace Zentrix {

// The one clock of all paced windows: a single-shot timer set for the earliest held window's
// frame, and stopped when none is held.
class FrameClock : public QObject
{
public:
    static FrameClock &Instance()
    {
        static QPointer<FrameClock> clock;
        if (!clock)
            clock = new FrameClock(QCoreApplication::instance());
        return *clock;
    }

    void Hold(FramePacer *p)
    {
        if (std::find(m_held.begin(), m_held.end(), p) == m_held.end())
            m_held.push_back(p);
        schedule();
    }

    void Drop(FramePacer *p)
    {
        m_held.erase(std::remove(m_held.begin(), m_held.end(), p), m_held.end());
        if (m_held.empty())
            m_timer.stop();
    }

    void ReleaseAll()
    {
        // Release takes the pacer off the list.
        while (!m_held.empty())
            m_held.front()->Release();
    }

private:
    explicit FrameClock(QObject *parent) : QObject(parent)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }

    void schedule()
    {
        if (m_held.empty()) {
            m_timer.stop();
            return;
        }
        qint64 next = FramePacer::kFrameMs;
        for (const FramePacer *p : m_held)
            next = std::min(next, p->dueIn());
        // An earlier frame than the one set replaces it; a later one waits for it.
        const int wait = static_cast<int>(std::max<qint64>(next, 0));
        if (!m_timer.isActive() || m_timer.remainingTime() > wait)
            m_timer.start(wait);
    }

    void tick()
    {
        // Every window whose frame has come paints in this turn, the others at theirs. A
        // millisecond early counts as on time: the timer is that coarse.
        const std::vector<FramePacer *> held = m_held;
        for (FramePacer *p : held)
            if (p->dueIn() <= 1)
                p->Release();
        schedule();
    }

    QTimer m_timer;
    std::vector<FramePacer *> m_held;
};

FramePacer::FramePacer(QWidget *view) : QObject(view), m_view(view) {}

FramePacer::~FramePacer()
{
    if (m_held)
        FrameClock::Instance().Drop(this);
}

qint64 FramePacer::dueIn() const
{
    return m_sinceFrame.isValid() ? kFrameMs - m_sinceFrame.elapsed() : 0;
}

void FramePacer::Touch()
{
    if (m_held)
        return;
    // A hidden window paints nothing to hold; one whose painting someone else stopped is theirs
    // to let go.
    if (dueIn() <= 0 || !m_view->isVisible() || !m_view->updatesEnabled()) {
        m_sinceFrame.start();
        return;
    }
    m_held = true;
    m_view->setUpdatesEnabled(false);
    FrameClock::Instance().Hold(this);
}

void FramePacer::Release()
{
    if (!m_held)
        return;
    m_held = false;
    FrameClock::Instance().Drop(this);
    m_sinceFrame.start();
    // Asks for the whole window once: what changed while held was not recorded.
    m_view->setUpdatesEnabled(true);
}

FramePacer *FramePacer::Of(const QWidget *w)
{
    for (; w; w = w->parentWidget())
        if (auto *p = w->findChild<FramePacer *>(QString(), Qt::FindDirectChildrenOnly))
            return p;
    return nullptr;
}

void FramePacer::ReleaseAll() { FrameClock::Instance().ReleaseAll(); }

} // namespace Zentrix
