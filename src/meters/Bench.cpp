/*
 * TBench runs a bench's further meters beside the run core and works out its computed channels at
 * each tick. Either constructor puts every meter after the first onto a TBenchRun, and wire routes
 * the run's ticks to onTick and the core's run end to closing the file. Open must come before a
 * run: it clears the computed state and the row buffer. Each tick feeds every meter's lines to the
 * computed set, then its CSV row goes to m_rows, to a file opened lazily beside the core's
 * journal, and out through TickTaken. WriteFiles later saves the definition and m_rows beside a
 * saved pair.
 */
#include "meters/Bench.h"

#include "acquisition/RunCore.h"
#include "acquisition/SerialPort.h"
#include "acquisition/SigrokSource.h"
#include "base/AppError.h"
#include "meters/BenchCsv.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace Zentrix {

TBench::TBench(const TBenchSpec &spec, TRunCore *core, QObject *parent)
    : QObject(parent), m_spec(spec), m_core(core), m_run(new TBenchRun(core, this)),
      m_computed(std::make_unique<TComputedSet>(spec))
{
    // "COM3" in any case becomes port number 3; a name outside COM1 to COM6, such as "COM7", is
    // passed on as a device path.
    static const QRegularExpression com(QStringLiteral("^COM([1-6])$"), QRegularExpression::CaseInsensitiveOption);
    // Meters[0] is meter 1, which the run core reads itself, so only the entries after it become
    // sources here.
    for (qsizetype i = 1; i < spec.Meters.size(); ++i) {
        const TBenchMeter &m = spec.Meters[i];
        if (m.Kind == MeterKind::Sigrok) {
            m_run->AddSource(MakeSigrokSource(m.Driver, m.Conn, QString()));
            continue;
        }
        auto port = std::make_unique<TComPort>();
        if (const auto c = com.match(m.Port); c.hasMatch())
            port->SetPortNumber(c.captured(1).toInt());
        else
            port->SetDevice(m.Port);
        // Read before the move below leaves port empty.
        const QString device = port->DevicePath();
        m_run->AddMeter(std::move(port), m.Type, device);
    }
    wire();
}

TBench::TBench(const TBenchSpec &spec, TRunCore *core, std::vector<std::unique_ptr<TSerialPort>> ports,
               QObject *parent)
    : QObject(parent), m_spec(spec), m_core(core), m_run(new TBenchRun(core, this)),
      m_computed(std::make_unique<TComputedSet>(spec))
{
    // Ports pair with meters by position, ports[0] with Meters[1]; surplus meters or surplus ports
    // are simply not used.
    for (qsizetype i = 1; i < spec.Meters.size() && static_cast<size_t>(i - 1) < ports.size(); ++i)
        m_run->AddMeter(std::move(ports[static_cast<size_t>(i - 1)]), spec.Meters[i].Type);
    wire();
}

void TBench::wire()
{
    connect(m_run, &TBenchRun::TickTaken, this, &TBench::onTick);
    // m_fileTried stays true after this close, so journal opens no file again until Open clears
    // it.
    connect(m_core, &TRunCore::RunEnded, this, [this] { m_file.close(); });
}

TBench::~TBench() = default;

void TBench::Open()
{
    m_file.close();
    // Lets the next run's first row try to open its own file.
    m_fileTried = false;
    m_rows = ComputedHeading(m_spec);
    m_computed->Reset();
    // A bench's ticks stay on the interval, each meter's newest reading taken: every reading of one
    // meter would ask all the others as often.
    m_core->SetPace({});
    m_run->Open();
}

