// The SCPI scan: USBTMC devices in a folder of the test's own (pseudo-terminals stand in for the
// character devices), the connections that mDNS results stand for, and the browse where no Avahi
// daemon answers.
#include "acquisition/ScpiScan.h"
#include "acquisition/ScpiLink.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <grp.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Zentrix;

namespace {

QString binDir()
{
    return qEnvironmentVariable("ZENTRIX_BIN_DIR");
}

// A pseudo-terminal's far end: a character device of the test's own, which it may give to any
// group and mode.
class Pty
{
public:
    Pty()
    {
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_fd >= 0 && ::grantpt(m_fd) == 0 && ::unlockpt(m_fd) == 0)
            m_slave = QString::fromLocal8Bit(::ptsname(m_fd));
    }
    ~Pty()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return !m_slave.isEmpty(); }
    const QString &slave() const { return m_slave; }

private:
    int m_fd = -1;
    QString m_slave;
};

QStringList conns(const std::vector<TScpiFound> &found)
{
    QStringList list;
    for (const TScpiFound &f : found)
        list << f.Conn;
    return list;
}

// zx-scantool's usbtmc list run as user nobody with no groups, nobody's login group given apart so
// that a login can lack a group the account has; nothing where that cannot be done here.
std::optional<QString> listAsNobody(const QString &dir, const QString &loginGroup)
{
    if (::geteuid() != 0)
        return std::nullopt;
    QProcess p;
    p.start(QStringLiteral("setpriv"), {"--reuid=nobody", "--regid=" + loginGroup, "--clear-groups",
                                        binDir() + "/zx-scantool", "usbtmc", dir});
    if (!p.waitForFinished(15000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

} // namespace

TEST(UsbtmcList, CharacterDevicesAndLinksToThemInTheirNumbersOrder)
{
    Pty a, b, c;
    ASSERT_TRUE(a.ok() && b.ok() && c.ok()) << "no pseudo-terminals here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString d = dir.path();
    auto link = [&](const QString &target, const QString &name) {
        ASSERT_TRUE(QFile::link(target, d + "/" + name)) << name.toStdString();
    };
    link(a.slave(), "usbtmc10");
    link(b.slave(), "usbtmc2");
    link(c.slave(), "usbtmc0");
    link(a.slave(), "ttyUSB0");      // a character device, but not a usbtmc
    link(d + "/gone", "usbtmc5");    // leads nowhere
    link(d + "/usbtmc3", "usbtmc8"); // leads to a plain file
    QFile plain(d + "/usbtmc3");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(d + "/usbtmc4").constData(), 0666), 0);
    ASSERT_TRUE(QDir(d).mkdir("usbtmc6"));

    // Given with a trailing slash and a dot, as a folder may be typed: the paths come out clean.
    const std::vector<TScpiFound> found = ListUsbtmcDevices(d + "/./");
    EXPECT_EQ(conns(found), QStringList({"usbtmc/" + d + "/usbtmc0", "usbtmc/" + d + "/usbtmc2",
                                         "usbtmc/" + d + "/usbtmc10"}));
    for (const TScpiFound &f : found) {
        EXPECT_EQ("usbtmc/" + f.Label, f.Conn);
        // This user opened the terminals, so it may use them.
        EXPECT_TRUE(f.Note.isEmpty()) << f.Note.toStdString();
    }
}

TEST(UsbtmcList, NoFolderOrNoDevicesIsAnEmptyList)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(ListUsbtmcDevices(dir.path()).empty());
    EXPECT_TRUE(ListUsbtmcDevices(dir.path() + "/missing").empty());
}

