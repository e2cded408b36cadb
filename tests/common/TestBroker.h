#pragma once

// A mosquitto broker of the test's own: a free loopback port, a config written into a temporary
// folder (nothing from the system's), started and stopped by its own process id.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

class TestBroker
{
public:
    TestBroker() { m_port = freePort(); }
    ~TestBroker() { Stop(); }

    static QString Program(const char *name)
    {
        const QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty())
            return found;
        return QStandardPaths::findExecutable(QString::fromLatin1(name), {"/usr/sbin", "/usr/bin"});
    }
    // Why the broker cannot be had here, or empty.
    static QString Missing()
    {
        for (const char *p : {"mosquitto", "mosquitto_sub", "mosquitto_pub"})
            if (Program(p).isEmpty())
                return QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(p);
        return QString();
    }

    int Port() const { return m_port; }
    QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(m_port); }

    // Starts it (again, on the same port) and waits until it takes connections.
    bool Start()
    {
        const QString conf = m_dir.path() + "/mosquitto.conf";
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        // Run as root it would change to user mosquitto, which clears the death signal below.
        const passwd *me = ::getpwuid(::getuid());
        f.write(
            QStringLiteral(
                "listener %1 127.0.0.1\nallow_anonymous true\npersistence false\nlog_dest none\nuser %2\n")
                .arg(m_port)
                .arg(QString::fromLocal8Bit(me ? me->pw_name : "root"))
                .toUtf8());
        f.close();
        m_proc.setProgram(Program("mosquitto"));
        m_proc.setArguments({"-c", conf});
        m_proc.setWorkingDirectory(m_dir.path());
        // Never left behind by a test that crashes, nor holding the test runner's output open.
        m_proc.setStandardOutputFile(QProcess::nullDevice());
        m_proc.setStandardErrorFile(QProcess::nullDevice());
        m_proc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (accepts())
                return true;
            if (m_proc.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(20);
        }
        return false;
    }
    // Killed outright, as a broker that crashes or loses its power.
    void Kill()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_proc.processId()), SIGKILL);
        m_proc.waitForFinished(5000);
    }
    void Stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_proc.processId()), SIGTERM);
        if (!m_proc.waitForFinished(5000))
            Kill();
    }

private:
    static int freePort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        int port = 0;
        if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
            ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
            port = ntohs(a.sin_port);
        ::close(s);
        return port;
    }
    bool accepts() const
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_port));
        const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = 0;
};

// mosquitto_sub on the broker, printing "topic payload" per message; Ready() once it is
// subscribed (a probe message published until it comes back).
class TestSubscriber
{
public:
    explicit TestSubscriber(const TestBroker &broker, const QString &topic = QStringLiteral("zentrix/#"))
        : m_broker(broker)
    {
        m_proc.setProgram(TestBroker::Program("mosquitto_sub"));
        m_proc.setArguments({"-h", "127.0.0.1", "-p", QString::number(broker.Port()), "-q", "1", "-v", "-t",
                             topic, "-t", "probe/#"});
        m_proc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_proc.start();
    }
    ~TestSubscriber()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_proc.processId()), SIGKILL);
            m_proc.waitForFinished(3000);
        }
    }
    bool Ready(int timeoutMs = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            QProcess::execute(
                TestBroker::Program("mosquitto_pub"),
                {"-h", "127.0.0.1", "-p", QString::number(m_broker.Port()), "-t", "probe/x", "-m", "x"});
            m_proc.waitForReadyRead(200);
            if (Read().contains(QByteArray("probe/x x")))
                return true;
        }
        return false;
    }
    // Every line seen so far.
    QByteArray Read()
    {
        m_seen += m_proc.readAllStandardOutput();
        return m_seen;
    }
    // The payloads of one topic, in order.
    QList<QByteArray> Payloads(const QByteArray &topic)
    {
        QList<QByteArray> out;
        for (const QByteArray &line : Read().split('\n'))
            if (line.startsWith(topic + ' '))
                out << line.mid(topic.size() + 1);
        return out;
    }

private:
    const TestBroker &m_broker;
    QProcess m_proc;
    QByteArray m_seen;
};
