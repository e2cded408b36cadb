// Golden runs: fixed runs of the programs, every file they leave compared byte for byte with the
// files checked in under tests/e2e/golden/<run>/, so that a change of how a sample travels from the
// meter to the files and the lab feed shows as a difference.
//
// The runs, all at once (about 13 s in all):
//   record-ohm     zentrix-record, dmm-sim "ohm" (all three overload forms), capture "between"
//   record-change  zentrix-record, dmm-sim "change" (a function change, a blank unit), rising trigger
//                  with a delay
//   window         the window in this process, dmm-sim "change": Export CSV, Save File and Export
//                  CSV again through the frame's own commands, the lab feed of section MQTT
//   demo-run       the zentrix program itself with --demo-run and --save, dmm-sim "ohm"
//   sigrok-demo    zentrix-record on libsigrok's demo device
// Each run ends by its sample count, and dmm-sim's readings depend only on its seed and the poll's
// number, so every row holds the same readings each time. What a run leaves in its folder is
// compared (the data file pair, the journal's pair in runs/, the CSV, the settings file; only the
// program's own copy is left out), and the lab feed's messages as mosquitto_sub prints them
// ("topic payload", in order) as mqtt.txt. For the recorder runs the CSV is the journal's, made by
// zentrix-record --to-csv.
//
// Every program runs with TZ=ZTX-5:30 (a fixed offset, so that offsets are compared) and the C
// locale. What still differs between runs is masked, each by one narrow rule:
//   - the run's temporary folder -> <dir>, the broker's port -> <port>
//   - a journal's name in runs/ (yyyy-MM-dd_HHmmss) -> RUN
//   - the TIME cell of a data row (hh:mm:ss, the last cell) -> hh:mm:ss
//   - a CSV row's date and time -> YYYY-MM-DDThh:mm:ss (the offset stays)
//   - a sample message's "time" -> YYYY-MM-DDThh:mm:ss (the offset stays)
//   - a "status offline" message right after the same message is dropped: a closing window's feed
//     says it once, or a second time as its will when its disconnect did not reach the broker
//   - sigrok-demo only, whose readings change from run to run: the 7-character value field of each
//     reading line -> ####### (its function code, unit and widths stay), a number cell of its CSV -> #
// A field that does not have the form of its rule is left as it is and so shows as a difference.
// The times masked away must still agree sample by sample between a run's data files, CSV and
// messages.
//
// ZENTRIX_UPDATE_GOLDEN=1 writes the golden files from this build instead of comparing (each run's
// folder anew); after a change that is meant to change the output, review their diff and commit it.
#include "ui/Controls.h"
#include "Responders.h"
#include "TestBroker.h"
#include "TestDir.h"
#include "app/TfrmMain.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <ctime>
#include <gtest/gtest.h>
#include <map>

using namespace Zentrix;

