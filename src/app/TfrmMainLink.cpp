// The frame's side of a run: start and stop, and what the run core tells.
#include "settings/Global.h"
#include "settings/Sections.h"
#include "acquisition/DeviceIdentity.h"
#include "acquisition/SerialPort.h"
#include "acquisition/SourceChoice.h"
#include "meters/Bench.h"
#include "ui/StatusLight.h"
#include "datafile/TextGrid.h"
#include "datasheet/TfrmData.h"
#include "model/DataSheetRules.h"
#include "datafile/CsvExport.h"
#include "views/TfrmDebug.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"
#include "app/TfrmMain.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <unistd.h>

namespace Zentrix {

void TfrmMain::SetComm(std::unique_ptr<TSerialPort> port) { Core->SetPort(std::move(port)); }

bool TfrmMain::Acquiring() const { return Core->Running(); }

void TfrmMain::SetAcquisition(bool on)
{
    MenuControl(on);
    if (on) {
        m_rowWarned = false;
        stJournal->hide();
        stOutages->hide();
        try {
            // Section METER names a libsigrok driver: that device is the run's source; without
            // one the serial meter of the PORT row, as always.
            ChooseSource(*Core, ReadMeterSection());
            // Section LINK: whether the run waits for a meter that goes away or falls silent.
            const TLinkSection link = ReadLinkSection();
            Core->SetReconnect({link.Reconnect, link.WaitSilent, link.ReconnectWait, 1000});
            // Section BENCH: further meters and computed channels beside this one.
            startBench();
            startWatch();
            Core->Start();
            FollowStartDevice(*Core);
        } catch (...) {
            // A port that cannot be opened leaves the program idle, not seemingly acquiring.
            Watch->Stop();
            if (Bench)
                Bench->Run()->Close();
            MenuControl(false);
            throw;
        }
    } else {
        Core->Stop();
        Watch->Stop();
    }
    enableChildControls(!on);
}

void TfrmMain::enableChildControls(bool enable)
{
    forEachChild([enable](QWidget *w) {
        if (auto *g = qobject_cast<TfrmGraph *>(w))
            g->EnableControls(enable);
        else if (auto *g = qobject_cast<TfrmGauge *>(w))
            g->EnableControls(enable);
    });
}

void TfrmMain::RTimerTimer() { Core->RTimerTimer(); }

void TfrmMain::Comm1TriggerAvail(int count) { Core->Comm1TriggerAvail(count); }

void TfrmMain::OnePacket_Parser() { Core->OnePacket_Parser(); }

bool TfrmMain::TriggerCheck(const QString &line) { return Core->TriggerCheck(line); }

bool TfrmMain::CaptureCheck(const QString &line) { return Core->CaptureCheck(line); }

qint64 DefaultRowLimit()
{
    // Half the memory, at what a row costs the sheet, two graphs and their pyramids, with room to spare.
    constexpr qint64 kBytesPerRow = 128;
    const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
    const qint64 memory = pages > 0 && size > 0 ? qint64(pages) * size : qint64(4) << 30;
    return std::clamp<qint64>(memory / 2 / kBytesPerRow, 1000, INT_MAX - 1);
}

void TfrmMain::CoreSample(const TSample &s)
{
    DispatchSample(s);
    // The run's own time stamp, so that the sheet and the journal agree to the second.
    frmData->AddRow(s);
    const qint64 rows = frmData->FirstRowFree ? 0 : frmData->SG1->RowCount() - 1;
    if (!m_rowWarned && rows >= RowLimit - RowLimit / 10) {
        m_rowWarned = true;
        // Not modal: the run goes on while the operator reads it.
        auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                    QStringLiteral("The data sheet holds %1 rows and has room for %2 more in this "
                                                   "computer's memory; the run ends there, every row kept. Save the "
                                                   "file and start a new run, or record long fast runs with "
                                                   "zentrix-record, which keeps no rows in memory.")
                                        .arg(rows)
                                        .arg(RowLimit - rows),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        m_rowWarning = box;
    }
    if (rows >= RowLimit)
        Core->Limit(QStringLiteral("The data sheet is full: %1 rows, as many as this computer's memory holds. The run "
                                   "ended; every row is kept.")
                        .arg(rows));
}

void TfrmMain::DispatchSample(const TSample &s)
{
    // Meter 1's samples; a window on a bench channel takes the bench's (benchTick).
    forEachChild([&](QWidget *w) {
        if (auto *g = qobject_cast<TfrmGraph *>(w); g && !g->Choice().Bench())
            g->AddSample(s);
        else if (auto *g = qobject_cast<TfrmGauge *>(w); g && !g->Choice().Bench())
            g->ShowSample(s);
    });
}

void TfrmMain::CoreRunEnded(RunEnd why, const QString &text)
{
    // The operator's end went through SetAcquisition already.
    if (why == RunEnd::Operator)
        return;
    Watch->Stop();
    MenuControl(false);
    enableChildControls(true);
    MessageDlg1.setKind(TMessageDlg::Information);
    MessageDlg1.execute(text);
}

void TfrmMain::alarmChanged(const TAlarmEvent &e)
{
    if (!(e.Actions & aaMark) || e.Sample < 0)
        return;
    frmData->MarkAlarmRow(e.Sample, e.Fact.raised);
    forEachChild([&](QWidget *w) {
        if (auto *g = qobject_cast<TfrmGraph *>(w))
            g->AddAlarmMark(e.Sample, e.Fact.raised, e.Fact.rule);
    });
}

void TfrmMain::ensureSheetFigures()
{
    if (!m_sheetFiguresStale || Acquiring())
        return;
    m_sheetFiguresStale = false;
    const RowSource rows = GridRows(*frmData->SG1);
    Watch->ReplayRows(rows, DateRows(rows, CurrentFileName).start);
}

void TfrmMain::startWatch()
{
    m_sheetFiguresStale = false;
    Watch->SetBench(Bench);
    Watch->SetRules(ReadAlarmsSection());
    Watch->SetReader([this](int channel, size_t index) { return sheetReading(channel, index); });
    if (const QStringList off = Watch->Start(); !off.isEmpty())
        QTimer::singleShot(0, this, [this, text = off.join('\n')] {
            TMessageDlg::show(this, TMessageDlg::Warning, QStringLiteral("Alarm rules left off:\n%1").arg(text));
        });
}

StatSample TfrmMain::sheetReading(int channel, size_t index) const
{
    // Meter 1's rows, then each further meter's; a computed channel has no rows here.
    const int meter = channel / 4;
    const TfrmData *sheet = meter == 0 ? frmData : MeterSheets.value(meter - 1).data();
    if (!sheet || channel < 0 || index + 1 >= static_cast<size_t>(sheet->SG1->RowCount()))
        return {};
    const ReplayedRow r = ReplayRowLines(*sheet->SG1, static_cast<int>(index) + 1);
    TSample s;
    s.Main = r.main;
    s.Sub1 = r.sub1;
    s.Sub2 = r.sub2;
    s.Sub3 = r.sub3;
    // A row keeps its time of day: the day is the run's, or the next one's past midnight.
    const QDateTime start = Core->StartedAt();
    QDateTime at(start.date(), QTime::fromString(r.time, QStringLiteral("HH:mm:ss")));
    if (start.isValid() && at.isValid() && at.addSecs(1) < start)
        at = at.addDays(1);
    s.Stamp = at;
    JudgeSample(s);
    return TRunWatch::ReadingOf(s, channel % 4);
}

void TfrmMain::CoreWaitChanged(bool waiting)
{
    lightRX->SetAlert(waiting);
    lightTX->SetAlert(waiting && Core->WaitCause() == QLatin1String("gone"));
    stWait->setVisible(waiting);
    if (waiting)
        ShowWait();
    // The count takes in the outage going on.
    const int n = Core->Outages();
    stOutages->setText(n == 1 ? QStringLiteral("1 outage") : QStringLiteral("%1 outages").arg(n));
    stOutages->setVisible(n > 0);
}

void TfrmMain::ShowWait()
{
    const QDateTime since = Core->WaitingSince();
    const qint64 s = std::max<qint64>(0, since.secsTo(QDateTime::currentDateTime()));
    const QString how = Core->WaitCause() == QLatin1String("silent") ? QStringLiteral("silent") : QStringLiteral("gone");
    stWait->setText(QStringLiteral("Meter %1 since %2, waiting %3:%4:%5")
                        .arg(how, since.toString(QStringLiteral("HH:mm:ss")))
                        .arg(s / 3600, 2, 10, QChar('0'))
                        .arg(s / 60 % 60, 2, 10, QChar('0'))
                        .arg(s % 60, 2, 10, QChar('0')));
}

void TfrmMain::CoreJournalFailed(const QString &text)
{
    stJournal->show();
    // Told from the event loop, not from inside the receive handler: the run goes on meanwhile.
    QTimer::singleShot(0, this, [this, text] {
        TMessageDlg::show(this, TMessageDlg::Warning,
                          QStringLiteral("The run is not journaled: %1").arg(text));
    });
}

} // namespace Zentrix
