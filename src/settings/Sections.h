#pragma once

#include <QRect>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace Zentrix {

// Readers and writers of the settings file's sections other than ZENTRIX's fields and MODEL.
// Each opens the file itself: a write reaches it at once, a read sees what is there now.

// ZENTRIX, key JOURNAL: whether a run keeps its journal in runs/; yes unless the key says 0.
bool ReadJournalWanted();

// Section METER. An empty driver is the serial meter of the PORT row. Every value is trimmed.
struct TMeterSection
{
    QString Driver, Conn, SerialComm;
    // A SCPI meter's (DRIVER=scpi): SETUP, the queries of MAIN..SUB3 (QUERY, QUERY2..QUERY4) and
    // what each measures where the meter cannot say (FUNCTION, FUNCTION2..FUNCTION4).
    QString Setup = {};
    std::array<QString, 4> Queries = {}, Functions = {};
    // Every reading at the meter's pace (EVERYREADING=1), each INTERVALMS ms where set (0: none).
    bool EveryReading = false;
    int IntervalMs = 0;
    bool IsScpi() const { return Driver.compare(QLatin1String("scpi"), Qt::CaseInsensitive) == 0; }
};
TMeterSection ReadMeterSection();
void WriteMeterSection(const TMeterSection &m);

// Section PORTS: the device COMn is mapped to, trimmed; empty when the section does not map it.
QString ReadMappedPort(int port);

// A window's place as section FORM keeps it: left, top, width and height as four comma-separated
// decimal integers, blanks around each allowed; nothing for a text that does not begin so. Each
// key has its own rule for a sign '+' and for what follows a fourth comma.
struct TPlaceText
{
    QRect Place;
    bool PlusSign = false; // a number written with a leading '+'
    bool More = false;     // a fourth comma follows the fourth number
};
std::optional<TPlaceText> ParsePlaceText(const QString &text);

// Section FORM, key DataSheet: the data sheet window's place as four comma-separated integers,
// or nothing when the key is missing or is not four integers.
std::optional<QRect> ReadDataSheetPlace();
void WriteDataSheetPlace(const QRect &place);
// Section FORM: whether graph window n has a place of its own (a GRAPHn key that is not blank).
bool GraphPlaceStored(int graph);

// Section MQTT: the lab feed's broker and topic prefix, trimmed. An empty URL is no feed; an
// empty TOPIC leaves the prefix to the feed's default.
struct TMqttSection
{
    QString Url, Topic;
};
TMqttSection ReadMqttSection();

// Section LINK: whether a run of the window waits for its meter instead of ending. A missing or bad
// value is the default: a flag is 0 or 1, the wait a whole number of seconds, 0 or more.
struct TLinkSection
{
    bool Reconnect = false;  // RECONNECT: a device that goes away is waited for
    int ReconnectWait = 0;   // RECONNECTWAIT: seconds a wait may last; 0 is no limit
    bool WaitSilent = false; // WAITSILENT: a meter that stops answering is waited for too
};
TLinkSection ReadLinkSection();
void WriteLinkSection(const TLinkSection &l);

// Section BENCHVIEW, key CHANNEL: the bench channel (iin.main, P) a Graph or Gauge window shows when
// it shows none of its meter's four, which CHANNEL of section ZENTRIX keeps; empty otherwise.
QString ReadBenchViewChannel();
void WriteBenchViewChannel(const QString &key);

// Section ALARMS: a rule a key, A1=main outside 4.75 5.25 hold 3s, A2=... (at most A99), in the
// order of their numbers; an empty value is no rule. Writing numbers them afresh from A1 and
// removes the keys left over.
struct TAlarmEntry
{
    QString Name, Rule;
};
constexpr int kMaxAlarms = 99;
QList<TAlarmEntry> ReadAlarmsSection();
void WriteAlarmsSection(const QList<TAlarmEntry> &rules);

} // namespace Zentrix