namespace {

constexpr char kZone[] = "ZTX-5:30";

bool updating()
{
    return qEnvironmentVariable("ZENTRIX_UPDATE_GOLDEN") == QLatin1String("1");
}
QString goldenDir(const QString &run)
{
    return qEnvironmentVariable("ZENTRIX_SOURCE_DIR") + QStringLiteral("/tests/e2e/golden/") + run;
}
QString bin(const QString &name)
{
    return qEnvironmentVariable("ZENTRIX_BIN_DIR") + '/' + name;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QString::fromLatin1(kZone));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// --- Masking --------------------------------------------------------------------------------

// A file's text with its varying fields masked, and the times of day taken out, in order.
struct Masked
{
    QByteArray text;
    QStringList times;
};

// Each line (without its LF) through f; the lines joined again as they were.
template <class F> QByteArray perLine(const QByteArray &text, F f)
{
    QList<QByteArray> lines = text.split('\n');
    for (QByteArray &l : lines)
        l = f(l);
    return lines.join('\n');
}

// A reading line of libsigrok's demo: its value field (a number, 7 characters) masked.
QString maskReadingValue(const QString &cell)
{
    static const QRegularExpression re(QStringLiteral("^([A-Z ]{2})[ +\\-0-9.]{7}(.{4})$"));
    const auto m = re.match(cell);
    return m.hasMatch() ? m.captured(1) + QStringLiteral("#######") + m.captured(2) : cell;
}

// A data file (.DMM): the TIME cell of each data row; with readingValues the value fields too.
Masked maskDataFile(const QByteArray &text, bool readingValues)
{
    static const QRegularExpression row(
        QStringLiteral("^(\\d+,(?:[^,\"]*,){4})(\\d\\d:\\d\\d:\\d\\d)(,\\r)$"));
    Masked out;
    out.text = perLine(text, [&](const QByteArray &line) {
        const auto m = row.match(QString::fromLatin1(line));
        if (!m.hasMatch())
            return line;
        out.times << m.captured(2);
        QString head = m.captured(1);
        if (readingValues) {
            QStringList cells = head.split(QChar(','));
            for (int c = 1; c <= 4; ++c)
                cells[c] = maskReadingValue(cells[c]);
            head = cells.join(QChar(','));
        }
        return (head + QStringLiteral("hh:mm:ss") + m.captured(3)).toLatin1();
    });
    return out;
}

// A CSV export: each row's date and time; with numbers, the value cells of each channel.
Masked maskCsv(const QByteArray &text, bool numbers)
{
    static const QRegularExpression row(
        QStringLiteral("^(\\d+,)\\d{4}-\\d\\d-\\d\\dT(\\d\\d:\\d\\d:\\d\\d)(Z|[+-]\\d\\d:\\d\\d)(,.*\\r)$"));
    static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    Masked out;
    out.text = perLine(text, [&](const QByteArray &line) {
        const auto m = row.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            return line;
        out.times << m.captured(2);
        QString rest = m.captured(4);
        if (numbers) {
            // sample, time, then function, value, overload, unit for each channel: rest starts at
            // the first function code.
            QStringList cells = rest.mid(1).split(QChar(','));
            for (int c = 1; c < cells.size() && c <= 13; c += 4)
                if (number.match(cells[c]).hasMatch())
                    cells[c] = QStringLiteral("#");
            rest = QChar(',') + cells.join(QChar(','));
        }
        return (m.captured(1) + QStringLiteral("YYYY-MM-DDThh:mm:ss") + m.captured(3) + rest).toUtf8();
    });
    return out;
}

// The lab feed's messages: the time of each sample. A window that closes says "offline" once or,
// as its will, twice, depending on whether its disconnect reached the broker: a repeated
// "offline" goes.
Masked maskMessages(const QByteArray &text)
{
    static const QRegularExpression time(
        QStringLiteral("\"time\":\"\\d{4}-\\d\\d-\\d\\dT(\\d\\d:\\d\\d:\\d\\d)(Z|[+-]\\d\\d:\\d\\d)\""));
    QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = lines.size() - 1; i > 0; --i)
        if (lines[i].endsWith("/status offline") && lines[i] == lines[i - 1])
            lines.removeAt(i);
    Masked out;
    out.text = perLine(lines.join('\n'), [&](const QByteArray &line) {
        QString l = QString::fromUtf8(line);
        const auto m = time.match(l);
        if (!m.hasMatch())
            return line;
        out.times << m.captured(1);
        l.replace(m.capturedStart(), m.capturedLength(),
                  QStringLiteral("\"time\":\"YYYY-MM-DDThh:mm:ss%1\"").arg(m.captured(2)));
        return l.toUtf8();
    });
    return out;
}

// A file's name in its run's folder: a journal's name is its start.
QString maskName(const QString &relative)
{
    static const QRegularExpression journal(QStringLiteral("^runs/\\d{4}-\\d\\d-\\d\\d_\\d{6}(?=\\.)"));
    QString name = relative;
    return name.replace(journal, QStringLiteral("runs/RUN"));
}

// --- Runs ---------------------------------------------------------------------------------

struct GoldenCase
{
    QString name;
    QString dir;         // where its files go
    QString program;     // its copy of the program, left out of the comparison
    bool sigrok = false; // readings that change from run to run
    QString meter;       // dmm-sim's link
    QProcess sim;
    QProcess proc;

