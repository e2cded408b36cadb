#include "acquisition/DeviceIdentity.h"

#include "acquisition/RunCore.h"
#include "acquisition/SerialPort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace Zentrix {

namespace {

QString readAttribute(const QString &dir, const char *name)
{
    QFile f(dir + QLatin1Char('/') + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll()).trimmed();
}

// The USB device above a tty in sysfs: the first directory up from its device that has
// idVendor and idProduct (the interface below it and the hub above it are not the adapter).
void readUsb(DeviceIdentity &id, const QString &sysRoot)
{
    const QString root = QFileInfo(sysRoot).canonicalFilePath();
    QString dir = QFileInfo(sysRoot + QStringLiteral("/class/tty/") + id.device + QStringLiteral("/device"))
                      .canonicalFilePath();
    if (root.isEmpty() || dir.isEmpty())
        return;
    // Never above the sysfs root: a tree of a test's own must not reach the machine's.
    while (dir.startsWith(root + QLatin1Char('/'))) {
        if (QFile::exists(dir + QStringLiteral("/idVendor")) && QFile::exists(dir + QStringLiteral("/idProduct"))) {
            id.usb = true;
            id.vendor = readAttribute(dir, "idVendor").toLower();
            id.product = readAttribute(dir, "idProduct").toLower();
            id.serial = readAttribute(dir, "serial");
            return;
        }
        dir = QFileInfo(dir).path();
    }
}

} // namespace

DeviceIdentity IdentifyDevice(const QString &path, const QString &sysRoot)
{
    static const QRegularExpression kernelName(QStringLiteral("^tty(USB|ACM)[0-9]+$"));
    DeviceIdentity id;
    id.path = path;
    const QFileInfo info(path);
    id.bare = !info.isSymLink() && kernelName.match(info.fileName()).hasMatch();
    const QString target = info.canonicalFilePath();
    id.exists = !target.isEmpty();
    if (!id.exists)
        return id;
    id.device = QFileInfo(target).fileName();
    readUsb(id, sysRoot);
    return id;
}

bool SameDevice(const DeviceIdentity &atStart, const DeviceIdentity &now)
{
    if (!now.exists || now.path != atStart.path)
        return false;
    if (!atStart.bare || !atStart.usb)
        return true;
    // Both serial numbers empty (adapters without one) compare equal: vendor and product decide.
    return now.usb && now.vendor == atStart.vendor && now.product == atStart.product &&
           now.serial == atStart.serial;
}

void FollowStartDevice(TRunCore &core, const QString &sysRoot)
{
    auto *com = dynamic_cast<TComPort *>(core.Port());
    if (!com || core.Source()) {
        // A rule of an earlier run on a serial port must not judge this run's device.
        core.SameDevice = {};
        return;
    }
    const QString path = com->DevicePath();
    const DeviceIdentity atStart = IdentifyDevice(path, sysRoot);
    core.SameDevice = [atStart, path, sysRoot] { return SameDevice(atStart, IdentifyDevice(path, sysRoot)); };
}

} // namespace Zentrix
