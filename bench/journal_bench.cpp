// The journal's cost per sample: one row formatted and handed to the system (the sync a second later
// is not counted), measured on its own.
#include "BenchUtil.h"
#include "datafile/Journal.h"

#include <QElapsedTimer>

using namespace Zentrix;

int main(int argc, char **argv)
{
    BenchProgram program(argc, argv);
    TJournal journal(program.dir.path() + QStringLiteral("/runs/"));
    if (!journal.Begin(QDateTime::currentDateTime(), Settings))
        return 1;
    constexpr int kSamples = 200000;
    const QString main = QStringLiteral("DC  1.234V   "), sub1 = QStringLiteral("AC  0.000V   "),
                  sub2 = QStringLiteral("FR 50.000Hz  "), sub3 = QStringLiteral("             ");
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < kSamples; ++i)
        if (!journal.Append({QString::number(i), main, sub1, sub2, sub3, QStringLiteral("12:34:56")}))
            return 1;
    Report("journal_us_per_sample", t.nsecsElapsed() / 1000.0 / kSamples, "us");
    t.restart();
    journal.Sync();
    Report("journal_sync_ms", t.nsecsElapsed() / 1e6, "ms");
    journal.End();
    return 0;
}
