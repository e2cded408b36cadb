#pragma once

// A D-Bus session bus of a test's own, and the desktop's notification service on it as far as an
// alarm needs it.
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariantMap>

#include <csignal>
#include <sys/prctl.h>

// A dbus-daemon of the test's own: a config in a temporary folder (nothing of the system's), its
// socket there, started and stopped by its own process id.
class PrivateBus
{
public:
    static QString Missing()
    {
        return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()
                   ? QStringLiteral("dbus-daemon is not installed (scripts/setup installs it)")
                   : QString();
    }
    bool Start()
    {
        const QString conf = m_dir.path() + "/bus.conf";
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>session</type><listen>unix:path=%1/bus</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                    // The session bus's own policy: without the bare eavesdrop rule the daemon
                    // never answers a client's Hello.
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n")
                    .arg(m_dir.path())
                    .toUtf8());
        f.close();
        m_proc.setProgram(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
        m_proc.setArguments({"--config-file=" + conf, "--nofork", "--print-address=1"});
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return false;
        while (!m_proc.canReadLine())
            if (!m_proc.waitForReadyRead(5000))
                return false;
        m_address = QString::fromUtf8(m_proc.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    ~PrivateBus()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_proc.processId()), SIGTERM);
        if (!m_proc.waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(m_proc.processId()), SIGKILL);
            m_proc.waitForFinished(5000);
        }
    }
    const QString &Address() const { return m_address; }
    QDBusConnection Connect(const QString &name) const
    {
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    QString m_address;
};

struct Shown
{
    QString app;
    uint replaces;
    QString summary;
    QString body;
    QVariantMap hints;
};

// The desktop's notification service, as far as an alarm needs it.
class FakeNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<Shown> shown;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &hints, int)
    {
        shown.append({app, replaces, summary, body, hints});
        return replaces ? replaces : static_cast<uint>(41 + shown.size());
    }
};

