#pragma once

#include "base/ValueRules.h"

#include "model/ChannelScale.h"
#include "base/Sample.h"

#include "views/ChannelChoice.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;

namespace Zentrix {

struct TSample;

class SheetCursor;
class TDialGauge;
class TBar;
class TPanel;
class FramePacer;

// A Gauge window: one channel of the meter on a dial, a bar and the raw value.
class TfrmGauge : public QWidget
{
    Q_OBJECT

public:
    // With follow, the window shows each row the sheet's cursor moves to.
    explicit TfrmGauge(QMdiArea *area, SheetCursor *follow = nullptr);

    QMdiSubWindow *subWindow() const { return m_sub; }

    void ClearGauge();
    void ShowSample(const QString &main, const QString &sub1, const QString &sub2, const QString &sub3);
    // A sample of the run, its values judged already.
    void ShowSample(const TSample &s);
    void DrawGauge(double x);
    // Shows now the run's sample that waits for the window's turn.
    void ShowPending();
    // What the window shows, to be put back after a replay that is cancelled.
    struct Kept
    {
        ChannelScale scale;
        QString data;
        float needle;
        int bar;
    };
    Kept Keep();
    void PutBack(const Kept &kept);
    void EnableControls(bool enabled);
    void cbChannelChange();
    void FormActivate();

    ChannelScale Scale;
    QComboBox *cbChannel;
    // The list's bench channels after the meter's four, and which line of whose samples is shown.
    TChannelChoice &Choice() { return m_choice; }
    void SetBenchChannels(const QList<TViewChannel> &channels) { m_choice.SetBench(channels); }
    TPanel *lblData;
    TDialGauge *RGauge;
    TBar *TrBar;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showLines(const QString &main, const QString &sub1, const QString &sub2, const QString &sub3,
                   const ValueJudge *judgedLines, bool counted);
    void FormCreate();

    QMdiSubWindow *m_sub = nullptr;
    FramePacer *m_pacer = nullptr;
    bool m_showPending = false, m_hasPending = false, m_errorAfter = false;
    TSample m_pending;
    TChannelChoice m_choice{nullptr};
};

} // namespace Zentrix
