// The program installed into a prefix of its own: run by an unprivileged user with a home of its own,
// it keeps every file it writes under that home and finds what it ships under the prefix.
#include "settings/Global.h"
#include "ui/ModalDialog.h"
#include "Responders.h"
#include "TestDir.h"
#include "dialogs/TfrmConfig.h"
#include "app/TfrmMain.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zentrix;

namespace {

QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next().mid(dir.size());
    out.sort();
    return out;
}

class Installed : public ::testing::Test
{
protected:
    TestProgramDir scratch;
    QString prefix, home;

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the installed program as another user";
        if (QStandardPaths::findExecutable("setpriv").isEmpty())
            GTEST_SKIP() << "setpriv is not installed";
        prefix = scratch.path("prefix");
        home = scratch.path("home");
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start("cmake", {"--install", qEnvironmentVariable("ZENTRIX_BUILD_DIR"), "--prefix", prefix});
        ASSERT_TRUE(install.waitForFinished(60000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
        // The user may look into the scratch folder and own a home there, nothing more.
        ::chmod(QFile::encodeName(scratch.dir.path()).constData(), 0755);
        QDir().mkpath(home);
        QProcess::execute("chown", {"nobody:nogroup", home});
    }
};

TEST_F(Installed, KeepsItsFilesUnderTheUsersHomeAndNothingUnderThePrefix)
{
    const QStringList shipped = filesUnder(prefix);
    for (const char *f : {"/bin/zentrix", "/bin/dmm-sim", "/share/zentrix/ZENTRIX.SCH", "/share/zentrix/ZENTRIX.INI.demo",
                          "/share/applications/zentrix.desktop", "/share/icons/hicolor/scalable/apps/zentrix.svg",
                          "/share/doc/zentrix/README.md", "/share/doc/zentrix/copyright"})
        EXPECT_TRUE(shipped.contains(f)) << f;

    // A meter the user may open, and the user's own settings pointing at it.
    QProcess sim;
    const QString link = scratch.path("meter");
    sim.start(prefix + "/bin/dmm-sim", {"--link", link, "--quiet"});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(link); }, 5000));
    ::chmod(QFile::encodeName(QFile::symLinkTarget(link)).constData(), 0666);
    const QString config = home + "/.config/zentrix";
    QDir().mkpath(config);
    QFile ini(config + "/ZENTRIX.INI");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[ZENTRIX]\nINTERVAL=1\nCOUNTREP=1\n[PORTS]\nCOM1=" + link.toUtf8() + "\n");
    ini.close();
    QProcess::execute("chown", {"-R", "nobody:nogroup", home});

    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedChannels);
    QStringList env = {"-i", "HOME=" + home, "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"};
    // A sanitized build keeps its checker's settings; leaks are looked for in the other tests, as the
    // other user may not read the suppressions file.
    if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
        env << "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS") + ":detect_leaks=0";
    if (qEnvironmentVariableIsSet("UBSAN_OPTIONS"))
        env << "UBSAN_OPTIONS=" + qEnvironmentVariable("UBSAN_OPTIONS");
    app.start("env", env + QStringList{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                       prefix + "/bin/zentrix", "--demo-run", "3", "--save", home + "/out.DMM"});
    ASSERT_TRUE(app.waitForFinished(30000));
    sim.terminate();
    sim.waitForFinished(3000);
    EXPECT_EQ(app.exitCode(), 0);

    EXPECT_EQ(filesUnder(prefix), shipped);
    const QStringList mine = filesUnder(home);
    EXPECT_TRUE(mine.contains("/out.DMM")) << mine.join(' ').toStdString();
    const QStringList runs = QDir(home + "/.local/share/zentrix/runs").entryList({"*.DMM"}, QDir::Files);
    ASSERT_EQ(runs.size(), 1) << mine.join(' ').toStdString();
    QFile run(home + "/.local/share/zentrix/runs/" + runs[0]);
    ASSERT_TRUE(run.open(QIODevice::ReadOnly));
    EXPECT_GE(run.readAll().count("\r\n"), 3);
    // The graph's place went to the user's settings as the program ended.
    QFile after(config + "/ZENTRIX.INI");
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll().contains("GRAPH1="));
}

TEST_F(Installed, FindsWhatItShipsAndWritesSettingsOnlyOnOk)
{
    // The program as installed: its folder is the prefix's bin, the user's folders under home.
    qputenv("XDG_CONFIG_HOME", (home + "/cfg").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    SetAppPathForTests(prefix + "/bin/");
    UseUserFoldersForTests(true);
    struct Restore
    {
        ~Restore()
        {
            UseUserFoldersForTests(false);
            for (const char *v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
                qunsetenv(v);
        }
    } restore;
    Responders answer;
    auto frame = std::make_unique<TfrmMain>();
    frame->CreateChildWindows();
    EXPECT_EQ(SettingsFileName(), home + "/cfg/zentrix/ZENTRIX.INI");
    EXPECT_EQ(RunsDir(), home + "/data/zentrix/runs/");
    EXPECT_EQ(CacheDir(), home + "/cache/zentrix/");
    EXPECT_EQ(ShippedFile("ZENTRIX.SCH"), QDir::cleanPath(prefix + "/share/zentrix/ZENTRIX.SCH"));
    EXPECT_EQ(ShippedFile("README.md"), QDir::cleanPath(prefix + "/share/doc/zentrix/README.md"));
    // Nothing is written at start-up.
    EXPECT_TRUE(filesUnder(home).isEmpty());

    SetModalResponder([](QDialog &d) {
        auto &c = dynamic_cast<TfrmConfig &>(d);
        c.cbPort->setCurrentIndex(2);
        c.btnOkClick();
        return d.result();
    });
    frame->MenuProcess(1);
    SetModalResponder({});
    QFile ini(home + "/cfg/zentrix/ZENTRIX.INI");
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("PORT=3\n"));
    EXPECT_FALSE(QFile::exists(prefix + "/bin/ZENTRIX.INI"));
}

} // namespace
