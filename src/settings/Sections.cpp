/*
 * Reads and writes the settings file's sections through IniFile. Every reader and writer opens its
 * own IniFile on SettingsFileName(), so a write is in the file before the function returns and a
 * read sees the file as it stands now. Readers trim text values. When a key is missing or out of
 * range, a reader falls back to the struct's own defaults. The METER and ALARMS writers avoid
 * leaving needless or stale keys behind. ParsePlaceText holds the FORM place grammar that
 * ReadDataSheetPlace uses.
 */
#include "settings/Sections.h"

#include <algorithm>

#include "settings/Global.h"
#include "settings/IniFile.h"

namespace Zentrix {

namespace {

// With an empty default, a missing key and a blank value both come back as an empty string.
QString readTrimmed(const IniFile &ini, const QString &section, const QString &key)
{
    return ini.readString(section, key, QString()).trimmed();
}

// 0 or 1; anything else is the default.
bool readFlag(const IniFile &ini, const QString &section, const QString &key, bool def)
{
    // The default -1 can never pass the 0/1 test, so a missing key, a non-integer and any other
    // number all give def. For example, RECONNECT=2 yields def.
    const int v = ini.readInteger(section, key, -1);
    return v == 0 || v == 1 ? v == 1 : def;
}

} // namespace

bool ReadJournalWanted()
{
    // readBool treats non-zero as true and falls back to true when the value is not an integer, so
    // only a JOURNAL of 0 turns the journal off.
    return IniFile(SettingsFileName()).readBool(QStringLiteral("ZENTRIX"), QStringLiteral("JOURNAL"), true);
}

namespace {
// QUERY, QUERY2, QUERY3, QUERY4 for MAIN..SUB3.
QString numberedKey(const QString &key, int channel) { return channel == 0 ? key : key + QString::number(channel + 1); }
} // namespace

TMeterSection ReadMeterSection()
{
    IniFile ini(SettingsFileName());
    const QString s = QStringLiteral("METER");
    // Aggregate initialisation fills Driver, Conn and SerialComm in declaration order, so the
    // three reads must stay in this order.
    TMeterSection m{readTrimmed(ini, s, QStringLiteral("DRIVER")), readTrimmed(ini, s, QStringLiteral("CONN")),
                    readTrimmed(ini, s, QStringLiteral("SERIALCOMM"))};
    m.Setup = readTrimmed(ini, s, QStringLiteral("SETUP"));
    m.EveryReading = ini.readBool(s, QStringLiteral("EVERYREADING"), false);
    // A negative INTERVALMS is clamped to 0, which means no interval.
    m.IntervalMs = std::max(ini.readInteger(s, QStringLiteral("INTERVALMS"), 0), 0);
    for (int k = 0; k < 4; ++k) {
        // k = 0 reads QUERY and FUNCTION; k = 1..3 reads QUERY2..QUERY4 and FUNCTION2..FUNCTION4.
        m.Queries[static_cast<size_t>(k)] = readTrimmed(ini, s, numberedKey(QStringLiteral("QUERY"), k));
        m.Functions[static_cast<size_t>(k)] = readTrimmed(ini, s, numberedKey(QStringLiteral("FUNCTION"), k));
    }
    return m;
}

void WriteMeterSection(const TMeterSection &m)
{
    IniFile ini(SettingsFileName());
    const QString s = QStringLiteral("METER");
    // DRIVER, CONN and SERIALCOMM are always written, even when empty.
    ini.writeString(s, QStringLiteral("DRIVER"), m.Driver);
    ini.writeString(s, QStringLiteral("CONN"), m.Conn);
    ini.writeString(s, QStringLiteral("SERIALCOMM"), m.SerialComm);
    // A SCPI meter's keys stay out of the file of a meter that has none, and out of the way
    // when another meter is chosen (an empty key is no query).
    auto put = [&](const QString &key, const QString &value) {
        // A key is written when it has a value or already holds one in the file. An old value is
        // therefore blanked, never removed, and a missing key stays missing. For example,
        // switching from a SCPI meter with QUERY2 set to a serial meter writes QUERY2 as empty,
        // while a file with no SETUP gains none.
        if (!value.isEmpty() || !ini.readString(s, key, QString()).isEmpty())
            ini.writeString(s, key, value);
    };
    put(QStringLiteral("SETUP"), m.Setup);
    // A false flag becomes an empty string, so an existing EVERYREADING is blanked, and readBool
    // then reads it as the default false.
    put(QStringLiteral("EVERYREADING"), m.EveryReading ? QStringLiteral("1") : QString());
    put(QStringLiteral("INTERVALMS"), m.IntervalMs > 0 ? QString::number(m.IntervalMs) : QString());
    for (int k = 0; k < 4; ++k) {
        put(numberedKey(QStringLiteral("QUERY"), k), m.Queries[static_cast<size_t>(k)]);
        put(numberedKey(QStringLiteral("FUNCTION"), k), m.Functions[static_cast<size_t>(k)]);
    }
}

QString ReadMappedPort(int port)
{
    // The key is built from the port number, so port 3 reads COM3. The temporary IniFile lives
    // until the end of the full expression, which keeps the reference passed to readTrimmed valid.
    return readTrimmed(IniFile(SettingsFileName()), QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(port));
}

std::optional<TPlaceText> ParsePlaceText(const QString &text)
{
    TPlaceText out;
    int v[4];
    QString rest = text;
    // Each of the first three numbers must end at a comma. The fourth takes the text up to the
    // next comma or the end, and anything after that comma is not parsed. Trace of "10,
    // 20,300,400,x": the values are 10, 20, 300 and 400, and More is true. "1,2,3" fails at i = 2
    // because no comma follows the 3.
    for (int i = 0; i < 4; ++i) {
        const qsizetype comma = rest.indexOf(QChar(','));
        if (i < 3 && comma < 0)
            return std::nullopt;
        const QString number = (comma >= 0 ? rest.left(comma) : rest).trimmed();
        rest = comma >= 0 ? rest.mid(comma + 1) : QString();
        bool ok = false;
        // trimmed() allows blanks around a number but not inside it, so "10 20" fails here. An
        // empty field also fails.
        v[i] = number.toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
        out.PlusSign = out.PlusSign || number.startsWith(QChar('+'));
        // More is overwritten on each pass, so only the fourth number's value survives.
        out.More = i == 3 && comma >= 0;
    }
    // The four values are taken as left, top, width and height, not as right and bottom.
    out.Place = QRect(v[0], v[1], v[2], v[3]);
    return out;
}

std::optional<QRect> ReadDataSheetPlace()
{
    // Written by this program alone: exactly four numbers.
    const std::optional<TPlaceText> p = ParsePlaceText(
        IniFile(SettingsFileName()).readString(QStringLiteral("FORM"), QStringLiteral("DataSheet"), QString()));
    // A text followed by a fourth comma is rejected, so only exactly four numbers count. PlusSign
    // is not checked here.
    if (!p || p->More)
        return std::nullopt;
    return p->Place;
}

void WriteDataSheetPlace(const QRect &g)
{
    // Width and height are written, matching the way ParsePlaceText builds its QRect, so a written
    // place reads back unchanged.
    IniFile(SettingsFileName())
        .writeString(QStringLiteral("FORM"), QStringLiteral("DataSheet"),
                     QStringLiteral("%1,%2,%3,%4").arg(g.left()).arg(g.top()).arg(g.width()).arg(g.height()));
}

bool GraphPlaceStored(int graph)
{
    // Only checks that GRAPHn is non-blank; the value is not parsed.
    return !readTrimmed(IniFile(SettingsFileName()), QStringLiteral("FORM"), QStringLiteral("GRAPH%1").arg(graph))
                .isEmpty();
}

TMqttSection ReadMqttSection()
{
    IniFile ini(SettingsFileName());
    const QString s = QStringLiteral("MQTT");
    // Brace initialisation fills Url, then Topic.
    return {readTrimmed(ini, s, QStringLiteral("URL")), readTrimmed(ini, s, QStringLiteral("TOPIC"))};
}

TLinkSection ReadLinkSection()
{
    IniFile ini(SettingsFileName());
    const QString s = QStringLiteral("LINK");
    TLinkSection l;
    // Each read passes the member initialiser's value as its default, so a missing or invalid key
    // keeps the TLinkSection default.
    l.Reconnect = readFlag(ini, s, QStringLiteral("RECONNECT"), l.Reconnect);
    l.WaitSilent = readFlag(ini, s, QStringLiteral("WAITSILENT"), l.WaitSilent);
    const int wait = ini.readInteger(s, QStringLiteral("RECONNECTWAIT"), l.ReconnectWait);
    // A negative wait is ignored and keeps the default. readInteger has already returned the
    // default for a non-integer.
    if (wait >= 0)
        l.ReconnectWait = wait;
    return l;
}

void WriteLinkSection(const TLinkSection &l)
{
    IniFile ini(SettingsFileName());
    const QString s = QStringLiteral("LINK");
    // Flags are written as 1 or 0, the only values readFlag accepts.
    ini.writeInteger(s, QStringLiteral("RECONNECT"), l.Reconnect ? 1 : 0);
    ini.writeInteger(s, QStringLiteral("RECONNECTWAIT"), l.ReconnectWait);
    ini.writeInteger(s, QStringLiteral("WAITSILENT"), l.WaitSilent ? 1 : 0);
}

QString ReadBenchViewChannel()
{
    IniFile ini(SettingsFileName());
    return ini.readString(QStringLiteral("BENCHVIEW"), QStringLiteral("CHANNEL"), QString()).trimmed();
}

void WriteBenchViewChannel(const QString &key)
{
    IniFile ini(SettingsFileName());
    ini.writeString(QStringLiteral("BENCHVIEW"), QStringLiteral("CHANNEL"), key);
}


QList<TAlarmEntry> ReadAlarmsSection()
{
    IniFile ini(SettingsFileName());
    QList<TAlarmEntry> rules;
    // Scans A1..A99 and skips blank or missing keys. Each entry keeps its original key as Name, so
    // a file with only A1 and A3 gives two entries named A1 and A3.
    for (int i = 1; i <= kMaxAlarms; ++i) {
        const QString key = QStringLiteral("A%1").arg(i);
        const QString rule = ini.readString(QStringLiteral("ALARMS"), key, QString()).trimmed();
        if (!rule.isEmpty())
            rules.append({key, rule});
    }
    return rules;
}

void WriteAlarmsSection(const QList<TAlarmEntry> &rules)
{
    IniFile ini(SettingsFileName());
    // Rule i goes to key Ai for i up to rules.size(), and every later key up to A99 is removed.
    // Entry names are ignored. Rules beyond the 99th are not written, and a rule that trims to
    // empty is written blank, so reading skips it.
    for (int i = 1; i <= kMaxAlarms; ++i) {
        const QString key = QStringLiteral("A%1").arg(i);
        if (i <= rules.size())
            ini.writeString(QStringLiteral("ALARMS"), key, rules[i - 1].Rule.trimmed());
        else
            ini.removeKey(QStringLiteral("ALARMS"), key);
    }
}

} // namespace Zentrix
