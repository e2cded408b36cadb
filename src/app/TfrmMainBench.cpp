// The frame's side of a bench: several meters in one run, their data sheets, their files beside
// the pair of meter 1, and the computed channels.
#include "app/TfrmMain.h"
#include "base/AppError.h"
#include "datasheet/TfrmData.h"
#include "dialogs/TfrmAlarms.h"
#include "dialogs/TfrmBench.h"
#include "ui/ModalDialog.h"
#include "labfeed/LabFeed.h"
#include "meters/Bench.h"
#include "meters/BenchCsv.h"
#include "views/TfrmGauge.h"
#include "views/TfrmGraph.h"
#include "settings/Sections.h"
#include "ui/Guarded.h"
#include "ui/MessageBox.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPixmap>
#include <QIcon>
#include <QTimer>

namespace Zentrix {


static QList<TViewChannel> BenchViewChannels(const TBenchSpec &spec)
{
    QList<TViewChannel> out;
    static const char *lines[] = {"main", "sub1", "sub2", "sub3"};
    for (qsizetype i = 1; i < spec.Meters.size(); ++i) {
        const TBenchMeter &m = spec.Meters[i];
        for (int l = 0; l < 4; ++l)
            out.append({m.Name + '.' + lines[l], m.Name + ' ' + QString::fromLatin1(lines[l]).toUpper(), l,
                        m.Kind == MeterKind::Serial ? m.Type : 1, false});
    }
    for (const TCalcDef &c : spec.Calcs)
        out.append({c.Name, c.Unit.isEmpty() ? c.Name : QStringLiteral("%1 [%2]").arg(c.Name, c.Unit), 0, 1, true});
    return out;
}

void TfrmMain::offerBenchChannels(QWidget *window, const TBenchSpec *spec)
{
    // The channels of the bench given, else of the run's, else of the one section BENCH makes now.
    QList<TViewChannel> channels;
    if (spec) {
        channels = BenchViewChannels(*spec);
    } else if (Bench) {
        channels = BenchViewChannels(Bench->Spec());
    } else {
        QStringList ignored;
        const TBenchSpec section = ReadBenchSection(&ignored);
        if (section.IsBench())
            channels = BenchViewChannels(section);
    }
    auto offer = [&](QWidget *w, bool fresh) {
        TChannelChoice *choice = nullptr;
        if (auto *g = qobject_cast<TfrmGraph *>(w))
            choice = &g->Choice();
        else if (auto *g = qobject_cast<TfrmGauge *>(w))
            choice = &g->Choice();
        if (!choice)
            return;
        choice->SetBench(channels);
        // A new window shows the bench channel the last choice was, as it would CHANNEL's (the
        // list's change sets its caption).
        if (fresh)
            if (const QString key = ReadBenchViewChannel(); !key.isEmpty())
                choice->SelectKey(key);
    };
    if (window)
        offer(window, true);
    else
        forEachChild([&](QWidget *w) { offer(w, false); });
}

void TfrmMain::startBench()
{
    delete Bench;
    Bench = nullptr;
    QStringList warnings;
    const TBenchSpec spec = ReadBenchSection(&warnings);
    if (!spec.IsBench())
        return;
    const QString port1 = Core->Source() ? QString() : ReadMappedPort(Settings.PORT);
    if (const QStringList refused = CheckBench(spec, port1); !refused.isEmpty())
        throw AppError(refused.join('\n'));
    const TComputedSet computed(spec);
    for (qsizetype i = 0; i < spec.Calcs.size(); ++i)
        if (const auto &e = computed.Errors().value(i))
            warnings << QStringLiteral("The computed channel %1 is off: %2").arg(spec.Calcs[i].Name, DescribeCalcError(*e));
    Bench = new TBench(spec, Core, this);
    connect(Bench, &TBench::TickTaken, this, Guarded(this, &TfrmMain::benchTick));
    for (qsizetype i = 1; i < spec.Meters.size(); ++i)
        if (TfrmData *sheet = meterSheet(static_cast<int>(i) + 1, spec.Meters[i].Name)) {
            sheet->ClearRows();
            sheet->ClearSummary();
        }
    offerBenchChannels(nullptr);
    Bench->Open();
    // One warning for all, once the run is under way.
    if (!warnings.isEmpty())
        QTimer::singleShot(0, this, [this, text = warnings.join('\n')] {
            TMessageDlg::show(this, TMessageDlg::Warning, text);
        });
}

TfrmData *TfrmMain::meterSheet(int meter, const QString &name)
{
    const int i = meter - 2;
    while (MeterSheets.size() <= i)
        MeterSheets.append(nullptr);
    if (!MeterSheets[i]) {
        auto *sheet = new TfrmData(MdiArea);
        sheet->setObjectName(QStringLiteral("frmData%1").arg(meter));
        // A further meter's sheet may be closed; it keeps its rows, hidden, until shown again.
        sheet->subWindow()->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                           Qt::WindowCloseButtonHint);
        sheet->subWindow()->setAttribute(Qt::WA_DeleteOnClose, false);
        // No toolkit logo where the system menu sits: the sheet has no icon of its own.
        QPixmap none(16, 16);
        none.fill(Qt::transparent);
        sheet->subWindow()->setWindowIcon(QIcon(none));
        sheet->subWindow()->hide();
        MeterSheets[i] = sheet;
    }
    MeterSheets[i]->subWindow()->setWindowTitle(QStringLiteral("Data Sheet - %1").arg(name));
    return MeterSheets[i];
}

