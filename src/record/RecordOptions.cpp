/*
 * Turns the recorder's command line into RecordOptions and lays them over the settings.
 * ParseRecordOptions parses with QCommandLineParser, checks each value in turn and returns the
 * first error it meets in the result. ApplyRecordOptions copies only the options that were given
 * onto TSettings, and RecordMeter lays the driver options over the settings file's meter section.
 * The helpers turn whole numbers, names and COM ports into ints for the checks.
 */
#include "record/RecordOptions.h"

#include "settings/Sections.h"

#include "settings/Global.h"
#include "acquisition/MeterLink.h"

#include <QCommandLineParser>
#include <climits>

namespace Zentrix {

namespace {

// A name an option accepts and the number it stands for; each table lists its numbers rising from
// its first entry to its last, which named takes as its numeric range.
struct Named
{
    const char *name;
    int value;
};

const Named kTriggers[] = {{"off", 0}, {"rising", 1}, {"falling", 2}};
const Named kCaptures[] = {{"none", 0}, {"high", 1}, {"low", 2}, {"between", 3}};
const Named kChannels[] = {{"main", 0}, {"sub1", 1}, {"sub2", 2}, {"sub3", 3}};

// Base-10 text, spaces trimmed, within [min, max]; it is read as a 64-bit number first, so that
// '4000000000' against a maximum of INT_MAX fails the range test instead of wrapping. Empty text
// or '1.5' fails to parse and gives nothing.
std::optional<int> wholeNumber(const QString &text, int min, int max)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return static_cast<int>(v);
}

// A name is matched without regard to case; otherwise a number between the table's first and last
// values is taken: for kCaptures 'HIGH' and '1' both give 1, while '4' gives nothing.
template <size_t N> std::optional<int> named(const QString &text, const Named (&names)[N])
{
    for (const Named &n : names)
        if (text.trimmed().compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.value;
    return wholeNumber(text, names[0].value, names[N - 1].value);
}

// For an error message: kTriggers gives 'off|rising|falling'.
template <size_t N> QString namesOf(const Named (&names)[N])
{
    QStringList out;
    for (const Named &n : names)
        out << QString::fromLatin1(n.name);
    return out.join(QChar('|'));
}

} // namespace

// 'COM' in any case, then a number from 1 to kPortCount: ' com3 ' gives 3, while 'COM0', a bare
// 'COM' and a device path give nothing.
std::optional<int> ComPortNumber(const QString &text)
{
    const QString t = text.trimmed();
    if (!t.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return std::nullopt;
    return wholeNumber(t.mid(3), 1, kPortCount);
}

ParsedRecordOptions ParseRecordOptions(const QStringList &args)
{
    ParsedRecordOptions r;
    RecordOptions &o = r.options;
    QCommandLineParser p;
    // A single dash before a word, as in -probe, reads as that long option and not as a cluster of
    // one-letter options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // "--probe" with no port of its own probes the device of --driver and --conn.
    QStringList argv = args;
    // Index 0, the program's name, is skipped. The bare option becomes '--probe=', an empty value,
    // so the parser neither takes the next option as the port nor fails for a missing value;
    // '--probe COM3' is left alone.
    for (qsizetype i = 1; i < argv.size(); ++i)
        if (argv[i] == QLatin1String("--probe") && (i + 1 == argv.size() || argv[i + 1].startsWith(QChar('-'))))
            argv[i] = QStringLiteral("--probe=");
    // Options are made without descriptions, since the usage text is written out in
    // RecordHelpText.
    auto value = [](const char *name) {
        return QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("v"));
    };
    auto flag = [](const char *name) { return QCommandLineOption(QString::fromLatin1(name)); };
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}),
        version = flag("version"), listPorts = flag("list-ports"),
        quiet(QStringList{QStringLiteral("q"), QStringLiteral("quiet")}), probe = value("probe"),
        port = value("port"), interval = value("interval"), count = value("count"), repeat = flag("repeat"),
        trigger = value("trigger"), level = value("level"), delay = value("delay"),
        capture = value("capture"), high = value("high"), low = value("low"),
        mainChannel = value("main-channel"), out = value("out"), mqtt = value("mqtt"),
        mqttPrefix = value("mqtt-prefix"), mqttQueue = value("mqtt-queue"), mqttWait = value("mqtt-wait"),
        driver = value("driver"), conn = value("conn"), serialComm = value("serialcomm"),
        listDrivers = flag("list-drivers"), toCsv = value("to-csv"), append = flag("append"),
        overwrite = flag("overwrite"), noReconnect = flag("no-reconnect"), reconnectWait = value("reconnect-wait"),
        onSilence = value("on-silence"), meter = value("meter"), calc = value("calc"), name1 = value("name1"),
        setup = value("setup"), query = value("query"), function = value("function"),
        everyReading = flag("every-reading"), intervalMs = value("interval-ms"), alarm = value("alarm"),
        summary = value("summary");
    p.addOptions({help,  version,     listPorts, quiet, probe,      port,      interval,
                  count, repeat,      trigger,   level, delay,      capture,   high,
                  low,   mainChannel, out,       mqtt,  mqttPrefix, mqttQueue, mqttWait,
                  driver, conn, serialComm, listDrivers, toCsv, append, overwrite,
                  noReconnect, reconnectWait, onSilence, meter, calc, name1, setup, query, function,
                  everyReading, intervalMs, alarm, summary});
    // An unknown option, or a value option given without its value, ends here with the parser's
    // own message.
    if (!p.parse(argv)) {
        r.error = p.errorText();
        return r;
    }
    // Only --to-csv takes a second name, where its CSV goes.
    const QStringList extra = p.positionalArguments();
    // At most one positional argument, and only with --to-csv. The message names the first surplus
    // one: with --to-csv that is the second, since the first is the CSV's name.
    if (!extra.isEmpty() && !(p.isSet(toCsv) && extra.size() == 1)) {
        r.error = QStringLiteral("unexpected argument '%1'").arg(extra.value(p.isSet(toCsv) ? 1 : 0));
        return r;
    }
    if (p.isSet(toCsv)) {
        o.toCsv = p.value(toCsv).trimmed();
        // Without a positional argument csvOut stays empty.
        o.csvOut = extra.value(0).trimmed();
        if (o.toCsv.isEmpty()) {
            r.error = QStringLiteral("--to-csv wants a data file");
            return r;
        }
    }
    o.listDrivers = p.isSet(listDrivers);
    // A --driver given as blank text is an error; with no --driver o.driver stays empty, which the
    // SCPI check below relies on.
    if (p.isSet(driver)) {
        o.driver = p.value(driver).trimmed();
        if (o.driver.isEmpty()) {
            r.error = QStringLiteral("--driver wants scpi or a libsigrok driver's name (see --list-drivers)");
            return r;
        }
    }
    if (p.isSet(conn))
        o.conn = p.value(conn).trimmed();
    if (p.isSet(serialComm))
        o.serialComm = p.value(serialComm).trimmed();
    if (p.isSet(setup))
        o.setup = p.value(setup).trimmed();
    // values gives every occurrence in order, so the first --query is MAIN's, the second SUB1's,
    // and so on, which caps each list at four.
    o.queries = p.values(query);
    o.functions = p.values(function);
    if (o.queries.size() > 4 || o.functions.size() > 4) {
        r.error = QStringLiteral("at most four --query and four --function (MAIN, SUB1, SUB2, SUB3)");
        return r;
    }
    // A --setup given at all, even empty, or any query or function needs --driver scpi on this
    // command line, compared without regard to case.
    if ((o.setup || !o.queries.isEmpty() || !o.functions.isEmpty())
        && o.driver.compare(QLatin1String("scpi"), Qt::CaseInsensitive) != 0) {
        r.error = QStringLiteral("--setup, --query and --function are for a SCPI meter (--driver scpi)");
        return r;
    }
    // A bench: checked as a whole where the settings file's section is at hand too.
    o.meters = p.values(meter);
    o.calcs = p.values(calc);
    if (p.isSet(name1))
        o.name1 = p.value(name1).trimmed();
    // Alarm rules are checked against the run's channels when its bench is known.
    o.alarms = p.values(alarm);
    // As with --driver, the option given as blank text is an error and an absent one leaves the
    // field untouched.
    if (p.isSet(summary)) {
        o.summary = p.value(summary).trimmed();
        if (o.summary.isEmpty()) {
            r.error = QStringLiteral("--summary wants a file name");
            return r;
        }
    }
    o.help = p.isSet(help);
    o.version = p.isSet(version);
    o.listPorts = p.isSet(listPorts);
    o.quiet = p.isSet(quiet);
    o.repeat = p.isSet(repeat);

    // Each check: the option, whether its value is good, and what it should be.
    auto bad = [&](const QCommandLineOption &opt, const QString &wants) {
        // The long name of -h and -q comes last in their lists, so every message uses the long
        // name, and it quotes the value as given.
        r.error = QStringLiteral("--%1 wants %2, not '%3'").arg(opt.names().last(), wants, p.value(opt));
    };
    // o's field is set only when the option is given, and nothing runs once an error is recorded,
    // so the first failing check's message is the one returned; '--interval 0' gives 'a whole
    // number from 1 to 3600'.
    auto number = [&](const QCommandLineOption &opt, int min, int max, std::optional<int> &to) {
        if (!p.isSet(opt) || !r.error.isEmpty())
            return;
        to = wholeNumber(p.value(opt), min, max);
        if (!to)
            bad(opt, QStringLiteral("a whole number from %1 to %2").arg(min).arg(max));
    };
    auto choice = [&](const QCommandLineOption &opt, const auto &names, std::optional<int> &to) {
        if (!p.isSet(opt) || !r.error.isEmpty())
            return;
        to = named(p.value(opt), names);
        if (!to)
            bad(opt, namesOf(names));
    };
    // The trimmed text is kept, not the parsed number, so the settings get the limit as written;
    // it must parse through LimitValue, lie within plus or minus 99999 and be at most 255
    // characters long.
    auto limit = [&](const QCommandLineOption &opt, std::optional<QString> &to) {
        if (!p.isSet(opt) || !r.error.isEmpty())
            return;
        const QString t = p.value(opt).trimmed();
        const std::optional<double> v = LimitValue(t);
        if (!v || *v < -99999 || *v > 99999 || t.size() > 255)
            bad(opt, QStringLiteral("a number from -99999 to 99999"));
        else
            to = t;
    };

    // An empty value, as made from a bare --probe above, asks for a probe of the --driver device;
    // without a --driver it is an error. A value that is not empty is kept as the probe's target.
    if (p.isSet(probe)) {
        o.probe = p.value(probe).trimmed();
        o.probeDriver = o.probe.isEmpty() && !o.driver.isEmpty();
        if (o.probe.isEmpty() && !o.probeDriver)
            bad(probe, QStringLiteral("COMn or a device"));
    }
    // COMn gives a port number; any other text with a '/' is taken as a device path; anything else
    // is an error, such as a COM number beyond kPortCount.
    if (p.isSet(port)) {
        const QString t = p.value(port).trimmed();
        if (const std::optional<int> n = ComPortNumber(t))
            o.port = n;
        else if (t.contains(QChar('/')))
            o.device = t;
        else
            bad(port, QStringLiteral("COM1 to COM%1 or a device path such as /dev/ttyUSB0").arg(kPortCount));
    }
    // The checks run in this order and each is skipped once one has failed, which decides which
    // message a command line with several faults gets.
    number(interval, 1, 3600, o.interval);
    number(count, 1, INT_MAX, o.count);
    number(delay, 0, 999, o.delay);
    choice(trigger, kTriggers, o.trigger);
    choice(capture, kCaptures, o.capture);
    choice(mainChannel, kChannels, o.mainChannel);
    limit(level, o.level);
    limit(high, o.high);
    limit(low, o.low);
    number(mqttQueue, 1, 10000000, o.mqttQueue);
    // Reconnecting is on unless --no-reconnect is given.
    o.reconnect = !p.isSet(noReconnect);
    number(reconnectWait, 0, INT_MAX, o.reconnectWait);
    o.everyReading = p.isSet(everyReading);
    number(intervalMs, 1, 86400000, o.intervalMs);
    // Only the exact words wait and end are accepted, in lower case; waitSilent is touched only
    // when the option is given.
    if (r.error.isEmpty() && p.isSet(onSilence)) {
        const QString t = p.value(onSilence).trimmed();
        if (t == QLatin1String("wait") || t == QLatin1String("end"))
            o.waitSilent = t == QLatin1String("wait");
        else
            bad(onSilence, QStringLiteral("wait or end"));
    }
    // Parsed into a local and copied only when given, so an absent or bad --mqtt-wait leaves
    // o.mqttWait as it was.
    std::optional<int> wait;
    number(mqttWait, 0, 3600, wait);
    if (wait)
        o.mqttWait = *wait;
    // A count ends the run and --repeat forbids an end by count, so the two cannot be given
    // together.
    if (r.error.isEmpty() && o.count && o.repeat)
        r.error = QStringLiteral("--count and --repeat exclude each other");
    if (r.error.isEmpty() && p.isSet(out)) {
        o.out = p.value(out).trimmed();
        if (o.out.isEmpty())
            bad(out, QStringLiteral("a file name"));
    }
    o.append = p.isSet(append);
    o.overwrite = p.isSet(overwrite);
    if (r.error.isEmpty() && o.append && o.overwrite)
        r.error = QStringLiteral("--append and --overwrite exclude each other");
    // Both flags act on the --out pair, so either one needs --out; the message names the flag
    // given, since both together failed just above.
    if (r.error.isEmpty() && (o.append || o.overwrite) && o.out.isEmpty())
        r.error = QStringLiteral("--%1 wants --out").arg(o.append ? "append" : "overwrite");
    if (p.isSet(mqtt))
        o.mqttUrl = p.value(mqtt).trimmed();
    // '+' and '#' are MQTT's topic wildcards, which a topic published to cannot hold; an empty
    // prefix is refused too.
    if (r.error.isEmpty() && p.isSet(mqttPrefix)) {
        const QString t = p.value(mqttPrefix).trimmed();
        if (t.isEmpty() || t.contains(QChar('+')) || t.contains(QChar('#')))
            bad(mqttPrefix, QStringLiteral("a topic without '+' or '#'"));
        else
            o.mqttPrefix = t;
    }
    // With an error the options parsed before it stay in r.options, but r.error says the command
    // line is not to be used.
    return r;
}

