// An alarm's actions outside the program: the desktop notification as a notification service on a
// private session bus receives it, and the operator's command with the alarm's facts in its
// environment only, stopped when it hangs and told once when it fails.
#include "labfeed/AlarmActions.h"
#include "PrivateBus.h"
#include "QtPrint.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>

using namespace Zentrix;

namespace {

// qWait runs the event loop, so D-Bus replies and process signals arrive while it polls every 10
// ms; false once timeoutMs has passed without done().
bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Fields in order: rule, rule text, channel, value, unit, raised.
TAlarmFact fact(const char *value, bool raised = true)
{
    return {"A1", "vin.main outside 4.75 5.25 hold 3s", "vin.main", QString::fromUtf8(value), "V", raised};
}

class Notifications : public ::testing::Test
{
protected:
    // Skipped when PrivateBus::Missing names a missing tool; otherwise every test here gets its
    // own private bus.
    void SetUp() override
    {
        const QString missing = PrivateBus::Missing();
        if (!missing.isEmpty())
            GTEST_SKIP() << missing.toStdString();
        ASSERT_TRUE(bus.Start());
    }
    void TearDown() override
    {
        // Dropping both named connections lets the next test connect again under the same names.
        QDBusConnection::disconnectFromBus(QStringLiteral("zentrix"));
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    }
    PrivateBus bus;
};

TEST_F(Notifications, TheDesktopGetsRaiseAndClearWithRuleChannelAndValue)
{
    FakeNotifications desktop;
    QDBusConnection listener = bus.Connect(QStringLiteral("desktop"));
    ASSERT_TRUE(listener.isConnected());
    // The fake is registered under the standard notification path and service name, where the
    // notifier sends.
    ASSERT_TRUE(listener.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &desktop,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(listener.registerService(QStringLiteral("org.freedesktop.Notifications")));

    TAlarmNotifier notifier(bus.Connect(QStringLiteral("zentrix")));
    QSignalSpy problems(&notifier, &TAlarmNotifier::Problem);
    notifier.Notify(fact("5.31"));
    // Returns before the desktop has it: the caller never waits on the bus.
    EXPECT_TRUE(desktop.shown.isEmpty());
    ASSERT_TRUE(waitFor([&] { return desktop.shown.size() == 1; }));
    // The clear takes the place of the raise once the desktop has told its number.
    ASSERT_TRUE(waitFor([&] { return notifier.ShownId("A1") == 42; }));
    notifier.Notify(fact("5.1", false));
    ASSERT_TRUE(waitFor([&] { return desktop.shown.size() == 2; }));

    const Shown &raised = desktop.shown[0];
    EXPECT_EQ(raised.app, "Zentrix");
    EXPECT_EQ(raised.summary, "Alarm A1 raised");
    EXPECT_EQ(raised.body, "vin.main: 5.31 V\nvin.main outside 4.75 5.25 hold 3s");
    // A raise replaces nothing and has urgency 2; the clear has urgency 1.
    EXPECT_EQ(raised.replaces, 0u);
    EXPECT_EQ(raised.hints.value("urgency").toInt(), 2);
    const Shown &cleared = desktop.shown[1];
    EXPECT_EQ(cleared.summary, "Alarm A1 cleared");
    EXPECT_TRUE(cleared.body.startsWith("vin.main: 5.1 V\n")) << cleared.body.toStdString();
    EXPECT_EQ(cleared.replaces, 42u);
    EXPECT_EQ(cleared.hints.value("urgency").toInt(), 1);
    EXPECT_EQ(problems.count(), 0);
}

TEST_F(Notifications, NoServiceIsToldOnce)
{
    // A bus where nobody shows notifications.
    TAlarmNotifier notifier(bus.Connect(QStringLiteral("zentrix")));
    QSignalSpy problems(&notifier, &TAlarmNotifier::Problem);
    // Raise, clear, raise: three failed sends.
    for (int i = 0; i < 3; ++i)
        notifier.Notify(fact("5.31", i % 2 == 0));
    ASSERT_TRUE(waitFor([&] { return problems.count() >= 1; }));
    // Leaves time for the later failures to come in, which must add no second Problem.
    QTest::qWait(200);
    ASSERT_EQ(problems.count(), 1);
    EXPECT_EQ(problems[0][0].toString(),
              "Desktop notifications cannot be shown: no notification service on the session bus");
}

TEST(NotificationsWithoutBus, NoSessionBusIsToldOnce)
{
    // The session bus as the program finds it, where there is none; nothing else in this test
    // program asks for the session bus, which Qt connects once a process.
    const QByteArray was = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // No socket exists at this path, so Qt's first session-bus connection fails.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zentrix-session-bus");
    TAlarmNotifier alone;
    QSignalSpy told(&alone, &TAlarmNotifier::Problem);
    alone.Notify(fact("5.31"));
    alone.Notify(fact("5.1", false));
    QTest::qWait(50);
    ASSERT_EQ(told.count(), 1);
    EXPECT_TRUE(
        told[0][0].toString().startsWith("Desktop notifications cannot be shown: there is no session bus"))
        << told[0][0].toString().toStdString();
    // Restored so later tests in this process see the caller's bus address.
    qputenv("DBUS_SESSION_BUS_ADDRESS", was);
}

// A script in a temporary folder.
QString script(const QTemporaryDir &dir, const char *name, const char *body)
{
    // A "#!/bin/sh" script that only its owner may read, write and run.
    const QString path = dir.path() + '/' + QString::fromLatin1(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray("#!/bin/sh\n") + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Splits each line at its first '='; lines with no '=' or one at the start are skipped.
QMap<QString, QString> environmentIn(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    QMap<QString, QString> env;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (const qsizetype eq = line.indexOf('='); eq > 0)
            env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    return env;
}

TEST(AlarmCommands, FactsReachTheCommandOnlyThroughItsEnvironmentAndVerbatim)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("victim");
    // The script writes its environment and its arguments, one per line, into the folder given as
    // $1.
    const QString tell =
        script(dir, "tell.sh", "env > \"$1/env.txt\"\nprintf '%s\\n' \"$@\" > \"$1/args.txt\"\n");
    // What a shell would run if the value ever reached one.
    const QString value =
        QStringLiteral("$(touch %1/pwned); rm -rf %1/victim `touch %1/pwned2`").arg(dir.path());

    TAlarmCommands commands;
    QSignalSpy finished(&commands, &TAlarmCommands::Finished);
    QSignalSpy problems(&commands, &TAlarmCommands::Problem);
    TAlarmFact f{"A2", "iin.main above 0.15 run tell.sh", "iin.main", value, "A", false};
    // The first entry is the program, the rest its arguments; "$HOME" and "two words" must arrive
    // unchanged, as one argument each.
    commands.Run({tell, dir.path(), "two words", "$HOME"}, f);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    // Argument 1 of Finished tells whether the command succeeded.
    EXPECT_TRUE(finished[0][1].toBool());
    EXPECT_EQ(problems.count(), 0);

    const QMap<QString, QString> env = environmentIn(dir.path() + "/env.txt");
    EXPECT_EQ(env.value("ZENTRIX_ALARM"), "A2");
    EXPECT_EQ(env.value("ZENTRIX_CHANNEL"), "iin.main");
    // The value comes through the environment as text, with the $(...) and backquotes left unrun.
    EXPECT_EQ(env.value("ZENTRIX_VALUE"), value);
    EXPECT_EQ(env.value("ZENTRIX_UNIT"), "A");
    EXPECT_EQ(env.value("ZENTRIX_STATE"), "cleared");
    QFile args(dir.path() + "/args.txt");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(args.readAll()), dir.path() + "\ntwo words\n$HOME\n");
    // None of the value's commands ran: no files were touched and the folder is still there.
    EXPECT_FALSE(QFile::exists(dir.path() + "/pwned"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/pwned2"));
    EXPECT_TRUE(QDir(dir.path() + "/victim").exists());
}

// A process gone or a zombie waiting for its reaper.
bool gone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    // The state letter follows ") "; lastIndexOf skips any ')' in the name, so "77 (sleep) Z 1"
    // gives 'Z'.
    const qsizetype close = s.lastIndexOf(')');
    return close < 0 || s.mid(close + 2, 1) == "Z";
}

TEST(AlarmCommands, AHangingCommandIsStoppedWithWhatItStarted)
{
    QTemporaryDir dir;
    // The shell waits on a background sleep, which stopping the shell alone would leave running;
    // its pid is kept for the check below.
    const QString hang = script(dir, "hang.sh", "sleep 60 &\necho $! > \"$1/child.pid\"\nwait\n");
    // A 300 ms limit, reported as "0.3 s".
    TAlarmCommands commands(300);
    QSignalSpy finished(&commands, &TAlarmCommands::Finished);
    QSignalSpy problems(&commands, &TAlarmCommands::Problem);
    QElapsedTimer t;
    t.start();
    commands.Run({hang, dir.path()}, fact("5.31"));
    EXPECT_EQ(commands.Running(), 1);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_GE(t.elapsed(), 300);
    // A stopped command finishes as failed.
    EXPECT_FALSE(finished[0][1].toBool());
    EXPECT_EQ(commands.Running(), 0);
    ASSERT_EQ(problems.count(), 1);
    EXPECT_EQ(
        problems[0][1].toString(),
        QStringLiteral("Alarm A1: the command \"%1\" did not end within 0.3 s and was stopped").arg(hang));

    QFile pidFile(dir.path() + "/child.pid");
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const qint64 child = pidFile.readAll().trimmed().toLongLong();
    ASSERT_GT(child, 0);
    // The sleep the script started must end too, or be left only for its reaper.
    EXPECT_TRUE(waitFor([&] { return gone(child); }, 3000))
        << "the script's sleep " << child << " still runs";
}

// Rules A1 and A3 each fail three times, A1 by its exit code and A3 because its program cannot
// start, raised and cleared in turn; only the first failure of each rule is told.
TEST(AlarmCommands, AFailingCommandIsToldOncePerRule)
{
    TAlarmCommands commands;
    QSignalSpy finished(&commands, &TAlarmCommands::Finished);
    QSignalSpy problems(&commands, &TAlarmCommands::Problem);
    TAlarmFact a = fact("5.31");
    TAlarmFact b = fact("5.31");
    b.rule = "A3";
    for (int i = 0; i < 3; ++i) {
        a.raised = b.raised = i % 2 == 0;
        commands.Run({"/bin/sh", "-c", "exit 3"}, a);
        commands.Run({"/nonexistent/zentrix-alarm-command"}, b);
    }
    ASSERT_TRUE(waitFor([&] { return finished.count() == 6; }));
    for (const QList<QVariant> &f : finished)
        EXPECT_FALSE(f[1].toBool());
    ASSERT_EQ(problems.count(), 2);
    QMap<QString, QString> told;
    // Keyed by argument 0 of Problem, the rule.
    for (const QList<QVariant> &p : problems)
        told.insert(p[0].toString(), p[1].toString());
    EXPECT_EQ(told.value("A1"), "Alarm A1: the command \"/bin/sh\" ended with exit code 3");
    EXPECT_TRUE(told.value("A3").startsWith(
        "Alarm A3: the command \"/nonexistent/zentrix-alarm-command\" could not be "
        "started ("))
        << told.value("A3").toStdString();
}

} // namespace