void TfrmMain::ShowMeterSheet(int meter)
{
    if (meter < 2 || meter - 2 >= MeterSheets.size() || !MeterSheets[meter - 2])
        return;
    QMdiSubWindow *sub = MeterSheets[meter - 2]->subWindow();
    sub->show();
    MdiArea->setActiveSubWindow(sub);
}

void TfrmMain::benchTick(const TBenchValues &v)
{
    const TBenchSpec &spec = Bench->Spec();
    TLabFeed *feed = findChild<TLabFeed *>();
    for (qsizetype i = 0; i < v.Tick.Others.size(); ++i) {
        const TSample &o = v.Tick.Others[i];
        if (TfrmData *sheet = MeterSheets.value(i))
            sheet->AddRow(o);
        if (feed)
            feed->PublishAs(spec.Meters[i + 1].Name, o);
    }
    // The windows that show a bench channel take its sample: a further meter's, or one made of a
    // computed channel's value as a reading line.
    forEachChild([&](QWidget *w) {
        auto *graph = qobject_cast<TfrmGraph *>(w);
        auto *gauge = qobject_cast<TfrmGauge *>(w);
        const TViewChannel *c = graph ? graph->Choice().Bench() : gauge ? gauge->Choice().Bench() : nullptr;
        if (!c)
            return;
        TSample s;
        if (c->Computed) {
            qsizetype j = 0;
            while (j < spec.Calcs.size() && spec.Calcs[j].Name != c->Key)
                ++j;
            if (j == spec.Calcs.size())
                return;
            s.Number = v.Tick.First.Number;
            s.Stamp = v.Tick.First.Stamp;
            s.Time = v.Tick.First.Time;
            s.TakenMs = v.Tick.First.TakenMs;
            s.Accepted = v.Tick.First.Accepted;
            s.Counted = false;
            s.Main = TComputedSet::LineOf(v.Computed.value(j), spec.Calcs[j].Unit);
            JudgeSample(s);
        } else {
            const QString meter = c->Key.section('.', 0, 0);
            qsizetype i = 1;
            while (i < spec.Meters.size() && spec.Meters[i].Name != meter)
                ++i;
            if (i == spec.Meters.size() || i - 1 >= v.Tick.Others.size())
                return;
            s = v.Tick.Others[i - 1];
        }
        if (graph)
            graph->AddSample(s);
        else
            gauge->ShowSample(s);
    });
    if (feed && !spec.Calcs.isEmpty())
        feed->PublishComputed(spec.Name, TBench::ComputedJson(spec, v));
}

void TfrmMain::SaveBenchFiles(const QString &dataFile)
{
    if (!Bench)
        return;
    const TBenchSpec &spec = Bench->Spec();
    for (qsizetype i = 1; i < spec.Meters.size(); ++i)
        if (TfrmData *sheet = MeterSheets.value(i - 1))
            sheet->SaveFile(BenchSiblingPath(dataFile, static_cast<int>(i) + 1));
    Bench->WriteFiles(dataFile);
}

void TfrmMain::openBenchFiles(const QString &dataFile)
{
    // Opened alone, a pair is one meter's; with its bench file, its siblings come too.
    QFile f(BenchFilePath(dataFile));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const TBenchSpec spec = ParseBenchJson(f.readAll());
    for (qsizetype i = 1; i < spec.Meters.size(); ++i) {
        const QString file = BenchSiblingPath(dataFile, static_cast<int>(i) + 1);
        if (!QFileInfo::exists(file))
            continue;
        TfrmData *sheet = meterSheet(static_cast<int>(i) + 1, spec.Meters[i].Name);
        std::unique_ptr<TfrmData::ReadPair> pair = sheet->ReadFile(file, {});
        if (!pair)
            continue;
        sheet->ShowFile(*pair);
        sheet->BeginBulkSummary(true);
        const TextGrid &rows = *sheet->SG1;
        for (int r = 1; r < rows.RowCount(); ++r)
            sheet->UpdateSummary(rows.Cell(1, r), rows.Cell(2, r), rows.Cell(3, r), rows.Cell(4, r), rows.Cell(5, r));
        sheet->EndBulkSummary();
        ShowMeterSheet(static_cast<int>(i) + 1);
    }
    replayBenchWindows(dataFile, spec);
}