// Only options that were given override the settings, so the file's values stand for the rest.
// --count turns repeating off and --repeat turns it on; the parser never lets both through, so
// their order here does not matter.
void ApplyRecordOptions(const RecordOptions &o, TSettings &s)
{
    if (o.port)
        s.PORT = *o.port;
    if (o.interval)
        s.INTERVAL = *o.interval;
    if (o.count) {
        s.COUNT = *o.count;
        s.COUNTREP = false;
    }
    if (o.repeat)
        s.COUNTREP = true;
    if (o.trigger)
        s.TRIGGER = *o.trigger;
    if (o.level)
        s.VALUE = *o.level;
    if (o.delay)
        s.DELAY = *o.delay;
    if (o.capture)
        s.CAPTURE = *o.capture;
    if (o.high)
        s.HIGH = *o.high;
    if (o.low)
        s.LOW = *o.low;
    if (o.mainChannel)
        s.MAINCHANNEL = *o.mainChannel;
}

// The option list is written out by hand, since the parser's options carry no descriptions.
QString RecordHelpText()
{
    return QStringLiteral(
        "Usage: zentrix-record [options]\n"
        "Records one run of the meter with no display: polls it as the Zentrix window does, journals\n"
        "every sample to the runs folder and, with --out, writes the data file pair.\n"
        "Settings come from ZENTRIX.INI (the window's); each option below overrides one for this run\n"
        "only, the file is never changed.\n"
        "\n"
        "Run:\n"
        "  --port COMn|DEVICE   the meter's port: COM1 to COM6 (section PORTS maps them) or a device\n"
        "                       path such as /dev/ttyUSB0\n"
        "  --interval S         seconds between polls, 1 to 3600 (INTERVAL)\n"
        "  --count N            end after N samples (COUNT)\n"
        "  --repeat             no end by count: run until stopped (COUNTREP)\n"
        "  --trigger MODE       off|rising|falling, or 0 to 2 (TRIGGER)\n"
        "  --level X            the trigger level (VALUE)\n"
        "  --delay N            samples to wait after the trigger, 0 to 999 (DELAY)\n"
        "  --capture MODE       none|high|low|between, or 0 to 3 (CAPTURE)\n"
        "  --high X             the capture's high limit (HIGH)\n"
        "  --low X              the capture's low limit (LOW)\n"
        "  --main-channel CH    main|sub1|sub2|sub3, or 0 to 3: the line trigger and capture test\n"
        "                       (MAINCHANNEL)\n"
        "  --out FILE.DMM       at the end, write FILE.DMM and FILE.CFG as Save File does; a pair\n"
        "                       that exists is kept and this run's goes to FILE_2.DMM (then _3, ...),\n"
        "                       said on standard error\n"
        "  --overwrite          replace the pair of --out if it exists\n"
        "  --append             continue the pair of --out: each sample is on disk as it comes, numbered\n"
        "                       on from its last row; its FILE.CFG must have this run's settings (model,\n"
        "                       type, interval, channels, trigger, capture), else exit 2; a missing\n"
        "                       pair is started\n"
        "  --no-reconnect       end the run when the device goes away (exit 5); by default the run\n"
        "                       waits for the same device, looking for it every second, and goes on\n"
        "                       when it is back; each outage is kept in the run's events file\n"
        "  --reconnect-wait S   wait at most S seconds for it (0, the default: no limit)\n"
        "  --on-silence WHAT    wait: a meter that stops answering is waited for as well, asked on\n"
        "                       until it answers; end (default): three unanswered polls end the run\n"
        "  -q, --quiet          no progress line; only errors\n"
        "\n"
        "Lab feed (MQTT):\n"
        "  --mqtt URL           publish every sample to mqtt://[user[:password]@]host[:port]\n"
        "                       (mqtts:// for TLS); default: URL of section MQTT\n"
        "  --mqtt-prefix TOPIC  topic prefix, default TOPIC of section MQTT, else zentrix: samples go\n"
        "                       to TOPIC/<meter>/sample, the status to TOPIC/<meter>/status\n"
        "  --mqtt-queue N       samples kept while the broker is away (default 10000); the oldest\n"
        "                       are dropped beyond, and counted\n"
        "  --mqtt-wait S        seconds to deliver the samples still queued at the end (default 5)\n"
        "  User and password may come from ZENTRIX_MQTT_USER and ZENTRIX_MQTT_PASSWORD, a CA file\n"
        "  for mqtts from ZENTRIX_MQTT_CAFILE.\n"
        "\n"
        "Meters of other makes (SCPI, libsigrok):\n"
        "  --driver NAME        record through libsigrok's driver NAME, or scpi for a SCPI bench meter\n"
        "                       (default: DRIVER of section METER; none: the serial meter above)\n"
        "  --conn CONN          its connection: a device path, COMn as mapped, or what the driver takes;\n"
        "                       for scpi tcp/HOST[/PORT] (5025 by default), usbtmc//dev/usbtmcN or a\n"
        "                       serial device\n"
        "  --serialcomm S       its serial line, libsigrok's form such as 2400/8n1\n"
        "  --setup CMDS         scpi: commands sent once after connecting, such as\n"
        "                       \"CONF:VOLT:DC 10;:TRIG:SOUR IMM\"\n"
        "  --query Q            scpi: the reading query of MAIN, then SUB1..SUB3 (default READ?);\n"
        "                       repeatable\n"
        "  --function F         scpi: what the query measures where the meter cannot say (VOLT:DC,\n"
        "                       CURR:AC, RES, FREQ, ...); repeatable in the order of --query\n"
        "  --meter NAME=SOURCE  one more meter in the run (a bench, up to 8 meters): SOURCE is COMn or a\n"
        "                       device path (the meter family; ',type=N' for its scale rules), or\n"
        "                       sigrok:DRIVER[:CONN]; repeatable. Section BENCH holds the same\n"
        "  --name1 NAME         the name of the run's first meter in a bench (default m1)\n"
        "  --calc NAME=EXPR[UNIT]  a computed channel, such as \"P=vin.main*iin.main[W]\" or\n"
        "                       \"E=integral(P)/3600[Wh]\"; repeatable\n"
        "  --every-reading      every reading the meter gives is a sample, at its own pace: a SCPI\n"
        "                       meter is asked again as soon as it answers, libsigrok's stream is\n"
        "                       taken whole (default: EVERYREADING of section METER)\n"
        "  --interval-ms MS     with --every-reading: a reading each MS ms instead (the serial meter:\n"
        "                       its poll, 59 ms at the least)\n"
        "  --list-drivers       list libsigrok's drivers, multimeters first, and exit\n"
        "  --probe              with --driver: acquire for three seconds (scpi: connect, set up and\n"
        "                       ask once), print the four lines a run would record and exit: 0 when\n"
        "                       readings came, 3 otherwise\n"
        "\n"
        "Statistics and alarms:\n"
        "  --summary FILE.json  at the end, each channel's figures over the whole run (count, mean,\n"
        "                       standard deviation, min, max, first, last, slope per hour) in FILE.json,\n"
        "                       and one line per channel on standard error (on a terminal, always)\n"
        "  --alarm RULE         an alarm rule, such as \"main outside 4.75 5.25 hold 3s hyst 0.02\" or\n"
        "                       \"silent 10s\"; repeatable, named A1, A2, ... in order; without any,\n"
        "                       the rules of section ALARMS. A rule that does not parse exits 2\n"
        "\n"
        "Exports:\n"
        "  --to-csv FILE.DMM [OUT.csv]  write the data file as CSV (dates, numbers, units) and exit;\n"
        "                       OUT.csv defaults to FILE.csv\n"
        "\n"
        "Ports:\n"
        "  --list-ports         list the serial devices of this machine and exit\n"
        "  --probe PORT         poll the meter once on PORT (COMn or a device), say what was found\n"
        "                       and exit: 0 when a meter answered, 3 otherwise\n"
        "\n"
        "  -h, --help           this text\n"
        "  --version            the program's version\n"
        "\n"
        "SIGINT and SIGTERM end the run cleanly; the pair is written as at any end. With --append a\n"
        "killed recorder (SIGKILL, a power cut) leaves every sample taken so far; run it again with the\n"
        "same options to go on.\n"
        "\n"
        "Exit codes:\n"
        "  0  the run completed (count reached) or was stopped\n"
        "  2  bad options, a driver libsigrok does not know, or an --append pair of other settings\n"
        "  3  the port cannot be opened (the reason and its fix are printed)\n"
        "  4  the meter is silent: three polls in a row went unanswered (or, with --on-silence wait,\n"
        "     it stayed silent past --reconnect-wait)\n"
        "  5  the device vanished during the run (with --no-reconnect, or past --reconnect-wait)\n"
        "  6  the data file pair of --out cannot be written\n");
}

