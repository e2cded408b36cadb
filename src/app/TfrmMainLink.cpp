// The frame's side of a run: start and stop, and what the run core tells.
#include "settings/Global.h"
#include "settings/Sections.h"
#include "acquisition/SerialPort.h"
#include "acquisition/SourceChoice.h"
#include "ui/StatusLight.h"
#include "datasheet/TfrmData.h"
#include "views/TfrmDebug.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"
#include "app/TfrmMain.h"

#include <QLabel>
#include <QTimer>

namespace Zentrix {

void TfrmMain::SetComm(std::unique_ptr<TSerialPort> port) { Core->SetPort(std::move(port)); }

bool TfrmMain::Acquiring() const { return Core->Running(); }

void TfrmMain::SetAcquisition(bool on)
{
    MenuControl(on);
    if (on) {
        stJournal->hide();
        try {
            // Section METER names a libsigrok driver: that device is the run's source; without
            // one the serial meter of the PORT row, as always.
            ChooseSource(*Core, ReadMeterSection());
            Core->Start();
        } catch (...) {
            // A port that cannot be opened leaves the program idle, not seemingly acquiring.
            MenuControl(false);
            throw;
        }
    } else {
        Core->Stop();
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

void TfrmMain::CoreSample(const TSample &s)
{
    DispatchSample(s);
    // The run's own time stamp, so that the sheet and the journal agree to the second.
    frmData->AddRow(s);
}

void TfrmMain::DispatchSample(const TSample &s)
{
    forEachChild([&](QWidget *w) {
        if (auto *g = qobject_cast<TfrmGraph *>(w))
            g->AddSample(s);
        else if (auto *g = qobject_cast<TfrmGauge *>(w))
            g->ShowSample(s);
    });
}

void TfrmMain::CoreRunEnded(RunEnd why, const QString &text)
{
    // The operator's end went through SetAcquisition already.
    if (why == RunEnd::Operator)
        return;
    MenuControl(false);
    enableChildControls(true);
    MessageDlg1.setKind(TMessageDlg::Information);
    MessageDlg1.execute(text);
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