TEST(UsbtmcList, NoPermissionNamesTheGroupAndTheFix)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the device to a group and drop to another user";
    if (!::getgrnam("dialout") || !::getgrnam("nogroup") || !::getgrnam("daemon"))
        GTEST_SKIP() << "needs the groups dialout, nogroup and daemon";
    struct Case
    {
        const char *group; // of the device
        mode_t mode;
        const char *login; // nobody's group in this login; the account's own group is nogroup
        QString note;      // what follows "no permission: "; empty where nobody may use it
    };
    const Case cases[] = {
        {"dialout", 0660, "nogroup",
         "add the user to group dialout (sudo usermod -aG dialout $USER) and log in again"},
        // In the group by the account, but not in this login: only a new login helps.
        {"nogroup", 0660, "daemon",
         "the user is in group nogroup, but this login began before that: log in again"},
        // Joining the group would not help: the group may not use it either.
        {"dialout", 0600, "nogroup",
         "even group dialout may not read and write it (sudo chmod g+rw %1 for now, a udev rule that gives "
         "it "
         "mode 0660 for good)"},
        {"dialout", 0640, "nogroup",
         "even group dialout may not read and write it (sudo chmod g+rw %1 for now, a udev rule that gives "
         "it "
         "mode 0660 for good)"},
        // In the group of this login, or anyone may: no note.
        {"daemon", 0660, "daemon", ""},
        {"dialout", 0666, "nogroup", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + std::to_string(c.mode) + " " + c.login);
        Pty pty;
        ASSERT_TRUE(pty.ok());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString path = dir.path() + "/usbtmc0";
        ASSERT_TRUE(QFile::link(pty.slave(), path));
        const QByteArray slave = QFile::encodeName(pty.slave());
        ASSERT_EQ(::chown(slave.constData(), 0, ::getgrnam(c.group)->gr_gid), 0);
        ASSERT_EQ(::chmod(slave.constData(), c.mode), 0);
        const auto out = listAsNobody(dir.path(), c.login);
        if (!out)
            GTEST_SKIP() << "cannot run a program as user nobody here";
        // Listed either way: the note says what to do, the device is still there to choose.
        const QString note =
            c.note.isEmpty() ? QString() : "no permission: " + QString(c.note).replace("%1", path);
        EXPECT_EQ(out->toStdString(), ("usbtmc/" + path + "\t" + path + "\t" + note + "\n").toStdString());
    }
}

