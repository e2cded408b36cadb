#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace Zentrix {

// One serial device of this machine, as the Serial Ports dialog and the recorder list it.
struct PortEntry
{
    QString device;      // the path as found: /dev/ttyUSB0, or a path given (a pty, a link)
    QString systemPath;  // where it leads: /dev/ttyUSB0, /dev/pts/3; empty when it is not there
    QString stablePath;  // a /dev/serial/by-id/... link to it, which survives a replug
    QString description; // the driver's or the system's words for it
    QString manufacturer;
    QString serialNumber;
    bool hasUsbIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
    bool exists = true;
    bool mayOpen = false; // this user may read and write it
    QString access;       // "yes", "no: group dialout", "missing"
    QStringList ports;    // the COMn that stand for it now

    // "0403:6001", or empty without USB ids.
    QString UsbId() const;
    // The path to store for a COMn: the stable one where there is one.
    QString AssignPath() const { return stablePath.isEmpty() ? device : stablePath; }
};

// Every serial device the system has (Qt's list and /dev/serial/by-id), the devices that section
// PORTS of the settings file points at, and the paths given, each once (by where it leads).
QList<PortEntry> ListPorts(const QStringList &extraPaths = {});

// The folder of stable device names; tests put a folder of their own in its place.
QString SerialByIdDir();
void SetSerialByIdDirForTests(const QString &dir);

// The explicit device of COMn in section PORTS of the settings file, or empty.
QString MappedPortDevice(int port);

} // namespace Zentrix
