/*
 * Opens a serial port, polls it once as the meter is polled, and explains the outcome or why the
 * port would not open. TPortProbe runs one test through the event loop: Start opens the port,
 * writes "D" and starts a deadline. Received bytes go through a MeterLink until a response is
 * framed; judge classifies what came, and finish closes the port and emits Finished.
 * DiagnoseOpenFailure repeats the checks an open makes (existence, device type, permissions, lock
 * files, exclusive use) to tell which one failed, and PortHolders names the processes holding the
 * port. ProbePort wraps a probe in a local event loop to give a blocking call.
 */
#include "acquisition/PortProbe.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Zentrix {

void SetMeterLine(QSerialPort &port)
{
    // 9600 baud, 7 data bits, no parity, 2 stop bits and no flow control: the frame the meter's
    // responses are read in.
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data7);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::TwoStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
}

bool SetMeterModemLines(QSerialPort &port)
{
    // Both lines are tried even when the first fails, and each failure is cleared so it does not
    // stay on the port. The result is true only when both took.
    const bool dtr = port.setDataTerminalReady(true);
    if (!dtr)
        port.clearError();
    const bool rts = port.setRequestToSend(false);
    if (!rts)
        port.clearError();
    return dtr && rts;
}

namespace {

const char *kChannels[4] = {"MAIN", "SUB1", "SUB2", "SUB3"};

QString userName()
{
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("uid %1").arg(::geteuid());
}

QString ownerName(uid_t uid)
{
    if (const passwd *pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

QString groupName(gid_t gid)
{
    if (const group *g = ::getgrgid(gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(gid);
}

QString modeText(mode_t m)
{
    // A character device with mode 0660 gives "crw-rw----".
    QString t = S_ISCHR(m) ? QStringLiteral("c") : QStringLiteral("-");
    const mode_t bits[9] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    for (int i = 0; i < 9; ++i)
        t += (m & bits[i]) ? QChar("rwx"[i % 3]) : QChar('-');
    return t;
}

// This login's groups (what the kernel checks now).
bool inSessionGroup(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    // Called with 0, getgroups returns the count, which sizes the second call.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(n, 0)));
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        for (gid_t g : groups)
            if (g == gid)
                return true;
    return false;
}

// The account's groups as the group database has them (what the next login will get).
bool inAccountGroup(gid_t gid)
{
    const passwd *pw = ::getpwuid(::geteuid());
    if (!pw)
        return false;
    const QByteArray name(pw->pw_name);
    const gid_t primary = pw->pw_gid;
    int n = 64;
    std::vector<gid_t> groups(64);
    // n goes in as the room available and comes back as the number of groups. On overflow it holds
    // the size needed, which the single retry uses.
    if (::getgrouplist(name.constData(), primary, groups.data(), &n) < 0) {
        groups.resize(static_cast<size_t>(n));
        if (::getgrouplist(name.constData(), primary, groups.data(), &n) < 0)
            return false;
    }
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == gid)
            return true;
    return false;
}

QString processName(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/comm").arg(pid));
    if (f.open(QIODevice::ReadOnly))
        return QString::fromLocal8Bit(f.readAll()).trimmed();
    return QString();
}

bool alive(qint64 pid)
{
    // EPERM means the process exists but belongs to another user, so it still counts as alive.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Where Qt and the uucp tradition put a port's lock file: "LCK.." and the name below /dev.
QStringList lockFiles(const QString &device)
{
    QStringList names;
    for (const QString &path : {device, QFileInfo(device).canonicalFilePath()}) {
        if (path.isEmpty())
            continue;
        // /dev/ttyUSB0 gives "ttyUSB0" and /dev/serial/by-id/x gives "serial_by-id_x". Both the
        // given path and its target are tried, so there are up to two names in each of the five
        // folders.
        QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
        name.replace(QChar('/'), QChar('_'));
        if (!names.contains(name))
            names << name;
    }
    QStringList files;
    for (const char *dir : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp"})
        for (const QString &name : names)
            files << QString::fromLatin1(dir) + QStringLiteral("/LCK..") + name;
    return files;
}

PortDiagnosis notThere(const QString &device, const QString &why)
{
    PortDiagnosis d;
    d.verdict = PortVerdict::NotThere;
    d.headline = QStringLiteral("Not there");
    d.details =
        QStringLiteral("%1 %2\n"
                       "The device vanished or never existed. Plug the adapter in and choose it again in "
                       "the Serial Ports dialog (the ... button under PORT in the Configuration dialog): "
                       "after a replug it may come back under another name, while its "
                       "/dev/serial/by-id/... name stays the same.")
            .arg(device, why);
    return d;
}

PortDiagnosis permissionDenied(const QString &device, const struct stat &st)
{
    PortDiagnosis d;
    d.verdict = PortVerdict::PermissionDenied;
    d.headline = QStringLiteral("Permission denied");
    const QString group = groupName(st.st_gid);
    const QString user = userName();
    const bool groupMayUse = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
    QString text = QStringLiteral("User %1 may not open %2 (owner %3, group %4, mode %5).\n")
                       .arg(user, device, ownerName(st.st_uid), group, modeText(st.st_mode));
    const bool session = inSessionGroup(st.st_gid);
    const bool account = inAccountGroup(st.st_gid);
    // There are three cases. The group may use the device but the user is in neither this login's
    // groups nor the account's. The account has the group but this login began earlier. Or the
    // group itself lacks read and write.
    if (groupMayUse && !session && !account) {
        text += QStringLiteral(
                    "The members of group %1 may use it, and %2 is not one of them. Join the group with\n"
                    "    sudo usermod -aG %1 $USER\n"
                    "then log out and log in again: the new group counts only from a new login.")
                    .arg(group, user);
    } else if (groupMayUse && !session) {
        text +=
            QStringLiteral("%1 is a member of group %2, but this login began before that: log out and log in "
                           "again (or restart the computer) so that the group counts.")
                .arg(user, group);
    } else {
        text +=
            QStringLiteral("Even members of group %1 may not read and write it. For this session:\n"
                           "    sudo chmod g+rw %2\n"
                           "and for good, a udev rule that gives the device to group dialout (mode 0660).")
                .arg(group, device);
    }
    d.details = text;
    return d;
}

PortDiagnosis busy(const QString &device, const QList<PortHolder> &holders)
{
    PortDiagnosis d;
    d.verdict = PortVerdict::Busy;
    d.headline = QStringLiteral("Busy");
    QStringList who;
    bool self = false;
    for (const PortHolder &h : holders) {
        // Comparing with this process's id tells this program's own acquisition apart from another
        // program.
        if (h.pid == ::getpid())
            self = true;
        who << (h.name.isEmpty() ? QStringLiteral("process %1").arg(h.pid)
                                 : QStringLiteral("%1 (process %2)").arg(h.name).arg(h.pid));
    }
    QString text = self ? QStringLiteral("%1 is in use by this program").arg(device)
                        : QStringLiteral("%1 is held by another program").arg(device);
    if (!who.isEmpty())
        text += QStringLiteral(": %1").arg(who.join(QStringLiteral(", ")));
    text += QStringLiteral(".\n");
    if (self)
        text +=
            QStringLiteral("This program itself is using it for a running acquisition: press Stop first.");
    else if (!holders.isEmpty())
        text += QStringLiteral("Close that program, or end it with\n    kill %1\nand try again.")
                    .arg(holders.first().pid);
    else
        text += QStringLiteral(
                    "Which program it is could not be found (it may belong to another user); this shows "
                    "it:\n    sudo fuser -v %1\nClose it and try again. A modem manager may also hold a "
                    "freshly plugged adapter for a few seconds.")
                    .arg(device);
    d.details = text;
    return d;
}

PortDiagnosis other(const QString &device, const QString &systemText, const QString &hint = QString())
{
    PortDiagnosis d;
    d.verdict = PortVerdict::OtherFailure;
    d.headline = QStringLiteral("Cannot open");
    d.details = QStringLiteral("%1: %2.").arg(device, systemText.isEmpty() ? QStringLiteral("unknown error")
                                                                           : systemText);
    if (!hint.isEmpty())
        d.details += QChar('\n') + hint;
    return d;
}

// The live writers of the port's lock files: the first line holds the process id, in Qt's lock
// files and the uucp ones alike.
QList<PortHolder> lockHolders(const QString &device)
{
    QList<PortHolder> holders;
    for (const QString &file : lockFiles(device)) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        bool ok = false;
        const qint64 pid = QString::fromLatin1(f.readLine()).trimmed().toLongLong(&ok);
        // A lock of a dead process, a first line that does not convert, or an id already listed
        // adds nothing.
        if (ok && alive(pid) &&
            std::none_of(holders.begin(), holders.end(), [&](const PortHolder &h) { return h.pid == pid; }))
            holders.append({pid, processName(pid)});
    }
    return holders;
}

} // namespace

QList<PortHolder> PortHolders(const QString &device)
{
    QList<PortHolder> holders = lockHolders(device);
    // A lock file names the program that opened the port for use; other descriptors may be
    // mere watchers (a simulator's own end, a terminal left open), so they count only without one.
    const QString target = QFileInfo(device).canonicalFilePath();
    // The /proc scan runs only when no lock holder was found and the device resolves to a target.
    if (!holders.isEmpty() || target.isEmpty())
        return holders;
    const QByteArray wanted = QFile::encodeName(target);
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &p : pids) {
        bool ok = false;
        const qint64 pid = p.toLongLong(&ok);
        // Only the numeric entries of /proc are processes.
        if (!ok)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        // Another user's fd folder cannot be read, so it lists nothing and that process is passed
        // over.
        const QStringList fds = QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            char link[4096];
            const QByteArray path = QFile::encodeName(fdDir + QChar('/') + fd);
            // readlink does not end the text with a zero, so its length n bounds the comparison.
            const ssize_t n = ::readlink(path.constData(), link, sizeof link - 1);
            if (n > 0 && QByteArray(link, static_cast<qsizetype>(n)) == wanted) {
                holders.append({pid, processName(pid)});
                // One matching descriptor is enough for a process.
                break;
            }
        }
    }
    return holders;
}

PortDiagnosis DiagnoseOpenFailure(const QString &device, QSerialPort::SerialPortError error,
                                  const QString &systemText)
{
    const QByteArray path = QFile::encodeName(device);
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0) {
        // errno is saved before lstat can change it.
        const int e = errno;
        struct stat link = {};
        // A link that stat cannot follow but lstat sees is a dangling link, reported apart from a
        // missing name.
        if (::lstat(path.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            return notThere(
                device,
                QStringLiteral("is a link to %1, which is gone.").arg(QFileInfo(device).symLinkTarget()));
        if (e == ENOENT || e == ENOTDIR || e == ENODEV || e == ENXIO)
            return notThere(device, QStringLiteral("does not exist."));
        return other(device, QString::fromLocal8Bit(std::strerror(e)));
    }
    if (!S_ISCHR(st.st_mode))
        return other(device, systemText,
                     QStringLiteral("It is not a device at all, so it cannot be a serial port: "
                                    "pick one from the list of serial ports."));
    // The same effective-id check an open makes. Other errno values fall through to the later
    // steps.
    if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM))
        return permissionDenied(device, st);
    // A lock file of a live process: Qt SerialPort, minicom and others take one.
    if (const QList<PortHolder> holders = lockHolders(device); !holders.isEmpty())
        return busy(device, holders);
    // Exclusive use (TIOCEXCL) shows as EBUSY to anyone else.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // O_NOCTTY keeps the device from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting on the modem lines. The descriptor serves only to read the
    // open's errno.
    if (fd < 0) {
        const int e = errno;
        if (e == EBUSY)
            return busy(device, PortHolders(device));
        if (e == EACCES || e == EPERM)
            return permissionDenied(device, st);
        if (e == ENOENT || e == ENODEV || e == ENXIO)
            return notThere(device, QStringLiteral("is named, but no device answers behind it."));
        return other(device, QString::fromLocal8Bit(std::strerror(e)));
    }
    ::close(fd);
    // Every check passed and the open worked here, so Qt's own error decides.
    if (error == QSerialPort::DeviceNotFoundError)
        return notThere(device, QStringLiteral("was not found."));
    // Permissions were checked above, so a PermissionError from Qt here is taken to mean the port
    // is in use.
    if (error == QSerialPort::PermissionError)
        return busy(device, PortHolders(device));
    return other(device, systemText);
}

QString HexBytes(const QByteArray &bytes, int max)
{
    QStringList pairs;
    for (qsizetype i = 0; i < bytes.size() && i < max; ++i)
        pairs << QStringLiteral("%1").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QChar('0')).toUpper();
    QString t = pairs.join(QChar(' '));
    if (bytes.size() > max)
        t += QStringLiteral(" ... (%1 more)").arg(bytes.size() - max);
    return t;
}

