#pragma once

// Finding SCPI bench meters for the Meter Driver dialog: USBTMC devices of this machine and LXI
// instruments on the network (mDNS through the Avahi daemon). Nothing here opens an instrument;
// the results are connections as the SCPI source takes them.
#include <QMap>
#include <QString>
#include <vector>

namespace Zentrix {

// An instrument found, as the dialog lists it.
struct TScpiFound
{
    QString Conn;  // "tcp/192.168.1.20/5025", "tcp/[fe80::1%eth0]/5025", "usbtmc//dev/usbtmc0"
    QString Label; // "Keysight 34465A (LXI, 192.168.1.20)", "/dev/usbtmc0"
    QString Note;  // why it may not work yet (no permission), else empty
};

// The usbtmc* character devices (or links to one) in devDir, in their numbers' order, each with
// a Note that names the group to join when this user may not read and write it.
std::vector<TScpiFound> ListUsbtmcDevices(const QString &devDir = QStringLiteral("/dev"));

// One service as mDNS resolved it.
struct TMdnsService
{
    QString Name;    // the instance name: "Keysight 34465A - MY12345678"
    QString Type;    // "_scpi-raw._tcp" or "_lxi._tcp"
    QString Host;    // "K-34465A-12345.local"
    QString Address; // "192.168.1.20", "fe80::1%eth0" (a link-local address carries its interface)
    int Port = 0;
    QMap<QString, QString> Txt; // the TXT records, keys as announced
};

// The SCPI connections that resolved services stand for: a _scpi-raw._tcp service on its own
// port; an _lxi._tcp service (whose port is its web page's) on 5025 unless its host announced
// _scpi-raw._tcp too. One entry per host and port, labelled from the LXI TXT records (Manufacturer,
// Model) or else the service name, sorted by label and connection.
std::vector<TScpiFound> MdnsToFound(const std::vector<TMdnsService> &services);

// Browses _scpi-raw._tcp and _lxi._tcp for at most browseMs and resolves what it sees; returns
// sooner once the daemon has nothing more to say. Without a running Avahi daemon it returns at
// once with an empty list; *note (when given) says why nothing could be searched, else is empty.
std::vector<TMdnsService> BrowseMdns(int browseMs, QString *note = nullptr);

// What the dialog's Scan finds: the USBTMC devices, then the LXI instruments.
std::vector<TScpiFound> ScanScpiInstruments(int browseMs, QString *note = nullptr);

} // namespace Zentrix