TEST(MdnsToFound, ServicesBecomeOneConnectionPerHostAndPort)
{
    const QMap<QString, QString> keysight{{"txtvers", "1"},
                                          {"Manufacturer", "Keysight Technologies"},
                                          {"Model", "34465A"},
                                          {"SerialNumber", "MY123"}};
    struct Case
    {
        const char *what;
        std::vector<TMdnsService> services;
        std::vector<std::pair<QString, QString>> found; // connection, label
    };
    const std::vector<Case> cases = {
        {"a SCPI port on its own port, labelled from its TXT records",
         {{"34465A MY123", "_scpi-raw._tcp", "k-34465a.local", "192.168.1.20", 5025, keysight}},
         {{"tcp/192.168.1.20/5025", "Keysight Technologies 34465A (SCPI, 192.168.1.20)"}}},
        {"LXI alone: its port is the web page's, SCPI is on 5025",
         {{"34465A MY123", "_lxi._tcp", "k-34465a.local", "192.168.1.20", 80, keysight}},
         {{"tcp/192.168.1.20/5025", "Keysight Technologies 34465A (LXI, 192.168.1.20)"}}},
        {"LXI and the SCPI port of the same host: the announced port alone, the port in the label",
         {{"34465A MY123", "_lxi._tcp", "k-34465a.local", "192.168.1.20", 80, keysight},
          {"34465A MY123", "_scpi-raw._tcp", "k-34465a.local", "192.168.1.20", 5555, {}}},
         {{"tcp/192.168.1.20/5555", "Keysight Technologies 34465A (LXI, 192.168.1.20:5555)"}}},
        {"the same service on two interfaces and over IPv6 too: once, by its IPv4 address",
         {{"DM3058", "_scpi-raw._tcp", "rigol.local", "fe80::1%eth0", 5025, {}},
          {"DM3058", "_scpi-raw._tcp", "rigol.local", "192.168.1.31", 5025, {}},
          {"DM3058", "_scpi-raw._tcp", "Rigol.local.", "192.168.1.30", 5025, {}},
          {"DM3058", "_lxi._tcp", "rigol.local", "192.168.1.30", 80, {}}},
         {{"tcp/192.168.1.30/5025", "DM3058 (LXI, 192.168.1.30)"}}},
        {"IPv6 alone: the address in brackets, its interface kept",
         {{"DM3058", "_scpi-raw._tcp", "rigol.local", "fe80::1%eth0", 5025, {}},
          {"Bench PSU", "_lxi._tcp", "psu.local", "2001:db8::7", 80, {}}},
         {
             {"tcp/[2001:db8::7]/5025", "Bench PSU (LXI, 2001:db8::7)"},
             {"tcp/[fe80::1%eth0]/5025", "DM3058 (SCPI, fe80::1%eth0)"},
         }},
        {"a global IPv6 address before a link-local one",
         {{"DM3058", "_scpi-raw._tcp", "rigol.local", "fe80::1%eth0", 5025, {}},
          {"DM3058", "_scpi-raw._tcp", "rigol.local", "2001:db8::5", 5025, {}},
          {"DM3058", "_scpi-raw._tcp", "rigol.local", "FEBF::2%eth1", 5025, {}}},
         {{"tcp/[2001:db8::5]/5025", "DM3058 (SCPI, 2001:db8::5)"}}},
        {"IPv6 on another port",
         {{"DM3058", "_scpi-raw._tcp", "rigol.local", "fe80::1%eth0", 5555, {}}},
         {{"tcp/[fe80::1%eth0]/5555", "DM3058 (SCPI, [fe80::1%eth0]:5555)"}}},
        {"TXT keys in any case; a maker without a model; blank values count as none",
         {{"A", "_lxi._tcp", "a.local", "10.0.0.1", 80, {{"manufacturer", "Acme"}}},
          {"B", "_lxi._tcp", "b.local", "10.0.0.2", 80, {{"MODEL", "X1"}, {"Manufacturer", " "}}},
          {"C", "_lxi._tcp", "c.local", "10.0.0.3", 80, {{"Manufacturer", " "}, {"Model", ""}}}},
         {{"tcp/10.0.0.1/5025", "Acme (LXI, 10.0.0.1)"},
          {"tcp/10.0.0.3/5025", "C (LXI, 10.0.0.3)"},
          {"tcp/10.0.0.2/5025", "X1 (LXI, 10.0.0.2)"}}},
        {"the TXT records of either service of a host",
         {{"meter", "_scpi-raw._tcp", "m.local", "10.0.0.9", 5025, {}},
          {"meter web",
           "_lxi._tcp",
           "m.local",
           "10.0.0.9",
           80,
           {{"Manufacturer", "Siglent"}, {"Model", "SDM3065X"}}}},
         {{"tcp/10.0.0.9/5025", "Siglent SDM3065X (LXI, 10.0.0.9)"}}},
        {"two SCPI ports on one host; twins told apart by their connection",
         {{"twin", "_scpi-raw._tcp", "t2.local", "10.0.0.12", 5025, {}},
          {"twin", "_scpi-raw._tcp", "t1.local", "10.0.0.11", 5025, {}},
          {"gw", "_scpi-raw._tcp", "gw.local", "10.0.0.5", 5026, {}},
          {"gw", "_scpi-raw._tcp", "gw.local", "10.0.0.5", 5025, {}}},
         {{"tcp/10.0.0.5/5025", "gw (SCPI, 10.0.0.5)"},
          {"tcp/10.0.0.5/5026", "gw (SCPI, 10.0.0.5:5026)"},
          {"tcp/10.0.0.11/5025", "twin (SCPI, 10.0.0.11)"},
          {"tcp/10.0.0.12/5025", "twin (SCPI, 10.0.0.12)"}}},
        {"two host names for one address: one connection, under the first label",
         {{"meter", "_scpi-raw._tcp", "old-name.local", "10.0.0.20", 5025, {}},
          {"meter", "_scpi-raw._tcp", "new-name.local", "10.0.0.20", 5025, {}},
          {"another", "_lxi._tcp", "alias.local", "10.0.0.20", 80, {}}},
         {{"tcp/10.0.0.20/5025", "another (LXI, 10.0.0.20)"}}},
        {"other types, unresolved and impossible services are left out",
         {{"printer", "_ipp._tcp", "p.local", "10.0.0.4", 631, {}},
          {"half", "_scpi-raw._tcp", "h.local", "", 5025, {}},
          {"zero", "_scpi-raw._tcp", "z.local", "10.0.0.6", 0, {}},
          {"big", "_scpi-raw._tcp", "b.local", "10.0.0.7", 70000, {}}},
         {}},
        {"no host name: the address stands for the host",
         {{"x", "_lxi._tcp", "", "10.0.0.8", 80, {}}, {"x", "_scpi-raw._tcp", "", "10.0.0.8", 5025, {}}},
         {{"tcp/10.0.0.8/5025", "x (LXI, 10.0.0.8)"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The order in which services were resolved does not matter.
        std::vector<TMdnsService> services = c.services;
        std::vector<std::vector<TMdnsService>> orders = {services};
        std::reverse(services.begin(), services.end());
        orders.push_back(services);
        for (size_t i = 1; i < c.services.size(); ++i) {
            std::rotate(services.begin(), services.begin() + 1, services.end());
            orders.push_back(services);
        }
        for (const auto &order : orders) {
            const std::vector<TScpiFound> found = MdnsToFound(order);
            std::vector<std::string> got, want;
            for (const TScpiFound &f : found) {
                got.push_back((f.Conn + " | " + f.Label).toStdString());
                EXPECT_TRUE(f.Note.isEmpty());
            }
            for (const auto &[conn, label] : c.found)
                want.push_back((conn + " | " + label).toStdString());
            EXPECT_EQ(got, want);
        }
        // What the SCPI source is given: each connection leads to the address and port found.
        for (const TScpiFound &f : MdnsToFound(c.services)) {
            SCOPED_TRACE(f.Conn.toStdString());
            const TScpiConn conn = ParseScpiConn(f.Conn);
            EXPECT_EQ(conn.Type, TScpiConn::Kind::Tcp);
            EXPECT_EQ(QString("tcp/%1/%2")
                          .arg(conn.Host.contains(':') ? "[" + conn.Host + "]" : conn.Host)
                          .arg(conn.Port),
                      f.Conn);
        }
    }
}

namespace {

const QString kNoDaemon =
    QStringLiteral("LXI search needs the Avahi daemon (avahi-daemon), which is not running");

// The browse on a thread of its own, so that a hang fails the test instead of stopping it. The
// bound is far above the browse's own: this catches a hang, it does not measure.
std::optional<std::pair<std::vector<TMdnsService>, QString>> browseOrHang(int browseMs)
{
    using Result = std::pair<std::vector<TMdnsService>, QString>;
    auto promise = std::make_shared<std::promise<Result>>();
    std::future<Result> result = promise->get_future();
    std::thread([promise, browseMs] {
        QString note;
        std::vector<TMdnsService> services = BrowseMdns(browseMs, &note);
        promise->set_value({services, note});
    }).detach();
    if (result.wait_for(std::chrono::milliseconds(browseMs) + std::chrono::seconds(30)) !=
        std::future_status::ready)
        return std::nullopt;
    return result.get();
}

// What zx-scantool's browse printed, with the given bus as the system bus. libdbus reads the
// system bus's address once per process, so another bus needs another process.
struct ToolBrowse
{
    bool finished = false;
    QStringList services; // name, type, host, address, port, TXT, tab-separated
    QStringList found;    // "connection | label"
    QString note;
};

ToolBrowse browseWithTool(const QByteArray &systemBus, int browseMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", QString::fromLocal8Bit(systemBus));
    p.setProcessEnvironment(env);
    p.start(binDir() + "/zx-scantool", {"lxi", QString::number(browseMs)});
    ToolBrowse r;
    // Far above the browse's bound: this catches a hang, it does not measure.
    r.finished =
        p.waitForFinished(browseMs + 30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        if (f.value(0) == "service")
            r.services << f.mid(1).join('\t');
        else if (f.value(0) == "note")
            r.note = f.mid(1).join('\t');
        else
            r.found << f.value(0) + " | " + f.value(1);
    }
    return r;
}

} // namespace

TEST(LxiBrowse, WithoutTheAvahiDaemonItSaysSoAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        SCOPED_TRACE("no system bus at all");
        const ToolBrowse r = browseWithTool("unix:path=" + QFile::encodeName(dir.path()) + "/none", 1500);
        ASSERT_TRUE(r.finished) << "the browse hung or failed";
        EXPECT_TRUE(r.services.isEmpty());
        EXPECT_TRUE(r.found.isEmpty());
        EXPECT_EQ(r.note, kNoDaemon);
    }

    // A bus of the test's own on which nobody owns Avahi's name, as on a desktop with the daemon
    // turned off.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1",
                                                 "--address=unix:path=" + dir.path() + "/bus"});
    if (!daemon.waitForStarted(5000))
        GTEST_SKIP() << "no dbus-daemon here (package dbus)";
    const bool ready = QTest::qWaitFor([&] { return daemon.canReadLine(); }, 10000);
    {
        SCOPED_TRACE("a bus without Avahi");
        ASSERT_TRUE(ready) << daemon.readAllStandardError().toStdString();
        const ToolBrowse r = browseWithTool("unix:path=" + QFile::encodeName(dir.path()) + "/bus", 1500);
        ASSERT_TRUE(r.finished) << "the browse hung or failed";
        EXPECT_TRUE(r.services.isEmpty());
        EXPECT_TRUE(r.found.isEmpty());
        EXPECT_EQ(r.note, kNoDaemon);
    }
    ::kill(static_cast<pid_t>(daemon.processId()), SIGTERM);
    daemon.waitForFinished(5000);
}

