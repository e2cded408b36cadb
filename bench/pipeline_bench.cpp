// Responses through the whole pipeline into the data sheet: framing, normalising, parsing,
// trigger and capture, the journal, fan-out and AddRow. The windows are not painted.
//   pipeline_us_per_response       the start-up windows: one Graph, one Gauge
//   pipeline_us_per_response_4g4g  four Graph and four Gauge windows, opened from the menu
#include "BenchPort.h"
#include "BenchUtil.h"
#include "acquisition/SerialPort.h"
#include "app/TfrmMain.h"
#include "datafile/Journal.h"
#include "settings/Global.h"
#include "ui/ErrorDisplay.h"
#include "views/Chart.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <deque>

using namespace Zentrix;

namespace {

constexpr int kResponses = 100000;

// One run of kResponses responses from the Start command to the Stop command; the time of one
// response. False when a sample or a journal row is missing.
bool measure(TfrmMain *frame, BenchPort *port, const QString &journalDir,
             const std::vector<QByteArray> &responses, double &us)
{
    frame->MenuProcess(2);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kResponses; ++i) {
        frame->RTimerTimer();
        port->receive(responses[static_cast<size_t>(i % responses.size())]);
    }
    us = t.nsecsElapsed() / 1000.0 / kResponses;
    const bool journaled = frame->Core->Journaling();
    frame->MenuProcess(3);
    // The newest run of the journal holds every sample.
    return SampleCounter == kResponses && journaled && ListRuns(journalDir, 1).value(0).samples == kResponses;
}

} // namespace

int main(int argc, char **argv)
{
    BenchProgram program(argc, argv);
    TfrmMain *frame = program.StartFrame();
    auto port = std::make_unique<BenchPort>();
    BenchPort *p = port.get();
    frame->SetComm(std::move(port));
    // The journal writes each row as the run goes, in a folder of the bench's own.
    const QString journalDir = program.dir.path() + QStringLiteral("/runs/");
    frame->Core->SetJournalDir(journalDir);
    Settings.COUNTREP = true;
    Settings.TRIGGER = 1;
    Settings.VALUE = "0.5";
    Settings.CAPTURE = 3;
    Settings.LOW = "0";
    Settings.HIGH = "1";

    std::vector<QByteArray> responses;
    for (int i = 0; i < 1000; ++i)
        responses.push_back(QStringLiteral("DC%1V   \rAC  0.000V   \rFR 50.000Hz  \r             \r")
                                .arg(QString::number(i * 0.001, 'f', 4).rightJustified(7))
                                .toLatin1());
    double us = 0;
    bool ok = measure(frame, p, journalDir, responses, us);
    Report("pipeline_us_per_response", us, "us");

    // Up to four of each, as the operator opens them from the menu.
    while (frame->findChildren<TfrmGraph *>().size() < 4)
        frame->MenuProcess(11);
    while (frame->findChildren<TfrmGauge *>().size() < 4)
        frame->MenuProcess(12);
    ok = measure(frame, p, journalDir, responses, us) && ok;
    Report("pipeline_us_per_response_4g4g", us, "us");
    // Each graph plotted the run.
    const QList<TfrmGraph *> graphs = frame->findChildren<TfrmGraph *>();
    for (TfrmGraph *g : graphs)
        ok = ok && g->Chart1->Count() > 0 && g->Chart1->Count() == graphs[0]->Chart1->Count();
    delete frame;
    return ok ? 0 : 1;
}