    GoldenCase(const QString &runName, const QString &runDir) : name(runName), dir(runDir) {}
    ~GoldenCase()
    {
        for (QProcess *p : {&proc, &sim})
            if (p->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(p->processId()), SIGKILL);
                p->waitForFinished(3000);
            }
    }
    QString path(const QString &file) const { return dir + '/' + file; }
    void writeFile(const QString &file, const QByteArray &text) const
    {
        QFile f(path(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << f.fileName().toStdString();
        f.write(text);
    }
    // dmm-sim at a link beside the run's folder, chunked answers as a real meter's.
    void startMeter(const QStringList &args)
    {
        meter = dir + QStringLiteral("-meter");
        sim.setProgram(bin(QStringLiteral("dmm-sim")));
        sim.setArguments(QStringList{"--link", meter, "--quiet"} + args);
        sim.setStandardOutputFile(QProcess::nullDevice());
        sim.start();
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(meter); }, 5000))
            << "no link " << meter.toStdString();
    }
    void copyProgram(const QString &name)
    {
        program = path(name);
        ASSERT_TRUE(QFile::copy(bin(name), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void start(const QStringList &args)
    {
        proc.setProgram(program);
        proc.setArguments(args);
        proc.setWorkingDirectory(dir);
        proc.setProcessEnvironment(programEnvironment());
        proc.start();
        ASSERT_TRUE(proc.waitForStarted(5000));
    }
    // A second program run (zentrix-record --to-csv) to its end.
    void runToEnd(const QStringList &args)
    {
        start(args);
        ASSERT_TRUE(proc.waitForFinished(20000));
        EXPECT_EQ(proc.exitCode(), 0)
            << name.toStdString() << ": " << proc.readAllStandardError().constData();
    }
};

QString escaped(const QByteArray &line)
{
    QString s = QString::fromUtf8(line);
    return s.replace(QChar('\r'), QStringLiteral("\\r"));
}

// The first line where two texts differ, for the failure message.
std::string firstDifference(const QByteArray &golden, const QByteArray &now)
{
    const QList<QByteArray> a = golden.split('\n'), b = now.split('\n');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i])
            return QStringLiteral("line %1\n  golden: %2\n  now:    %3")
                .arg(i + 1)
                .arg(i < a.size() ? escaped(a[i]) : QStringLiteral("<end of file>"),
                     i < b.size() ? escaped(b[i]) : QStringLiteral("<end of file>"))
                .toStdString();
    return "no line differs";
}

class GoldenRun : public ::testing::Test
{
protected:
    TestBroker broker;
    std::unique_ptr<TestSubscriber> sub;

    void SetUp() override
    {
        const QString missing = TestBroker::Missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        // This process's own dates and times (the window run) in the same zone as the programs'.
        qputenv("TZ", kZone);
        ::tzset();
        ASSERT_TRUE(broker.Start()) << "mosquitto did not start on port " << broker.Port();
        sub = std::make_unique<TestSubscriber>(broker, QStringLiteral("golden/#"));
        ASSERT_TRUE(sub->Ready());
    }
    void TearDown() override { sub.reset(); }

    QByteArray settings(const GoldenCase &run, const QByteArray &zentrix, bool feed) const
    {
        QByteArray ini = "[ZENTRIX]\nINTERVAL=1\n" + zentrix;
        if (!run.meter.isEmpty())
            ini += "[PORTS]\nCOM1=" + run.meter.toUtf8() + '\n';
        ini += "[MODEL]\nNAME1=1Golden bench\n";
        if (feed)
            ini += "[MQTT]\nURL=" + broker.Url().toUtf8() + "\nTOPIC=golden/" + run.name.toUtf8() + '\n';
        return ini;
    }
    // The run's messages, as mosquitto_sub printed them.
    QByteArray messages(const GoldenCase &run)
    {
        QByteArray out;
        // The run's figures (TOPIC/<meter>/stats) hold the clock's times: their own tests check them.
        for (const QByteArray &line : sub->Read().split('\n'))
            if (line.startsWith("golden/" + run.name.toUtf8() + '/') && !line.contains("/stats "))
                out += line + '\n';
        return out;
    }
    // Waits until the run's feed said "offline" after its samples.
    bool feedEnded(const GoldenCase &run)
    {
        return QTest::qWaitFor([&] { return messages(run).endsWith("/status offline\n"); }, 10000);
    }

