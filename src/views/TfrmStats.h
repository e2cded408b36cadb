#pragma once

#include "views/StatsTable.h"

#include <QList>
#include <QWidget>
#include <functional>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QTableView;
class QTimer;

namespace Zentrix {

// The Statistics window: the run's figures of every channel in a table, read from a source once a
// second while the window is on screen.
class TfrmStats : public QWidget
{
    Q_OBJECT

public:
    using Source = std::function<QList<TStatsRow>()>;

    explicit TfrmStats(QMdiArea *area);
    ~TfrmStats() override;

    QMdiSubWindow *subWindow() const { return m_sub; }

    // Where the rows come from; none shows an empty table.
    void SetSource(Source source);
    // Reads the source and shows its rows now.
    void Refresh();

    // Handlers
    void RTimerTimer();
    void actCopyExecute();

    TStatsTable *Table;
    QTableView *SGStats;
    QTimer *RTimer;   // the refresh, while the window is shown
    QAction *actCopy; // the table as tab-separated text to the clipboard

protected:
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    QMdiSubWindow *m_sub = nullptr;
    Source m_source;
};

} // namespace Zentrix