void TfrmMain::replayBenchWindows(const QString &dataFile, const TBenchSpec &spec)
{
    // The computed channels' values of the file, by row.
    QList<QList<QByteArray>> computed;
    QFile cf(BenchComputedPath(dataFile));
    if (cf.open(QIODevice::ReadOnly)) {
        cf.readLine(); // the heading
        while (!cf.atEnd())
            computed << cf.readLine().trimmed().split(',');
    }
    // The rows of a bench channel as samples read back: a further meter's sheet, or the computed
    // channel's values made reading lines.
    auto samples = [&](const TViewChannel &c) {
        QList<TSample> out;
        if (c.Computed) {
            const qsizetype j = std::find_if(spec.Calcs.begin(), spec.Calcs.end(),
                                             [&](const TCalcDef &d) { return d.Name == c.Key; }) -
                                spec.Calcs.begin();
            for (const QList<QByteArray> &row : std::as_const(computed)) {
                TSample s;
                s.Number = row.value(0).toInt();
                s.Time = QString::fromLatin1(row.value(1));
                const QByteArray text = row.value(3 + j);
                s.Main = TComputedSet::LineOf(text.isEmpty() ? std::nullopt : std::optional<double>(text.toDouble()),
                                              spec.Calcs.value(j).Unit);
                s.Counted = false;
                s.Replayed = true;
                JudgeSample(s);
                out << s;
            }
            return out;
        }
        const QString meter = c.Key.section('.', 0, 0);
        for (qsizetype i = 1; i < spec.Meters.size(); ++i) {
            const TfrmData *sheet = spec.Meters[i].Name == meter ? MeterSheets.value(i - 1) : nullptr;
            if (!sheet)
                continue;
            const TextGrid &rows = *sheet->SG1;
            for (int r = 1; r < rows.RowCount(); ++r) {
                TSample s;
                s.Number = r - 1;
                s.Main = rows.Cell(1, r);
                s.Sub1 = rows.Cell(2, r);
                s.Sub2 = rows.Cell(3, r);
                s.Sub3 = rows.Cell(4, r);
                s.Time = rows.Cell(5, r);
                s.Counted = spec.Meters[i].Kind == MeterKind::Serial;
                s.Replayed = true;
                JudgeSample(s);
                out << s;
            }
        }
        return out;
    };
    offerBenchChannels(nullptr, &spec);
    forEachChild([&](QWidget *w) {
        if (auto *g = qobject_cast<TfrmGraph *>(w); g && g->Choice().Bench()) {
            g->ClearGraph();
            g->BeginReplay();
            for (const TSample &s : samples(*g->Choice().Bench()))
                g->AddSample(s);
            g->EndReplay();
        } else if (auto *g = qobject_cast<TfrmGauge *>(w); g && g->Choice().Bench()) {
            const QList<TSample> all = samples(*g->Choice().Bench());
            if (!all.isEmpty())
                g->ShowSample(all.last());
        }
    });
}

void TfrmMain::Call_Bench()
{
    TfrmBench dialog(this);
    if (ExecModal(dialog) != QDialog::Accepted || Acquiring())
        return;
    // The windows list the channels of the bench the next run will have.
    QStringList ignored;
    const TBenchSpec next = ReadBenchSection(&ignored);
    offerBenchChannels(nullptr, &next);
}

void TfrmMain::Call_Alarms()
{
    // Checked against the channels of the run going on, else of the bench the next run will have.
    QStringList ignored;
    const QStringList channels = Acquiring() ? TRunWatch::ChannelsOf(Bench) : TRunWatch::ChannelsOf(ReadBenchSection(&ignored));
    TfrmAlarms dialog(this, channels, ReadAlarmsSection(), Acquiring());
    if (ExecModal(dialog) == QDialog::Accepted)
        WriteAlarmsSection(dialog.Rules());
}

void TfrmMain::fillNewMenu()
{
    qDeleteAll(m_sheetItems);
    m_sheetItems.clear();
    // The sheets the last run or the file opened made; with none yet, those of the bench section
    // BENCH makes now, so that a sheet may be placed before its run.
    QStringList names;
    for (const TfrmData *sheet : std::as_const(MeterSheets))
        if (sheet)
            names << sheet->subWindow()->windowTitle().section(QStringLiteral(" - "), 1);
    if (names.isEmpty()) {
        QStringList ignored;
        const TBenchSpec section = ReadBenchSection(&ignored);
        for (qsizetype i = 1; i < section.Meters.size(); ++i)
            names << section.Meters[i].Name;
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int meter = static_cast<int>(i) + 2;
        QAction *a = m_newMenu->addAction(QStringLiteral("Data Sheet - %1").arg(names[i]));
        a->setObjectName(QStringLiteral("NewDataSheet%1").arg(meter));
        connect(a, &QAction::triggered, this, Guarded([this, meter, name = names[i]] {
                    meterSheet(meter, name);
                    ShowMeterSheet(meter);
                }));
        m_sheetItems << a;
    }
}

} // namespace Zentrix
