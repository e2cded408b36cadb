#include "settings/Sections.h"

#include "settings/Global.h"
#include "settings/IniFile.h"

#include <QStringList>

namespace Zentrix {

namespace {

QString readTrimmed(const IniFile &ini, const QString &section, const QString &key)
{
    return ini.readString(section, key, QString()).trimmed();
}

} // namespace

bool ReadJournalWanted()
{
    return IniFile(SettingsFileName()).readBool(QStringLiteral("ZENTRIX"), QStringLiteral("JOURNAL"), true);
}

TMeterSection ReadMeterSection()
{
    IniFile ini(SettingsFileName());
    const QString s = QStringLiteral("METER");
    return {readTrimmed(ini, s, QStringLiteral("DRIVER")), readTrimmed(ini, s, QStringLiteral("CONN")),
            readTrimmed(ini, s, QStringLiteral("SERIALCOMM"))};
}

void WriteMeterSection(const TMeterSection &m)
{
    IniFile ini(SettingsFileName());
    const QString s = QStringLiteral("METER");
    ini.writeString(s, QStringLiteral("DRIVER"), m.Driver);
    ini.writeString(s, QStringLiteral("CONN"), m.Conn);
    ini.writeString(s, QStringLiteral("SERIALCOMM"), m.SerialComm);
}

QString ReadMappedPort(int port)
{
    return readTrimmed(IniFile(SettingsFileName()), QStringLiteral("PORTS"), QStringLiteral("COM%1").arg(port));
}

std::optional<QRect> ReadDataSheetPlace()
{
    const QStringList parts = IniFile(SettingsFileName())
                                  .readString(QStringLiteral("FORM"), QStringLiteral("DataSheet"), QString())
                                  .split(QChar(','));
    if (parts.size() != 4)
        return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    return QRect(v[0], v[1], v[2], v[3]);
}

void WriteDataSheetPlace(const QRect &g)
{
    IniFile(SettingsFileName())
        .writeString(QStringLiteral("FORM"), QStringLiteral("DataSheet"),
                     QStringLiteral("%1,%2,%3,%4").arg(g.left()).arg(g.top()).arg(g.width()).arg(g.height()));
}

bool GraphPlaceStored(int graph)
{
    return !readTrimmed(IniFile(SettingsFileName()), QStringLiteral("FORM"), QStringLiteral("GRAPH%1").arg(graph))
                .isEmpty();
}

TMqttSection ReadMqttSection()
{
    IniFile ini(SettingsFileName());
    const QString s = QStringLiteral("MQTT");
    return {readTrimmed(ini, s, QStringLiteral("URL")), readTrimmed(ini, s, QStringLiteral("TOPIC"))};
}

} // namespace Zentrix