    // What the run left, masked; the times taken out of each file must agree.
    std::map<QString, QByteArray> collect(GoldenCase &run, const QByteArray &feed)
    {
        std::map<QString, QByteArray> files;
        std::map<QString, QStringList> times;
        auto add = [&](const QString &name, const QByteArray &raw) {
            // The figures beside an export hold the clock's times and a slope over them; the
            // export's and the figures' own tests check them.
            if (name.endsWith(QLatin1String(".stats.json")))
                return;
            QByteArray text = raw;
            text.replace(run.dir.toUtf8(), "<dir>");
            text.replace(broker.Url().toUtf8(), "mqtt://127.0.0.1:<port>");
            Masked m{text, {}};
            if (name.endsWith(QLatin1String(".DMM")))
                m = maskDataFile(text, run.sigrok);
            else if (name.endsWith(QLatin1String(".csv")))
                m = maskCsv(text, run.sigrok);
            else if (name == QLatin1String("mqtt.txt"))
                m = maskMessages(text);
            files[maskName(name)] = m.text;
            if (!m.times.isEmpty())
                times[maskName(name)] = m.times;
        };
        QDirIterator it(run.dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file != run.program)
                add(QDir(run.dir).relativeFilePath(file), readAll(file));
        }
        if (!feed.isNull())
            add(QStringLiteral("mqtt.txt"), feed);
        for (const auto &[name, list] : times)
            EXPECT_EQ(list, times.begin()->second)
                << run.name.toStdString() << ": the times of " << name.toStdString() << " and "
                << times.begin()->first.toStdString();
        return files;
    }

    void compareWithGolden(GoldenCase &run, const QByteArray &feed = QByteArray())
    {
        const std::map<QString, QByteArray> files = collect(run, feed);
        const QString golden = goldenDir(run.name);
        if (updating()) {
            QDir(golden).removeRecursively();
            for (const auto &[name, text] : files) {
                QDir().mkpath(QFileInfo(golden + '/' + name).absolutePath());
                QFile f(golden + '/' + name);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << f.fileName().toStdString();
                f.write(text);
            }
            std::printf("golden files of %s written to %s\n", qPrintable(run.name), qPrintable(golden));
            return;
        }
        std::map<QString, QByteArray> expected;
        QDirIterator it(golden, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            expected[QDir(golden).relativeFilePath(file)] = readAll(file);
        }
        ASSERT_FALSE(expected.empty())
            << "no golden files in " << golden.toStdString() << " (ZENTRIX_UPDATE_GOLDEN=1 writes them)";
        auto names = [](const std::map<QString, QByteArray> &m) {
            QStringList out;
            for (const auto &[name, text] : m)
                out << name;
            return out.join(QStringLiteral(", ")).toStdString();
        };
        EXPECT_EQ(names(files), names(expected)) << run.name.toStdString() << ": the files made";
        for (const auto &[name, text] : expected) {
            const auto made = files.find(name);
            if (made != files.end()) {
                EXPECT_TRUE(made->second == text)
                    << run.name.toStdString() << '/' << name.toStdString()
                    << " differs from the golden file at " << firstDifference(text, made->second);
            }
        }
    }
};