QString ProbeResult::text() const
{
    return diagnosis.headline + QChar('\n') + diagnosis.details;
}

TPortProbe::TPortProbe(QObject *parent) : QObject(parent), m_deadline(new QTimer(this))
{
    // The deadline fires once and judges whatever has arrived by then.
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, &TPortProbe::judge);
}

TPortProbe::~TPortProbe() = default;

void TPortProbe::Start(const QString &device, int timeoutMs)
{
    // A second Start while a test is running is ignored.
    if (m_running)
        return;
    m_running = true;
    m_timeoutMs = timeoutMs;
    m_result = ProbeResult();
    m_result.device = device;
    // A fresh link and result, so nothing from an earlier test is framed or shown in this one.
    m_link = MeterLink();
    m_port = std::make_unique<QSerialPort>();
    m_port->setPortName(device);
    SetMeterLine(*m_port);
    if (!m_port->open(QIODevice::ReadWrite)) {
        PortDiagnosis d = DiagnoseOpenFailure(device, m_port->error(), m_port->errorString());
        m_port.reset();
        // Reported from the event loop, as every other outcome.
        QTimer::singleShot(0, this, [this, d] { finish(d); });
        return;
    }
    // A pseudo-terminal or an adapter without modem lines refuses these; the test goes on.
    m_result.modemLinesSet = SetMeterModemLines(*m_port);
    // Input already waiting is dropped, so only bytes that arrive after the poll are judged.
    m_port->clear(QSerialPort::Input);
    connect(m_port.get(), &QSerialPort::readyRead, this, &TPortProbe::onReadyRead);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, &TPortProbe::onError);
    m_port->write("D");
    // The deadline starts once the poll is written, so timeoutMs counts from the "D".
    m_deadline->start(timeoutMs);
}