void TBench::onTick(const TBenchTick &tick)
{
    TBenchValues v;
    v.Tick = tick;
    const QDateTime start = m_core->StartedAt();
    // Zero when the core has no start time or the tick has no time. Example: a start at 10000 ms
    // and TakenMs 12500 give 2500.
    v.ElapsedMs = start.isValid() && tick.First.TakenMs > 0 ? tick.First.TakenMs - start.toMSecsSinceEpoch() : 0;
    QList<std::array<QString, 4>> lines;
    QList<std::array<double, 4>> full;
    lines.reserve(tick.Others.size() + 1);
    // Meter 1's four texts come first, then the other meters in tick order; full keeps the same
    // order.
    lines.append({tick.First.Main, tick.First.Sub1, tick.First.Sub2, tick.First.Sub3});
    full.append(tick.First.Full);
    for (const TSample &o : tick.Others) {
        lines.append({o.Main, o.Sub1, o.Sub2, o.Sub3});
        full.append(o.Full);
    }
    v.Computed = m_computed->Tick(v.ElapsedMs, lines, full);
    const QByteArray row = ComputedRow(v);
    m_rows += row;
    journal(row);
    emit TickTaken(v);
}

void TBench::journal(const QByteArray &row)
{
    if (!m_file.isOpen()) {
        const QString first = m_core->JournalPath();
        // With no journal path yet the attempt is not counted, so a later row tries again; the
        // rows are still in m_rows.
        if (m_fileTried || first.isEmpty())
            return;
        m_fileTried = true;
        QFile bench(BenchFilePath(first));
        if (bench.open(QIODevice::WriteOnly))
            bench.write(BenchJson(m_spec));
        m_file.setFileName(BenchComputedPath(first));
        // On failure m_fileTried already blocks further attempts, so this run's rows stay only in
        // m_rows.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        m_file.write(ComputedHeading(m_spec));
    }
    // Each row to the system at once, as the journal's rows go: a killed program keeps them.
    m_file.write(row);
    m_file.flush();
}

void TBench::WriteFiles(const QString &dataFile) const
{
    auto write = [](const QString &path, const QByteArray &bytes) {
        QSaveFile f(path);
        // QSaveFile replaces the file only on commit, so a short write leaves any earlier file
        // intact.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            throw AppError(QStringLiteral("Cannot write file %1").arg(path));
    };
    write(BenchFilePath(dataFile), BenchJson(m_spec));
    // The bench file is written first and stays written even when this one throws.
    write(BenchComputedPath(dataFile), m_rows);
}

QByteArray TBench::ComputedHeading(const TBenchSpec &spec)
{
    // With calcs p and eff this gives "sample,time,elapsed_s,p,eff\r\n".
    QByteArray h = "sample,time,elapsed_s";
    for (const TCalcDef &c : spec.Calcs)
        h += ',' + c.Name.toUtf8();
    return h + "\r\n";
}

namespace {

// A blank value is an empty field; 'g' with 10 digits turns 3.14159265358979 into 3.141592654.
QByteArray number(const std::optional<double> &v) { return v ? QByteArray::number(*v, 'g', 10) : QByteArray(); }

} // namespace

QByteArray TBench::ComputedRow(const TBenchValues &v)
{
    // Sample 7 at 2500 ms gives "7,TIME,2.500", with the tick's time text unchanged.
    QByteArray r = QByteArray::number(v.Tick.First.Number) + ',' + v.Tick.First.Time.toLatin1() + ',' +
                   QByteArray::number(v.ElapsedMs / 1000.0, 'f', 3);
    for (const auto &c : v.Computed)
        r += ',' + number(c);
    return r + "\r\n";
}

QByteArray TBench::ComputedJson(const TBenchSpec &spec, const TBenchValues &v)
{
    QJsonObject channels;
    // Pairs channels up to the shorter of the two lists; a blank value becomes JSON null.
    for (qsizetype i = 0; i < spec.Calcs.size() && i < v.Computed.size(); ++i) {
        QJsonObject c;
        c[QStringLiteral("value")] = v.Computed[i] ? QJsonValue(*v.Computed[i]) : QJsonValue();
        c[QStringLiteral("unit")] = spec.Calcs[i].Unit;
        channels[spec.Calcs[i].Name] = c;
    }
    QJsonObject o;
    o[QStringLiteral("number")] = v.Tick.First.Number;
    o[QStringLiteral("time")] = v.Tick.First.Stamp.toString(Qt::ISODate);
    o[QStringLiteral("elapsed_s")] = v.ElapsedMs / 1000.0;
    o[QStringLiteral("channels")] = channels;
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace Zentrix