TEST_F(GoldenRun, FilesAndMessagesOfFixedRunsAreAsBefore)
{
    QTemporaryDir tmp;
    auto runIn = [&](const QString &name) {
        auto run = std::make_unique<GoldenCase>(name, tmp.path() + '/' + name);
        QDir().mkpath(run->dir);
        return run;
    };
    std::vector<GoldenCase *> recorders;

    // zentrix-record: overloads of each form, and samples the capture refuses.
    auto ohm = runIn(QStringLiteral("record-ohm"));
    ohm->startMeter({"--scenario", "ohm", "--seed", "11"});
    ohm->copyProgram(QStringLiteral("zentrix-record"));
    ohm->writeFile(QStringLiteral("ZENTRIX.INI"), settings(*ohm, "", true));
    ohm->start({"--count", "12", "--capture", "between", "--low", "0", "--high", "5.93", "--out",
                ohm->path(QStringLiteral("out.DMM"))});
    recorders.push_back(ohm.get());

    // zentrix-record: a function change and a blank unit; the trigger arms on the change.
    auto change = runIn(QStringLiteral("record-change"));
    change->startMeter({"--scenario", "change", "--change-after", "3", "--seed", "5"});
    change->copyProgram(QStringLiteral("zentrix-record"));
    change->writeFile(QStringLiteral("ZENTRIX.INI"), settings(*change, "", true));
    change->start({"--count", "8", "--trigger", "rising", "--level", "100", "--delay", "1", "--out",
                   change->path(QStringLiteral("out.DMM"))});
    recorders.push_back(change.get());

    // zentrix-record on libsigrok's demo device.
    auto demo = runIn(QStringLiteral("sigrok-demo"));
    demo->sigrok = true;
    demo->copyProgram(QStringLiteral("zentrix-record"));
    demo->writeFile(QStringLiteral("ZENTRIX.INI"), settings(*demo, "", false));
    demo->start({"--driver", "demo", "--count", "5", "--out", demo->path(QStringLiteral("demo.DMM"))});
    recorders.push_back(demo.get());

    // The zentrix program: the run ends by its count (at about 6 s) with its box open; --save writes
    // the sheet at 12.5 s, late enough for a loaded machine.
    auto demoRun = runIn(QStringLiteral("demo-run"));
    demoRun->startMeter({"--scenario", "ohm", "--seed", "3"});
    demoRun->copyProgram(QStringLiteral("zentrix"));
    demoRun->writeFile(QStringLiteral("ZENTRIX.INI"), settings(*demoRun, "COUNTREP=0\nCOUNT=5\n", true));
    demoRun->start({"--demo-run", "12", "--save", demoRun->path(QStringLiteral("out.DMM"))});

    // The window in this process, while the others run.
    {
        TestProgramDir program;
        Responders answer;
        GoldenCase window(QStringLiteral("window"), program.dir.path());
        window.startMeter({"--scenario", "change", "--change-after", "2", "--seed", "23"});
        program.writeIni(settings(window, "COUNTREP=0\nCOUNT=5\n", true));
        auto frame = std::make_unique<TfrmMain>();
        frame->CreateChildWindows();
        frame->show();
        frame->MenuProcess(2);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.messages.empty(); }, 30000));
        EXPECT_EQ(answer.messages[0].text, "Samples completed(5)");
        // The sheet of the run just made is dated from the run's start; once saved, from the file.
        answer.nextFile = window.path(QStringLiteral("window.csv"));
        frame->ExportCsv1->trigger();
        answer.nextFile = window.path(QStringLiteral("window.DMM"));
        frame->MenuProcess(6);
        answer.nextFile = window.path(QStringLiteral("window-saved.csv"));
        frame->ExportCsv1->trigger();
        EXPECT_EQ(answer.messages.size(), 1u) << answer.messages.back().text.toStdString();
        // Closing says "offline" on the feed.
        frame.reset();
        ASSERT_TRUE(feedEnded(window)) << messages(window).constData();
        window.sim.terminate();
        window.sim.waitForFinished(3000);
        compareWithGolden(window, messages(window));
    }

    for (GoldenCase *r : recorders) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return r->proc.state() == QProcess::NotRunning; }, 30000))
            << r->name.toStdString();
        EXPECT_EQ(r->proc.exitCode(), 0) << r->name.toStdString();
        EXPECT_EQ(r->proc.readAllStandardError(), QByteArray()) << r->name.toStdString();
        // The journal's CSV, dated by its name.
        const QStringList journal = QDir(r->path(QStringLiteral("runs"))).entryList({"*.DMM"}, QDir::Files);
        ASSERT_EQ(journal.size(), 1) << r->name.toStdString();
        r->runToEnd({"--to-csv", r->path("runs/" + journal[0]), r->path(QStringLiteral("run.csv"))});
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return demoRun->proc.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(demoRun->proc.exitCode(), 0);

    for (GoldenCase *r : {ohm.get(), change.get(), demoRun.get()}) {
        EXPECT_TRUE(feedEnded(*r)) << r->name.toStdString() << ": " << messages(*r).constData();
        r->sim.terminate();
        r->sim.waitForFinished(3000);
    }
    compareWithGolden(*ohm, messages(*ohm));
    compareWithGolden(*change, messages(*change));
    compareWithGolden(*demoRun, messages(*demoRun));
    compareWithGolden(*demo);
}

} // namespace