void TPortProbe::onReadyRead()
{
    if (!m_port)
        return;
    // Every byte is kept in received for the hex dump, even those after the one that completes a
    // response.
    const QByteArray bytes = m_port->readAll();
    m_result.received += bytes;
    for (char b : bytes)
        if (m_link.FeedByte(b)) {
            judge();
            return;
        }
}

void TPortProbe::onError(QSerialPort::SerialPortError e)
{
    // Any other error, such as a timeout, does not end the test.
    if (!m_port ||
        (e != QSerialPort::ReadError && e != QSerialPort::ResourceError && e != QSerialPort::WriteError))
        return;
    // A vanished device raises read errors in a busy loop until the port is closed.
    const QString why = m_port->errorString();
    // The error is cleared and the port closed before finish, which stops the repeated signals.
    m_port->clearError();
    m_port->close();
    finish(notThere(m_result.device, QStringLiteral("went away during the test (%1).").arg(why)));
}

void TPortProbe::judge()
{
    // Both the deadline and a completed response can reach judge; only the first one counts.
    if (!m_running)
        return;
    const QByteArray &rx = m_result.received;
    PortDiagnosis d;
    // A response with four carriage returns but fewer than 55 characters falls to the not-a-meter
    // case, since received is not empty.
    if (m_link.ResponseComplete() && m_link.ResponseLongEnough()) {
        // The lines as the run shows them everywhere else: "PF" for "CO", the locale's separator.
        m_link.Normalize();
        m_link.OnePacket_Parser();
        m_result.lines = QStringList({m_link.LineMain, m_link.LineSub1, m_link.LineSub2, m_link.LineSub3});
        d.verdict = PortVerdict::Answered;
        d.headline = QStringLiteral("The meter answered");
        QString shown;
        for (int i = 0; i < 4; ++i) {
            // Stray control bytes (line noise before a response) are shown as dots.
            QString line = m_result.lines[i];
            for (QChar &c : line)
                if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                    c = QChar('.');
            shown += QStringLiteral("    %1  %2\n").arg(QString::fromLatin1(kChannels[i]), line);
        }
        // chopped(1) drops the newline after the last line.
        d.details = QStringLiteral("%1 answered the poll with four reading lines:\n%2")
                        .arg(m_result.device, shown.chopped(1));
    } else if (rx.isEmpty()) {
        d.verdict = PortVerdict::Silent;
        d.headline = QStringLiteral("Opened but silent");
        // The timeout is shown in seconds: 2500 ms gives "2.5".
        d.details =
            QStringLiteral("%1 opened and the poll \"D\" went out (9600 baud, 7 data bits, no parity, 2 stop "
                           "bits), but nothing came back within %2 seconds. Check:\n"
                           "- the cable: plugged in at both ends, and the meter's own interface cable;\n"
                           "- the meter: switched on, with its interface (RS-232 / PC link) switched on, "
                           "which on many meters is a button or a switch;\n"
                           "- cables powered by the port: an isolated interface cable takes its power from "
                           "the DTR and RTS lines. Zentrix sets DTR on and RTS off; an adapter that does not "
                           "drive these lines leaves such a cable dead.")
                .arg(m_result.device)
                .arg(m_timeoutMs / 1000.0);
        if (!m_result.modemLinesSet)
            d.details +=
                QStringLiteral("\nThis device could not set DTR and RTS at all (a pseudo-terminal, or an "
                               "adapter without modem lines).");
    } else {
        d.verdict = PortVerdict::NotAMeter;
        d.headline = QStringLiteral("Answered, but not as a meter");
        // The plural "s" is left off for a single byte.
        d.details =
            QStringLiteral("%1 byte%2 came back from %3, in hex:\n    %4\n"
                           "A meter answers with four lines of 13 characters, each ended by a carriage "
                           "return. The meter model may be wrong, or the meter may not be set to 9600 baud, "
                           "7 data bits, no parity, 2 stop bits; or another device is on this port.")
                .arg(rx.size())
                .arg(rx.size() == 1 ? QString() : QStringLiteral("s"))
                .arg(m_result.device, HexBytes(rx));
    }
    finish(d);
}

void TPortProbe::finish(PortDiagnosis d)
{
    // Guards against a second outcome, such as the deadline firing after an error.
    if (!m_running)
        return;
    m_deadline->stop();
    if (m_port) {
        // Disconnected first, so the closing port sends this probe no more readyRead or error
        // signals.
        disconnect(m_port.get(), nullptr, this, nullptr);
        m_port->close();
        // This may run inside one of the port's own signals.
        m_port.release()->deleteLater();
    }
    m_result.diagnosis = std::move(d);
    // m_running is cleared before the emit, so a slot may start the next test at once.
    m_running = false;
    emit Finished(m_result);
}

ProbeResult ProbePort(const QString &device, int timeoutMs)
{
    TPortProbe probe;
    QEventLoop loop;
    QObject::connect(&probe, &TPortProbe::Finished, &loop, &QEventLoop::quit);
    probe.Start(device, timeoutMs);
    // A failed open still counts as running until its deferred finish, which emits Finished inside
    // the loop and so ends it.
    if (probe.IsRunning())
        loop.exec();
    return probe.Result();
}

} // namespace Zentrix
