#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;

namespace Zentrix {

// Paces the repaints of one window that a fast run keeps changing: a change that comes a frame or
// more after the window's last one is painted as it always was, at the next turn; one that comes
// sooner holds the window's painting (its state still changes at once) until a shared frame clock
// lets it paint the lot in one go, a frame after the last. At a sample a second nothing is ever
// held, and the clock only runs while some window is held.
class FramePacer : public QObject
{
    Q_OBJECT

public:
    // About 30 frames a second.
    static constexpr int kFrameMs = 33;

    // Paces view and everything in it; a child of view.
    explicit FramePacer(QWidget *view);
    ~FramePacer() override;

    // Something the window shows is about to change.
    void Touch();
    // Painting is held until the next frame.
    bool Held() const { return m_held; }
    // Lets the window paint now if it is held.
    void Release();

    // The pacer of the window w belongs to, or null.
    static FramePacer *Of(const QWidget *w);
    // Lets every held window paint now.
    static void ReleaseAll();

private:
    friend class FrameClock;
    // Milliseconds until the window may paint again (0 when it may now).
    qint64 dueIn() const;

    QWidget *m_view;
    QElapsedTimer m_sinceFrame;
    bool m_held = false;
};

} // namespace Zentrix
