// The Debian package made from this build tree's install rules, as scripts/package makes it from its
// own tree: lintian passes it, it holds every program with its man page, and the programs unpacked
// from it run as they are, the window against the unpacked dmm-sim.
#include "SimMeter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct Finished
{
    int code = -1; // -1: did not start, crashed or timed out
    QByteArray output;
};

// Runs a program to its end, both channels together.
Finished runToEnd(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        return {-1, p.readAll() + "\n(" + program.toUtf8() + " did not finish: " + p.errorString().toUtf8() + ")"};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll()};
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The package, made once for all tests of the suite: its cost is CPack's strip and dpkg-shlibdeps.
struct Package
{
    QTemporaryDir dir;
    QString skip;  // why the tests cannot run here
    QString error; // why the package could not be made
    QString deb;
    QString root; // where it is unpacked

    Package()
    {
#ifdef ZENTRIX_SANITIZED
        // Such a package would depend on the sanitizer runtimes: not one anybody installs. The
        // packaging is checked by the plain build's suite.
        skip = "a sanitized build is not packaged";
        return;
#endif
        QStringList missing;
        for (const char *tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian", "file"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                missing << tool;
        if (!QFileInfo(ZENTRIX_CPACK).isExecutable())
            missing << ZENTRIX_CPACK;
        if (!missing.isEmpty()) {
            skip = "not installed: " + missing.join(", ") + " (scripts/setup installs them)";
            return;
        }
        // The staging folder and the .deb go to a folder of the test's own; the build tree is only read.
        const Finished cpack =
            runToEnd(ZENTRIX_CPACK,
                     {"-G", "DEB", "--config", qEnvironmentVariable("ZENTRIX_BUILD_DIR") + "/CPackConfig.cmake", "-B",
                      dir.filePath("out")},
                     300000);
        const QStringList debs = QDir(dir.filePath("out")).entryList({"zentrix_*.deb"}, QDir::Files);
        if (cpack.code != 0 || debs.size() != 1) {
            error = "cpack: " + QString::fromUtf8(cpack.output);
            return;
        }
        deb = dir.filePath("out/" + debs[0]);
        root = dir.filePath("root");
        const Finished unpack = runToEnd("dpkg-deb", {"-x", deb, root}, 60000);
        if (unpack.code != 0)
            error = "dpkg-deb -x: " + QString::fromUtf8(unpack.output);
    }
};

class DebianPackage : public ::testing::Test
{
protected:
    static inline std::unique_ptr<Package> package;