TEST(LxiBrowse, ThisMachineAnswersOrSaysWhy)
{
    const auto r = browseOrHang(1500);
    ASSERT_TRUE(r) << "the browse hung";
    // With a daemon, whatever the network holds; without, nothing and the reason.
    if (!r->second.isEmpty()) {
        EXPECT_TRUE(r->first.empty());
        EXPECT_TRUE(r->second.startsWith("LXI search")) << r->second.toStdString();
    }

    // The dialog's scan: this machine's USBTMC devices first, the browse's reason as its note.
    QString note = "stale";
    const std::vector<TScpiFound> found = ScanScpiInstruments(1500, &note);
    const QStringList usb = conns(ListUsbtmcDevices());
    EXPECT_EQ(conns(found).mid(0, usb.size()), usb);
    if (r->second.startsWith(kNoDaemon)) {
        EXPECT_EQ(conns(found), usb);
        EXPECT_EQ(note, kNoDaemon);
    }
}

namespace {

// An Avahi daemon of the test's own: on a D-Bus bus of its own (as the system bus), in a network
// namespace of its own whose only interfaces are a veth pair, so that nothing reaches a real
// network, and beside any daemon the machine runs. Services are published to it with avahi-publish; a browse
// sees them as local ones.
class AvahiOfOurOwn
{
public:
    explicit AvahiOfOurOwn(const QString &dir) : m_dir(dir) {}
    ~AvahiOfOurOwn()
    {
        for (auto &p : m_publishers)
            stop(*p);
        stop(m_avahi);
        stop(m_bus);
    }

