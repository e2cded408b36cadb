/*
 * Finds SCPI instruments in two ways: usbtmc character devices in a device directory, and services
 * of the types _scpi-raw._tcp and _lxi._tcp browsed through the Avahi client. Each instrument
 * becomes a TScpiFound with a connection text and a label, and a usbtmc device the user cannot
 * open also gets a note on how to fix that. BrowseMdns runs an Avahi simple poll with a Browse
 * record that its callbacks share. onBrowsed starts a resolver for each new service and onResolved
 * records it. The loop stops when both browsers have reported and no resolver is out, on failure,
 * or when time runs out. MdnsToFound then groups the services by host, picks one address for each,
 * and makes one entry per SCPI port.
 */
#include "acquisition/ScpiScan.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <net/if.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace Zentrix {

namespace {

// The port assumed for a host seen only through _lxi._tcp; a label shows only the bare address for
// this port.
constexpr int kScpiRawPort = 5025;
const QString kScpiRawType = QStringLiteral("_scpi-raw._tcp");
const QString kLxiType = QStringLiteral("_lxi._tcp");

// --- USBTMC ---

QString groupName(gid_t gid)
{
    // Falls back to the number when the group has no entry, so the message still names something.
    const group *g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

// Only the groups this process holds count here, fixed when the login began; a group added to the
// account later is missing.
bool inSessionGroup(gid_t gid)
{
    if (::getegid() == gid)
        return true;
    // A call with size 0 returns only the count; only the entries the second call reports are
    // searched, and a failure counts as none.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::max(n, 0));
    const int got = n > 0 ? ::getgroups(n, groups.data()) : 0;
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), gid) !=
           groups.begin() + std::max(got, 0);
}

// The account's groups as /etc/group has them now, which a login started earlier may lack.
bool inAccountGroup(gid_t gid)
{
    const passwd *pw = ::getpwuid(::geteuid());
    if (!pw)
        return false;
    const QByteArray user(pw->pw_name);
    const gid_t primary = pw->pw_gid;
    if (primary == gid)
        return true;
    int n = 64;
    std::vector<gid_t> groups(n);
    // getgrouplist returns -1 when the array is too small and sets n to the size it needs; the
    // vector grows to that size and the call is tried once more.
    if (::getgrouplist(user.constData(), primary, groups.data(), &n) < 0) {
        groups.resize(n);
        if (::getgrouplist(user.constData(), primary, groups.data(), &n) < 0)
            return false;
    }
    return std::find(groups.begin(), groups.begin() + n, gid) != groups.begin() + n;
}

// Worded as the port test words it for a serial port, so that the fix reads the same.
QString permissionNote(const QString &path, const struct stat &st)
{
    const QString group = groupName(st.st_gid);
    // The first note is for a user missing from the group even in /etc/group, the second for a
    // group granted after this login began; any other case asks to widen the device's mode.
    const bool groupMayUse = (st.st_mode & S_IRGRP) && (st.st_mode & S_IWGRP);
    if (groupMayUse && !inSessionGroup(st.st_gid) && !inAccountGroup(st.st_gid))
        return QStringLiteral(
                   "no permission: add the user to group %1 (sudo usermod -aG %1 $USER) and log in "
                   "again")
            .arg(group);
    if (groupMayUse && !inSessionGroup(st.st_gid))
        return QStringLiteral("no permission: the user is in group %1, but this login began before that: log "
                              "in again")
            .arg(group);
    return QStringLiteral(
               "no permission: even group %1 may not read and write it (sudo chmod g+rw %2 for now, "
               "a udev rule that gives it mode 0660 for good)")
        .arg(group, path);
}

// usbtmc2 before usbtmc10: by the number that ends the name, then by name.
bool numberOrder(const QString &a, const QString &b)
{
    // Splits a name into a prefix and its trailing number: "usbtmc10" gives ("usbtmc", 10) and
    // "usbtmc2" gives ("usbtmc", 2), so usbtmc2 comes first. A name with no digits gets -1 and
    // sorts before the numbered ones.
    auto split = [](const QString &s) {
        qsizetype i = s.size();
        while (i > 0 && s.at(i - 1).isDigit())
            --i;
        const QString digits = s.mid(i);
        return std::pair{s.left(i), digits.isEmpty() ? -1LL : digits.toLongLong()};
    };
    const auto ka = split(a), kb = split(b);
    if (ka != kb)
        return ka < kb;
    // Equal keys, as for "usbtmc02" and "usbtmc2", fall back to name order so the result is still
    // fixed.
    return a < b;
}

// --- mDNS ---

