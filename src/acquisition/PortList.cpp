/*
 * Builds the list of serial devices for the ports dialog and the recorder. ListPorts gathers Qt's
 * ports, the stable by-id links, the devices mapped in section PORTS and the paths given, keeping
 * one entry for each resolved target. It then adds a description where none came, the current
 * user's access, and the COMn names that reach each entry. g_byIdDir lets tests replace the by-id
 * folder.
 */
#include "acquisition/PortList.h"

#include "settings/Global.h"
#include "settings/Sections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zentrix {

namespace {

// Empty means the system folder. Only SetSerialByIdDirForTests sets it.
QString g_byIdDir;

QString canonical(const QString &path)
{
    // Follows every link. The result is empty when the path leads nowhere, and the lookups below
    // treat that as matching nothing.
    return QFileInfo(path).canonicalFilePath();
}

void describeAccess(PortEntry &e)
{
    const QByteArray path = QFile::encodeName(e.device);
    struct stat st = {};
    if (::stat(path.constData(), &st) != 0) {
        e.exists = false;
        e.mayOpen = false;
        e.access = QStringLiteral("missing");
        return;
    }
    // AT_EACCESS checks with the effective user and groups, as an open would.
    e.mayOpen = ::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) == 0;
    if (e.mayOpen) {
        e.access = QStringLiteral("yes");
        return;
    }
    const group *g = ::getgrgid(st.st_gid);
    // Names the group that owns the device, or gives its number when the group database has no
    // entry for it.
    e.access = QStringLiteral("no: group %1")
                   .arg(g ? QString::fromLocal8Bit(g->gr_name) : QString::number(st.st_gid));
}

} // namespace

QString PortEntry::UsbId() const
{
    if (!hasUsbIds)
        return QString();
    // Each id becomes four lowercase hex digits, zero-padded: vendor 0x403 and product 0x6001 give
    // "0403:6001".
    return QStringLiteral("%1:%2").arg(vendorId, 4, 16, QChar('0')).arg(productId, 4, 16, QChar('0'));
}

QString SerialByIdDir()
{
    return g_byIdDir.isEmpty() ? QStringLiteral("/dev/serial/by-id") : g_byIdDir;
}

void SetSerialByIdDirForTests(const QString &dir)
{
    g_byIdDir = dir;
}

QString MappedPortDevice(int port)
{
    return ReadMappedPort(port);
}

QList<PortEntry> ListPorts(const QStringList &extraPaths)
{
    QList<PortEntry> list;
    auto find = [&](const QString &target) -> PortEntry * {
        // An empty target never matches, so entries that lead nowhere are never merged through
        // this lookup.
        if (target.isEmpty())
            return nullptr;
        for (PortEntry &e : list)
            if (e.systemPath == target)
                return &e;
        return nullptr;
    };
    auto fromInfo = [](PortEntry &e, const QSerialPortInfo &info) {
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.serialNumber = info.serialNumber();
        e.hasUsbIds = info.hasVendorIdentifier() && info.hasProductIdentifier();
        e.vendorId = info.vendorIdentifier();
        e.productId = info.productIdentifier();
    };

    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortEntry e;
        e.device = info.systemLocation();
        e.systemPath = canonical(e.device);
        if (find(e.systemPath))
            continue;
        fromInfo(e, info);
        list.append(e);
    }

    // Stable names: a link per adapter, named after its maker, model and serial number.
    const QDir byId(SerialByIdDir());
    for (const QFileInfo &link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString target = canonical(link.absoluteFilePath());
        if (target.isEmpty())
            continue;
        PortEntry *e = find(target);
        if (!e) {
            PortEntry n;
            n.device = target;
            n.systemPath = target;
            fromInfo(n, QSerialPortInfo(target));
            list.append(n);
            // The pointer is valid only until the next append, and it is used at once.
            e = &list.last();
        }
        if (e->stablePath.isEmpty())
            e->stablePath = link.absoluteFilePath();
    }

    // What the settings point at and what was given, even where the system does not list it (a pty).
    QStringList given;
    for (int n = 1; n <= kPortCount; ++n) {
        const QString mapped = MappedPortDevice(n);
        if (!mapped.isEmpty())
            given << mapped;
    }
    given += extraPaths;
    for (const QString &path : given) {
        const QString target = canonical(path);
        if (find(target))
            continue;
        // A path that resolves nowhere is still added once, unless it is already some entry's
        // device or stable path.
        bool listed = false;
        for (const PortEntry &e : list)
            listed = listed || e.device == path || e.stablePath == path;
        if (listed)
            continue;
        PortEntry e;
        e.device = path;
        e.systemPath = target;
        if (!target.isEmpty())
            fromInfo(e, QSerialPortInfo(target));
        list.append(e);
    }

    // Each COMn's device and where it leads, read once for the whole list.
    QStringList devices, targets;
    for (int n = 1; n <= kPortCount; ++n) {
        devices << PortDevice(n);
        targets << canonical(devices.last());
    }
    for (PortEntry &e : list) {
        // A pseudo-terminal (a simulated meter) or a link says at least what it is.
        if (e.description.isEmpty() && e.systemPath.startsWith(QLatin1String("/dev/pts/")))
            e.description = QStringLiteral("pseudo-terminal %1").arg(e.systemPath);
        else if (e.description.isEmpty() && !e.systemPath.isEmpty() && e.systemPath != e.device)
            e.description = QStringLiteral("link to %1").arg(e.systemPath);
        describeAccess(e);
        for (int i = 0; i < kPortCount; ++i) {
            const QString &dev = devices[i];
            // A COMn counts when its configured path equals the entry's path or link, or when both
            // resolve to the same device. One entry may gather several COMn.
            if (dev == e.device || dev == e.stablePath ||
                (!targets[i].isEmpty() && targets[i] == e.systemPath))
                e.ports << QStringLiteral("COM%1").arg(i + 1);
        }
    }
    return list;
}

} // namespace Zentrix