    // Empty when it runs, else why it cannot run here.
    QString start()
    {
        if (::geteuid() != 0)
            return "needs root for a network namespace of its own";
        for (const char *program : {"avahi-daemon", "avahi-publish", "dbus-daemon", "unshare", "ip"})
            if (QStandardPaths::findExecutable(program).isEmpty())
                return QString("needs %1 (packages avahi-daemon, avahi-utils, dbus, util-linux, iproute2)")
                    .arg(program);

        m_bus.start("dbus-daemon",
                    {"--session", "--nofork", "--print-address=1", "--address=unix:path=" + m_dir + "/bus"});
        if (!m_bus.waitForStarted(5000) || !QTest::qWaitFor([&] { return m_bus.canReadLine(); }, 10000))
            return "dbus-daemon did not start";
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("DBUS_SYSTEM_BUS_ADDRESS", busAddress());

        QFile conf(m_dir + "/avahi-daemon.conf");
        if (!conf.open(QIODevice::WriteOnly))
            return "cannot write the daemon's configuration";
        conf.write("[server]\nhost-name=zx-scan-test\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=yes\n"
                   "enable-dbus=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                   "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        conf.close();
        // unshare and sh exec what follows, so the daemon keeps the pid that QProcess knows. A /run
        // of its own keeps its pid file apart from that of a daemon the machine may run.
        m_avahi.setProcessEnvironment(m_env);
        m_avahi.setProcessChannelMode(QProcess::MergedChannels);
        m_avahi.start("unshare", {"-n", "-m", "sh", "-c",
                                  "mount -t tmpfs zx-scan-run /run && ip link add v0 type veth peer name v1 "
                                  "&& ip link set v0 up && ip link set v1 up && "
                                  "ip addr add 10.9.0.1/24 dev v0 && ip addr add 10.9.0.2/24 dev v1 && "
                                  "exec avahi-daemon -f '" +
                                      conf.fileName() + "' --no-drop-root --no-chroot --no-rlimits --debug"});
        if (!m_avahi.waitForStarted(5000))
            return "unshare did not start";
        QByteArray log;
        const bool up = QTest::qWaitFor(
            [&] {
                log += m_avahi.readAll();
                return log.contains("Server startup complete") || m_avahi.state() == QProcess::NotRunning;
            },
            15000);
        if (!up || !log.contains("Server startup complete"))
            return "the Avahi daemon did not start here: " + QString::fromLocal8Bit(log.right(400));
        return QString();
    }

    QByteArray busAddress() const { return "unix:path=" + QFile::encodeName(m_dir) + "/bus"; }

    // avahi-publish ARGS, kept running until the end.
    void publish(const QStringList &args)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(m_env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start("avahi-publish", args);
        m_publishers.push_back(std::move(p));
    }
    // Whether every one published was established (each probes its names for a while, all at once);
    // what they said where not.
    QString established()
    {
        std::vector<QByteArray> out(m_publishers.size());
        (void)QTest::qWaitFor(
            [&] {
                bool all = true;
                for (size_t i = 0; i < m_publishers.size(); ++i) {
                    out[i] += m_publishers[i]->readAll();
                    all = all && out[i].contains("Established");
                }
                return all;
            },
            15000);
        QString failed;
        for (size_t i = 0; i < m_publishers.size(); ++i)
            if (!out[i].contains("Established"))
                failed +=
                    m_publishers[i]->arguments().join(' ') + ": " + QString::fromLocal8Bit(out[i]) + "\n";
        return failed;
    }

private:
    static void stop(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
        if (!p.waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            p.waitForFinished(5000);
        }
    }

    QString m_dir;
    QProcess m_bus, m_avahi;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_publishers;
};

} // namespace

TEST(LxiBrowse, FindsWhatADaemonOfOurOwnAnnounces)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AvahiOfOurOwn avahi(dir.path());
    const QString why = avahi.start();
    if (!why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    // An LXI meter with its TXT records and a SCPI port of its own; a SCPI port on the daemon's own
    // host (two IPv4 addresses); an LXI instrument with an IPv6 address alone; a service whose host
    // has no address, which cannot be resolved and must not hold up the others.
    avahi.publish({"-a", "-R", "meter.local", "10.9.0.20"});
    avahi.publish({"-s", "-H", "meter.local", "Keysight 34465A MY123", "_lxi._tcp", "80",
                   "Manufacturer=Keysight", "Model=34465A", "SerialNumber=MY123"});
    avahi.publish({"-s", "-H", "meter.local", "34465A SCPI", "_scpi-raw._tcp", "5026"});
    avahi.publish({"-s", "Bench DMM", "_scpi-raw._tcp", "5555"});
    avahi.publish({"-a", "-R", "psu.local", "fd00::7"});
    avahi.publish({"-s", "-H", "psu.local", "PSU", "_lxi._tcp", "80"});
    avahi.publish({"-s", "-H", "ghost.local", "Ghost", "_scpi-raw._tcp", "5025"});
    avahi.publish({"-s", "printer", "_ipp._tcp", "631"});

    const QString failed = avahi.established();
    ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();

    // The unresolvable service keeps the browse to its bound; the others are there all the same.
    const ToolBrowse r = browseWithTool(avahi.busAddress(), 3000);
    ASSERT_TRUE(r.finished) << "the browse hung or failed";
    EXPECT_EQ(r.note.toStdString(), "");
    EXPECT_TRUE(r.services.contains("Keysight 34465A MY123\t_lxi._tcp\tmeter.local\t10.9.0.20\t80\t"
                                    "Manufacturer=Keysight Model=34465A SerialNumber=MY123"))
        << r.services.join('\n').toStdString();
    for (const QString &s : r.services) {
        EXPECT_FALSE(s.startsWith("Ghost")) << s.toStdString();
        // A link-local address carries the interface it was seen on.
        const QString address = s.section('\t', 3, 3);
        if (address.startsWith("fe80:")) {
            EXPECT_TRUE(address.contains('%')) << s.toStdString();
        }
    }
    EXPECT_EQ(r.found, QStringList({"tcp/10.9.0.1/5555 | Bench DMM (SCPI, 10.9.0.1:5555)",
                                    "tcp/10.9.0.20/5026 | Keysight 34465A (LXI, 10.9.0.20:5026)",
                                    "tcp/[fd00::7]/5025 | PSU (LXI, fd00::7)"}))
        << r.found.join('\n').toStdString();
}