bool isIpv6(const QString &address)
{
    // IPv4 text never holds a colon.
    return address.contains(QLatin1Char(':'));
}

QString hostKey(const TMdnsService &s)
{
    // "Meter.local." and "meter.local" become one key; a service with no host name is grouped by
    // its address.
    QString host = s.Host.toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host.isEmpty() ? s.Address.toLower() : host;
}

// TXT keys are case-insensitive in DNS-SD.
QString txtValue(const TMdnsService &s, const QString &key)
{
    for (auto it = s.Txt.cbegin(); it != s.Txt.cend(); ++it)
        if (it.key().compare(key, Qt::CaseInsensitive) == 0 && !it.value().trimmed().isEmpty())
            return it.value().trimmed();
    return QString();
}

// fe80::/10: reachable only through the interface it was seen on.
bool isLinkLocal(const QString &address)
{
    // fe[89ab]x as the first group covers fe80 to febf, which is fe80::/10; a zone suffix after
    // the address does not matter.
    static const QRegularExpression re(QStringLiteral("^fe[89ab][0-9a-f]:"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(address).hasMatch();
}

// IPv4 first, as an operator would type it, then IPv6, a link-local one last as it holds for one
// interface alone.
bool betterAddress(const QString &a, const QString &b)
{
    const auto rank = [](const QString &address) {
        return isIpv6(address) ? (isLinkLocal(address) ? 2 : 1) : 0;
    };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    return a < b;
}

} // namespace

std::vector<TScpiFound> ListUsbtmcDevices(const QString &devDir)
{
    const QDir dir(devDir);
    // System is needed to list device nodes at all; anything that is not a character device is
    // dropped below.
    QStringList names = dir.entryList({QStringLiteral("usbtmc*")},
                                      QDir::System | QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end(), numberOrder);
    std::vector<TScpiFound> found;
    for (const QString &name : names) {
        const QString path = QDir::cleanPath(dir.absoluteFilePath(name));
        const QByteArray native = QFile::encodeName(path);
        struct stat st = {};
        // stat follows a link (a udev alias), so only where it leads must be a character device.
        if (::stat(native.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        TScpiFound f;
        f.Conn = QStringLiteral("usbtmc/") + path;
        f.Label = path;
        // AT_EACCESS checks with the effective ids that an open would use; a device the user may
        // not open is still listed, with the note.
        if (::faccessat(AT_FDCWD, native.constData(), R_OK | W_OK, AT_EACCESS) != 0)
            f.Note = permissionNote(path, st);
        found.push_back(f);
    }
    return found;
}

std::vector<TScpiFound> MdnsToFound(const std::vector<TMdnsService> &services)
{
    // The services of each host, in a fixed order so that the result does not depend on the order
    // in which they were resolved.
    std::vector<TMdnsService> sorted;
    // Only the two service types, with an address and a port from 1 to 65535, are kept.
    for (const TMdnsService &s : services)
        if ((s.Type == kScpiRawType || s.Type == kLxiType) && !s.Address.isEmpty() && s.Port > 0 &&
            s.Port < 65536)
            sorted.push_back(s);
    std::stable_sort(sorted.begin(), sorted.end(), [](const TMdnsService &a, const TMdnsService &b) {
        const QString ha = hostKey(a), hb = hostKey(b);
        if (ha != hb)
            return ha < hb;
        if (a.Type != b.Type)
            return a.Type == kScpiRawType; // the SCPI port's own name first
        return std::tie(a.Name, a.Port, a.Address) < std::tie(b.Name, b.Port, b.Address);
    });

    std::vector<TScpiFound> found;
    // Each pass takes the run [first, last) of one host key; the sort above makes those runs
    // adjacent.
    for (auto first = sorted.begin(); first != sorted.end();) {
        const QString key = hostKey(*first);
        const auto last =
            std::find_if(first, sorted.end(), [&](const TMdnsService &s) { return hostKey(s) != key; });

        bool hasScpiRaw = false, hasLxi = false;
        QString address, maker, model, name;
        std::set<int> ports;
        for (auto it = first; it != last; ++it) {
            hasScpiRaw = hasScpiRaw || it->Type == kScpiRawType;
            hasLxi = hasLxi || it->Type == kLxiType;
            // The best address across the host's services is kept. Maker and model come from the
            // first service that has them, and the name from the first service, which is a
            // _scpi-raw one if any exists.
            if (address.isEmpty() || betterAddress(it->Address, address))
                address = it->Address;
            if (maker.isEmpty())
                maker = txtValue(*it, QStringLiteral("Manufacturer"));
            if (model.isEmpty())
                model = txtValue(*it, QStringLiteral("Model"));
            if (name.isEmpty())
                name = it->Name;
            // The port of an _lxi._tcp service never becomes a SCPI port.
            if (it->Type == kScpiRawType)
                ports.insert(it->Port);
        }
        if (!hasScpiRaw)
            ports.insert(kScpiRawPort);

        // "Maker Model", or either alone; with neither, the service name stands in.
        QString what = QStringList({maker, model}).join(QLatin1Char(' ')).trimmed();
        if (what.isEmpty())
            what = name;
        // An IPv6 address in brackets, as in a URL, so that its colons do not mix with the
        // separators of the connection: tcp/[fe80::1%eth0]/5025.
        const QString host = isIpv6(address) ? QLatin1Char('[') + address + QLatin1Char(']') : address;
        for (int port : ports) {
            TScpiFound f;
            f.Conn = QStringLiteral("tcp/%1/%2").arg(host).arg(port);
            const QString where =
                port == kScpiRawPort ? address : QStringLiteral("%1:%2").arg(host).arg(port);
            f.Label = QStringLiteral("%1 (%2, %3)")
                          .arg(what, hasLxi ? QStringLiteral("LXI") : QStringLiteral("SCPI"), where);
            found.push_back(f);
        }
        first = last;
    }
    // Sorting before the removal of duplicates decides which label a duplicated connection keeps:
    // the first by label, then by connection.
    std::stable_sort(found.begin(), found.end(), [](const TScpiFound &a, const TScpiFound &b) {
        const int byLabel = a.Label.compare(b.Label, Qt::CaseInsensitive);
        return byLabel != 0 ? byLabel < 0 : a.Conn < b.Conn;
    });
    // Two names for one address (an alias, a renamed instrument still cached): one connection.
    std::set<QString> seen;
    // seen.insert fails for a connection already met, so only the first entry of each connection
    // stays.
    found.erase(std::remove_if(found.begin(), found.end(),
                               [&](const TScpiFound &f) { return !seen.insert(f.Conn).second; }),
                found.end());
    return found;
}

namespace {

// One browse: both browsers, the resolvers still out, and what they found.
struct Browse
{
    // Not owned; BrowseMdns frees it.
    AvahiSimplePoll *poll = nullptr;
    std::vector<TMdnsService> services;
    QString failure;
    // It reaches 2 only when both browsers have reported; a browser that failed to start never
    // reports, but then failure is already set.
    int browsersDone = 0; // browsers that said "all for now"
    int resolving = 0;

    void stopIfDone()
    {
        // The poll stops only when both browsers are done and no resolver is still out; otherwise
        // a late resolution would be lost.
        if (browsersDone == 2 && resolving == 0)
            avahi_simple_poll_quit(poll);
    }
    void fail(const QString &why, int error)
    {
        // The first failure is kept, since later ones mostly follow from it; each failure still
        // stops the poll.
        if (failure.isEmpty())
            failure =
                error == AVAHI_ERR_NO_DAEMON
                    ? QStringLiteral("LXI search needs the Avahi daemon (avahi-daemon), which is not running")
                    : QStringLiteral("LXI search failed: %1: %2")
                          .arg(why, QString::fromUtf8(avahi_strerror(error)));
        avahi_simple_poll_quit(poll);
    }
};

void onResolved(AvahiServiceResolver *r, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                const char *name, const char *type, const char *, const char *hostName, const AvahiAddress *a,
                uint16_t port, AvahiStringList *txt, AvahiLookupResultFlags, void *userdata)
{
    auto *b = static_cast<Browse *>(userdata);
    // A resolution that failed or has no address adds nothing, but it still frees the resolver and
    // counts as finished below.
    if (event == AVAHI_RESOLVER_FOUND && a) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, a);
        TMdnsService s;
        s.Name = QString::fromUtf8(name);
        s.Type = QString::fromUtf8(type);
        s.Host = QString::fromUtf8(hostName);
        s.Address = QString::fromLatin1(text);
        // A link-local IPv6 address means nothing without the interface it was seen on.
        if (a->proto == AVAHI_PROTO_INET6 && a->data.ipv6.address[0] == 0xfe &&
            (a->data.ipv6.address[1] & 0xc0) == 0x80) {
            char ifName[IF_NAMESIZE] = {};
            if (interface >= 0 && ::if_indextoname(static_cast<unsigned>(interface), ifName))
                s.Address += QLatin1Char('%') + QString::fromLocal8Bit(ifName);
        }
        s.Port = port;
        for (AvahiStringList *l = txt; l; l = avahi_string_list_get_next(l)) {
            char *key = nullptr, *value = nullptr;
            if (avahi_string_list_get_pair(l, &key, &value, nullptr) == 0) {
                // A key-only TXT entry gets an empty value; both strings come from Avahi and are
                // freed with avahi_free.
                s.Txt.insert(QString::fromUtf8(key), value ? QString::fromUtf8(value) : QString());
                avahi_free(key);
                avahi_free(value);
            }
        }
        b->services.push_back(s);
    }
    // A service that cannot be resolved is left out; the others still count.
    avahi_service_resolver_free(r);
    // Every resolver started ends here once, which keeps resolving equal to the resolvers still
    // out.
    --b->resolving;
    b->stopIfDone();
}

void onBrowsed(AvahiServiceBrowser *browser, AvahiIfIndex interface, AvahiProtocol protocol,
               AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
               AvahiLookupResultFlags, void *userdata)
{
    auto *b = static_cast<Browse *>(userdata);
    switch (event) {
    case AVAHI_BROWSER_NEW:
        // Only a resolver that was really created is counted, so a failed creation cannot hold the
        // poll open.
        if (avahi_service_resolver_new(avahi_service_browser_get_client(browser), interface, protocol, name,
                                       type, domain, AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), onResolved, b))
            ++b->resolving;
        break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
        ++b->browsersDone;
        b->stopIfDone();
        break;
    case AVAHI_BROWSER_FAILURE:
        b->fail(QStringLiteral("browsing %1").arg(QString::fromUtf8(type ? type : "")),
                avahi_client_errno(avahi_service_browser_get_client(browser)));
        break;
    // A service removed during the browse stays in the list.
    case AVAHI_BROWSER_REMOVE:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
}

void onClientState(AvahiClient *client, AvahiClientState state, void *userdata)
{
    if (state == AVAHI_CLIENT_FAILURE)
        static_cast<Browse *>(userdata)->fail(QStringLiteral("the daemon"), avahi_client_errno(client));
}

} // namespace

// On timeout it returns what resolved in time, with an empty note. On failure it returns what was
// found before it, with the reason in the note.
std::vector<TMdnsService> BrowseMdns(int browseMs, QString *note)
{
    if (note)
        note->clear();
    Browse b;
    // The poll is declared before the client, so the client, with its callbacks into b, is freed
    // first.
    const std::unique_ptr<AvahiSimplePoll, decltype(&avahi_simple_poll_free)> poll(avahi_simple_poll_new(),
                                                                                   avahi_simple_poll_free);
    if (!poll) {
        if (note)
            *note = QStringLiteral("LXI search failed: out of memory");
        return {};
    }
    b.poll = poll.get();
    int error = 0;
    // Without AVAHI_CLIENT_NO_FAIL: a missing daemon fails here at once instead of being waited for.
    // Freeing the client frees its browsers and the resolvers still out.
    const std::unique_ptr<AvahiClient, decltype(&avahi_client_free)> client(
        avahi_client_new(avahi_simple_poll_get(poll.get()), AvahiClientFlags(0), onClientState, &b, &error),
        avahi_client_free);
    if (!client) {
        b.fail(QStringLiteral("the daemon"), error);
        if (note)
            *note = b.failure;
        return {};
    }
    for (const QString &type : {kScpiRawType, kLxiType}) {
        if (!avahi_service_browser_new(client.get(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                       type.toUtf8().constData(), nullptr, AvahiLookupFlags(0), onBrowsed,
                                       &b)) {
            b.fail(QStringLiteral("browsing %1").arg(type), avahi_client_errno(client.get()));
            // After this failure the wait loop below does not run at all.
            break;
        }
    }
    QElapsedTimer clock;
    clock.start();
    while (b.failure.isEmpty()) {
        // Each wait takes only the time left: with browseMs 2000 and 1500 ms gone, it waits at
        // most 500 ms. A nonzero return means a quit was asked for or the poll failed.
        const qint64 left = browseMs - clock.elapsed();
        if (left <= 0 || avahi_simple_poll_iterate(poll.get(), static_cast<int>(left)) != 0)
            break;
    }
    if (note)
        *note = b.failure;
    return b.services;
}

std::vector<TScpiFound> ScanScpiInstruments(int browseMs, QString *note)
{
    // The usbtmc devices of the default directory come first, then the network ones.
    std::vector<TScpiFound> found = ListUsbtmcDevices();
    const std::vector<TScpiFound> lxi = MdnsToFound(BrowseMdns(browseMs, note));
    found.insert(found.end(), lxi.begin(), lxi.end());
    return found;
}

} // namespace Zentrix