    static void SetUpTestSuite() { package = std::make_unique<Package>(); }
    static void TearDownTestSuite() { package.reset(); }
    void SetUp() override
    {
        if (!package->skip.isEmpty())
            GTEST_SKIP() << package->skip.toStdString();
        ASSERT_TRUE(package->error.isEmpty()) << package->error.toStdString();
    }
    static QString field(const char *name)
    {
        return QString::fromUtf8(runToEnd("dpkg-deb", {"-f", package->deb, name}, 30000).output).trimmed();
    }
};

TEST_F(DebianPackage, LintianReportsNoErrorOrWarning)
{
    // As scripts/package runs it: exit 2 for any error or warning.
    const Finished lintian =
        runToEnd("lintian", {"--fail-on", "error,warning", "--tag-display-limit", "0", package->deb}, 300000);
    EXPECT_EQ(lintian.code, 0) << lintian.output.constData();
}

TEST_F(DebianPackage, HoldsEveryProgramWithItsManPageAndWhatTheProgramsRead)
{
    const QString r = package->root;
    for (const char *f :
         {"/usr/bin/zentrix", "/usr/bin/zentrix-record", "/usr/bin/dmm-sim", "/usr/share/zentrix/ZENTRIX.SCH",
          "/usr/share/zentrix/ZENTRIX.INI.demo", "/usr/share/applications/zentrix.desktop",
          "/usr/share/icons/hicolor/scalable/apps/zentrix.svg", "/usr/share/doc/zentrix/README.md",
          "/usr/share/doc/zentrix/copyright", "/usr/share/doc/zentrix/changelog.gz"})
        EXPECT_TRUE(QFileInfo(r + f).isFile()) << f;
    // Whatever lands in usr/bin, not only the programs named above, has its page.
    const QStringList programs = QDir(r + "/usr/bin").entryList(QDir::Files);
    EXPECT_EQ(programs.size(), 3) << programs.join(' ').toStdString();
    for (const QString &p : programs) {
        EXPECT_TRUE(QFileInfo(r + "/usr/bin/" + p).isExecutable()) << p.toStdString();
        const QByteArray page = readFile(r + "/usr/share/man/man1/" + p + ".1.gz");
        // gzip's magic: a page that is there and compressed, as Debian wants it.
        EXPECT_TRUE(page.startsWith("\x1f\x8b")) << p.toStdString();
    }
    EXPECT_EQ(field("Package"), "zentrix");
    EXPECT_EQ(field("Version"), ZENTRIX_VERSION);
    // dpkg-shlibdeps found the libraries the programs link, and the fonts are named.
    const QString depends = field("Depends");
    for (const char *d : {"libc6", "libqt6core6", "libqt6widgets6", "libqt6serialport6", "fonts-dejavu-core"})
        EXPECT_TRUE(depends.contains(QRegularExpression(QStringLiteral("(^|, )%1( |,|$)").arg(d))))
            << d << " not in " << depends.toStdString();
}

TEST_F(DebianPackage, UnpackedRecorderTellsItsVersion)
{
    // Nothing but the system's libraries: no path into the build tree.
    const Finished version = runToEnd(package->root + "/usr/bin/zentrix-record", {"--version"}, 30000);
    EXPECT_EQ(version.code, 0) << version.output.constData();
    EXPECT_EQ(version.output, QByteArray("zentrix-record " ZENTRIX_VERSION "\n"));
}

TEST_F(DebianPackage, UnpackedWindowRecordsFromTheUnpackedSimulator)
{
    // A copy of its own, as this one writes beside the program.
    QTemporaryDir scratch;
    const Finished unpack = runToEnd("dpkg-deb", {"-x", package->deb, scratch.filePath("root")}, 60000);
    ASSERT_EQ(unpack.code, 0) << unpack.output.constData();
    const QString bin = scratch.filePath("root/usr/bin/");
    const QString link = scratch.filePath("meter");
    SimMeter sim;
    sim.Start(link, {}, bin + "dmm-sim");
    if (HasFatalFailure())
        return;
    // The unpacked folder can be written: the program keeps its settings and runs beside itself.
    QFile ini(bin + "ZENTRIX.INI");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[ZENTRIX]\nINTERVAL=1\nCOUNTREP=1\n[PORTS]\nCOM1=" + link.toUtf8() + "\n");
    ini.close();

    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", scratch.filePath("home"));
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    app.start(bin + "zentrix", {"--demo-run", "3", "--save", scratch.filePath("out.DMM")});
    const bool ended = app.waitForFinished(30000);
    if (!ended) {
        app.kill();
        app.waitForFinished(3000);
    }
    const int answered = sim.Answered();
    sim.process.terminate();
    sim.process.waitForFinished(3000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    // Its rows are the simulator's answers, in order.
    QList<QByteArray> rows = readFile(scratch.filePath("out.DMM")).split('\n');
    rows.removeAll(QByteArray());
    ASSERT_FALSE(rows.isEmpty());
    rows.removeFirst();
    ASSERT_GE(rows.size(), 2);
    ASSERT_LE(rows.size(), answered);
    const QRegularExpression pollLine("^poll (\\d+): \\[([^\\]]*)\\]");
    for (int i = 0; i < rows.size(); ++i) {
        const auto m = pollLine.match(sim.Log()[i]);
        ASSERT_TRUE(m.hasMatch()) << sim.Log()[i].toStdString();
        EXPECT_TRUE(rows[i].startsWith(QByteArray::number(i) + ',' + m.captured(2).toLatin1() + ','))
            << rows[i].constData();
    }
    EXPECT_TRUE(QDir(bin + "runs").exists());
}

} // namespace