// Starts from the settings file's meter section. A --driver naming another driver than the
// section's, case aside, drops the whole section, so none of its fields carry over; a matching one
// keeps them. Either way Conn and SerialComm become the command line's, empty when not given.
TMeterSection RecordMeter(const RecordOptions &o)
{
    TMeterSection m = ReadMeterSection();
    if (!o.driver.isEmpty()) {
        if (o.driver.compare(m.Driver, Qt::CaseInsensitive) != 0)
            m = TMeterSection{};
        m.Driver = o.driver;
        m.Conn = o.conn.value_or(QString());
        m.SerialComm = o.serialComm.value_or(QString());
    }
    if (o.setup)
        m.Setup = *o.setup;
    // Any --query replaces all four queries: the list is cleared first, so two --query fill MAIN
    // and SUB1 and leave SUB2 and SUB3 empty rather than the file's. The parser's limit of four
    // keeps the index in range.
    if (!o.queries.isEmpty())
        m.Queries = {};
    for (qsizetype k = 0; k < o.queries.size(); ++k)
        m.Queries[static_cast<size_t>(k)] = o.queries[k].trimmed();
    // The flag can only turn every-reading on; without it the file's setting stands.
    if (o.everyReading)
        m.EveryReading = true;
    if (o.intervalMs)
        m.IntervalMs = *o.intervalMs;
    // Functions are replaced as a whole, as the queries are, so each stays paired with the query
    // of the same place.
    if (!o.functions.isEmpty())
        m.Functions = {};
    for (qsizetype k = 0; k < o.functions.size(); ++k)
        m.Functions[static_cast<size_t>(k)] = o.functions[k].trimmed();
    return m;
}

} // namespace Zentrix
