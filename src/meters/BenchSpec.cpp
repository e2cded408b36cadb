/*
 * Reads and checks bench definitions from the --meter and --calc options, the settings' BENCH
 * section and the .bench JSON file, and writes them back to the settings and to JSON. All three
 * readers go through parseMeter and parseCalc for single items and through CheckBench for the
 * whole definition, so each accepts the same texts. ReadBenchSection adds items one at a time
 * through addChecked, leaving out with a warning any item that brings a new fault, while
 * ParseBenchJson throws AppError at the first fault. SourceText and Text turn items back into the
 * texts these readers take.
 */
#include "meters/BenchSpec.h"

#include "base/AppError.h"
#include "meters/Computed.h"
#include "settings/Global.h"
#include "settings/IniFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

namespace Zentrix {

namespace {

// The settings section holding NAME, METER1 onward and CALC1 onward.
const QString kSection = QStringLiteral("BENCH");

// Names an expression cannot give a computed channel: muparser's functions and constants and ours.
bool isReservedName(const QString &name)
{
    // Matched exactly, so "Sin" or "PI" is not reserved here.
    static const QSet<QString> reserved = {
        QStringLiteral("integral"), QStringLiteral("mean"),  QStringLiteral("slope"), QStringLiteral("sin"),
        QStringLiteral("cos"),      QStringLiteral("tan"),   QStringLiteral("asin"),  QStringLiteral("acos"),
        QStringLiteral("atan"),     QStringLiteral("sinh"),  QStringLiteral("cosh"),  QStringLiteral("tanh"),
        QStringLiteral("asinh"),    QStringLiteral("acosh"), QStringLiteral("atanh"), QStringLiteral("log2"),
        QStringLiteral("log10"),    QStringLiteral("log"),   QStringLiteral("ln"),    QStringLiteral("exp"),
        QStringLiteral("sqrt"),     QStringLiteral("sign"),  QStringLiteral("rint"),  QStringLiteral("abs"),
        QStringLiteral("sum"),      QStringLiteral("avg"),   QStringLiteral("min"),   QStringLiteral("max"),
        QStringLiteral("_pi"),      QStringLiteral("_e"),
    };
    return reserved.contains(name);
}

QString nameFault(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("the name is missing");
    // States the rule IsChannelName checks: one letter or "_" and up to 15 more characters make
    // 16.
    return QStringLiteral("\"%1\" is not a valid name: use a letter or \"_\" first, then letters, digits "
                          "or \"_\", 16 characters at most")
        .arg(name);
}

// A source into m, or the reason it is not one.
bool parseSource(const QString &text, TBenchMeter &m, QString *why)
{
    const QString src = text.trimmed();
    if (src.isEmpty()) {
        *why = QStringLiteral("the source is missing");
        return false;
    }
    static const QString sigrok = QStringLiteral("sigrok:");
    // The prefix is matched in any case but the driver is not: "SIGROK:demo" passes, "sigrok:Demo"
    // fails the pattern below.
    if (src.startsWith(sigrok, Qt::CaseInsensitive)) {
        const QString rest = src.mid(sigrok.size());
        // Split at the first colon only, so a connection may itself hold colons.
        const qsizetype colon = rest.indexOf(QChar(':'));
        const QString driver = colon < 0 ? rest : rest.left(colon);
        static const QRegularExpression driverName(QStringLiteral("^[a-z0-9][a-z0-9_-]*$"));
        if (!driverName.match(driver).hasMatch()) {
            *why = driver.isEmpty() ? QStringLiteral("the libsigrok driver is missing after \"sigrok:\"")
                                    : QStringLiteral("\"%1\" is not a libsigrok driver name").arg(driver);
            return false;
        }
        // "sigrok:demo:" is refused, while "sigrok:demo" gives an empty Conn.
        if (colon >= 0 && rest.mid(colon + 1).isEmpty()) {
            *why = QStringLiteral("the connection after \"sigrok:%1:\" is empty").arg(driver);
            return false;
        }
        m.Kind = MeterKind::Sigrok;
        m.Driver = driver;
        m.Conn = colon < 0 ? QString() : rest.mid(colon + 1);
        m.Port.clear();
        // Port and type are reset so SourceText writes only the sigrok form for this meter.
        m.Type = 1;
        return true;
    }
    QString port = src;
    int type = 1;
    // "COM3, type=2" gives port COM3 and type 2. The pattern is anchored, so "type=10" or a second
    // option after another comma fails.
    const qsizetype comma = src.indexOf(QChar(','));
    if (comma >= 0) {
        port = src.left(comma).trimmed();
        const QString option = src.mid(comma + 1).trimmed();
        static const QRegularExpression typeOption(QStringLiteral("^type\\s*=\\s*([1-9])$"),
                                                   QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch t = typeOption.match(option);
        if (!t.hasMatch()) {
            *why =
                option.startsWith(QStringLiteral("type"), Qt::CaseInsensitive)
                    ? QStringLiteral("\"%1\" is not a meter type: use type=1 to type=9").arg(option)
                    : QStringLiteral("\"%1\" is not an option of a serial meter: only type=N is").arg(option);
            return false;
        }
        type = t.captured(1).toInt();
    }
    // Any digits are accepted here and then range-checked; "com03" becomes n=3 and is written back
    // as "COM3", so case and leading zeros vanish.
    static const QRegularExpression com(QStringLiteral("^COM([0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch c = com.match(port);
    if (c.hasMatch()) {
        const int n = c.captured(1).toInt();
        if (n < 1 || n > kPortCount) {
            *why = QStringLiteral("%1 is not a port: use COM1 to COM%2 or a device path beginning with \"/\"")
                       .arg(port)
                       .arg(kPortCount);
            return false;
        }
        port = QStringLiteral("COM%1").arg(n);
    } else if (!port.startsWith(QChar('/')) || port.size() < 2) {
        *why =
            QStringLiteral("\"%1\" is not a source: use COM1 to COM%2, a device path beginning with \"/\", "
                           "or sigrok:DRIVER[:CONN]")
                .arg(port)
                .arg(kPortCount);
        return false;
    }
    m.Kind = MeterKind::Serial;
    m.Port = port;
    m.Type = type;
    // Cleared so a TBenchMeter reused after a sigrok parse carries no driver.
    m.Driver.clear();
    m.Conn.clear();
    return true;
}

std::optional<TBenchMeter> parseMeter(const QString &name, const QString &source, const QString &what,
                                      QString *error)
{
    TBenchMeter m;
    m.Name = name.trimmed();
    QString why;
    // The name is checked first, so a bad name hides a bad source; parseSource writes its own
    // reason into why.
    if (!IsChannelName(m.Name))
        why = nameFault(m.Name);
    else if (!parseSource(source, m, &why))
        ;
    else
        return m;
    // error may be null when the caller wants only the result.
    if (error)
        *error = QStringLiteral("%1: %2.").arg(what, why);
    return std::nullopt;
}

std::optional<TCalcDef> parseCalc(const QString &text, const QString &what, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("%1: %2.").arg(what, why);
        return std::nullopt;
    };
    // The name ends at the first "=", so further "=" signs stay in the expression.
    const qsizetype eq = text.indexOf(QChar('='));
    if (eq < 0)
        return fail(QStringLiteral("write NAME=EXPRESSION, with an optional [UNIT] at the end"));
    TCalcDef d;
    d.Name = text.left(eq).trimmed();
    if (!IsChannelName(d.Name))
        return fail(nameFault(d.Name));
    if (isReservedName(d.Name))
        return fail(
            QStringLiteral("\"%1\" is the name of a function or constant of the expressions").arg(d.Name));
    QString expr = text.mid(eq + 1).trimmed();
    // "p = vin*iin [W]" gives unit "W" and expression "vin*iin"; the last "[" opens the unit.
    if (expr.endsWith(QChar(']'))) {
        const qsizetype open = expr.lastIndexOf(QChar('['));
        if (open < 0)
            return fail(QStringLiteral("the unit has a \"]\" without its \"[\""));
        d.Unit = expr.mid(open + 1, expr.size() - open - 2).trimmed();
        expr = expr.left(open).trimmed();
    }
    // "x=a[1] [V]" leaves "a[1]" as the expression and is refused here.
    if (expr.contains(QChar('[')) || expr.contains(QChar(']')) || d.Unit.contains(QChar('[')))
        return fail(QStringLiteral("brackets [ ] may only close the expression, around its unit"));
    // "x=[V]" leaves no expression.
    if (expr.isEmpty())
        return fail(QStringLiteral("the expression is missing"));
    d.Expression = expr;
    return d;
}

// The device a serial source reaches, so that COM1 and the path it is mapped to count as one port.
QString portDevice(const QString &port)
{
    // Only COM1 to COM9, as parseSource writes them, are mapped through the settings' port map;
    // any other name is compared as written.
    static const QRegularExpression com(QStringLiteral("^COM([1-9])$"));
    const QRegularExpressionMatch c = com.match(port);
    return c.hasMatch() ? PortDevice(c.captured(1).toInt()) : port;
}

// Adds candidate to spec when it brings no new fault; otherwise a warning.
template <typename T>
bool addChecked(TBenchSpec &spec, QList<T> TBenchSpec::*list, const T &item, const QString &what,
                QStringList *warnings)
{
    // Counts faults before and after a trial append and keeps spec unchanged on rejection.
    // Example: with "vin" on COM3, adding "iin" on COM3 raises the count from 0 to 1, giving a
    // warning that both are on port COM3 and "It is left out."
    const int before = CheckBench(spec, QString()).size();
    TBenchSpec trial = spec;
    (trial.*list).append(item);
    const QStringList faults = CheckBench(trial, QString());
    if (faults.size() > before) {
        if (warnings)
            *warnings
                << QStringLiteral("%1: %2 It is left out.").arg(what, faults.mid(before).join(QChar(' ')));
        return false;
    }
    spec = trial;
    return true;
}

QString benchNameFault(const QString &name)
{
    // A letter, digit or "_" first, then up to 31 more that may also be "." or "-": 32 at most; an
    // empty name fails.
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,31}$"));
    if (ok.match(name).hasMatch())
        return QString();
    return QStringLiteral("\"%1\" is not a bench name: use letters, digits, \"_\", \".\" and \"-\", "
                          "32 characters at most")
        .arg(name);
}

} // namespace

bool IsChannelName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,15}$"));
    return re.match(name).hasMatch();
}

QString TBenchMeter::SourceText() const
{
    // Meter 1 is the program's own meter and has no source; ParseBenchJson refuses one that has.
    if (Index == 1)
        return QString();
    if (Kind == MeterKind::Sigrok)
        return QStringLiteral("sigrok:") + Driver + (Conn.isEmpty() ? QString() : QStringLiteral(":") + Conn);
    // Type 1 is left out: "COM3" for type 1, "COM3,type=2" otherwise, both read back by
    // parseSource.
    return Port + (Type != 1 ? QStringLiteral(",type=%1").arg(Type) : QString());
}

QString TCalcDef::Text() const
{
    // Unit W gives "p=vin*iin[W]"; with no unit there are no brackets, which parseCalc reads back
    // to the same fields.
    return Name + QChar('=') + Expression + (Unit.isEmpty() ? QString() : QChar('[') + Unit + QChar(']'));
}

bool TBenchSpec::IsBench() const
{
    // A definition with only meter 1 and no computed channels is not a bench.
    return Meters.size() > 1 || !Calcs.isEmpty();
}

const TBenchMeter *TBenchSpec::Meter(const QString &name) const
{
    // The first meter with exactly this name, case counted; nullptr when none has it.
    for (const TBenchMeter &m : Meters)
        if (m.Name == name)
            return &m;
    return nullptr;
}

std::optional<TBenchMeter> ParseMeterOption(const QString &text, QString *error)
{
    const QString what = QStringLiteral("--meter \"%1\"").arg(text);
    // Split at the first "=": "iin=COM3,type=2" gives name "iin" and source "COM3,type=2".
    const qsizetype eq = text.indexOf(QChar('='));
    if (eq < 0) {
        if (error)
            *error = QStringLiteral("%1: write NAME=SOURCE, as in iin=COM3 or t=sigrok:demo.").arg(what);
        return std::nullopt;
    }
    return parseMeter(text.left(eq), text.mid(eq + 1), what, error);
}

std::optional<TCalcDef> ParseCalcOption(const QString &text, QString *error)
{
    return parseCalc(text, QStringLiteral("--calc \"%1\"").arg(text), error);
}

// Gathers every fault instead of stopping, so addChecked can count them and ParseBenchJson can
// join them. When meter1Port is given, meter 1's port counts as taken.
QStringList CheckBench(const TBenchSpec &spec, const QString &meter1Port)
{
    QStringList faults;
    if (!benchNameFault(spec.Name).isEmpty())
        faults << benchNameFault(spec.Name) + QChar('.');
    if (spec.Meters.size() > kMaxBenchMeters)
        faults << QStringLiteral("Meter \"%1\" would be a ninth meter: a bench has %2 meters at most.")
                      .arg(spec.Meters.value(kMaxBenchMeters).Name)
                      .arg(kMaxBenchMeters);
    if (spec.Meters.isEmpty() || spec.Meters.first().Index != 1)
        faults << QStringLiteral("The bench has no meter 1.");
    int lastIndex = 0;
    for (const TBenchMeter &m : spec.Meters) {
        // Indexes must rise strictly and lie in 1 to kMaxBenchMeters; gaps are allowed. For 1, 3,
        // 2 the last is reported, as 2 is not above 3.
        if (m.Index <= lastIndex || m.Index > kMaxBenchMeters)
            faults << QStringLiteral(
                          "Meter \"%1\" has the number %2: meters are numbered 1 to %3, each once, "
                          "in order.")
                          .arg(m.Name)
                          .arg(m.Index)
                          .arg(kMaxBenchMeters);
        // Keeping the highest index stops a low one from letting a later repeat through.
        lastIndex = std::max(lastIndex, m.Index);
    }

    // Meters and computed channels share one name space; case apart, names read alike in a topic or a
    // settings key, so they must differ in more than case.
    QHash<QString, QString> taken; // lower-case name -> the name as defined
    const auto claim = [&](const QString &name, const QString &kind) {
        // A name that fails the pattern is reported and not claimed, so it cannot also raise a
        // duplicate fault.
        if (!IsChannelName(name)) {
            faults << QStringLiteral("The %1 name %2.").arg(kind, nameFault(name));
            return;
        }
        const QString key = name.toLower();
        if (taken.contains(key))
            faults << QStringLiteral("The name \"%1\" is used twice (\"%2\" is there already).")
                          .arg(name, taken[key]);
        else
            taken.insert(key, name);
    };
    // Meters claim first, so when a computed channel shares a meter's name it is the channel that
    // is reported.
    for (const TBenchMeter &m : spec.Meters)
        claim(m.Name, QStringLiteral("meter"));
    for (const TCalcDef &c : spec.Calcs) {
        claim(c.Name, QStringLiteral("computed channel"));
        if (isReservedName(c.Name))
            faults << QStringLiteral("The computed channel \"%1\" has the name of a function or constant.")
                          .arg(c.Name);
    }

    QHash<QString, QString> ports, sigrok; // device or driver:conn -> meter name
    if (!meter1Port.isEmpty() && !spec.Meters.isEmpty())
        ports.insert(portDevice(meter1Port), spec.Meters.first().Name);
    for (const TBenchMeter &m : spec.Meters) {
        if (m.Index == 1)
            continue;
        if (m.Kind == MeterKind::Serial) {
            // Keyed by device, so COM1 and the path it is mapped to clash.
            const QString dev = portDevice(m.Port);
            if (ports.contains(dev))
                faults << QStringLiteral("Meters \"%1\" and \"%2\" are both on port %3.")
                              .arg(ports[dev], m.Name, m.Port);
            else
                ports.insert(dev, m.Name);
        } else {
            // Two "sigrok:demo" meters both have the key "demo:" and clash.
            const QString key = m.Driver + QChar(':') + m.Conn;
            if (sigrok.contains(key))
                faults << QStringLiteral("Meters \"%1\" and \"%2\" both use %3.")
                              .arg(sigrok[key], m.Name, m.SourceText());
            else
                sigrok.insert(key, m.Name);
        }
    }
    return faults;
}

TBenchSpec ReadBenchSection(QStringList *warnings)
{
    // The default TBenchSpec must already hold meter 1 in Meters[0], as it is named below.
    const IniFile ini(SettingsFileName());
    const auto read = [&](const QString &key) { return ini.readString(kSection, key, QString()).trimmed(); };
    const auto warn = [&](const QString &text) {
        if (warnings)
            *warnings << text;
    };
    TBenchSpec spec;
    const QString name = read(QStringLiteral("NAME"));
    if (!name.isEmpty()) {
        // A bad name is dropped with a warning, keeping the default name.
        if (benchNameFault(name).isEmpty())
            spec.Name = name;
        else
            warn(QStringLiteral("Settings BENCH, NAME: %1; the bench is called \"%2\".")
                     .arg(benchNameFault(name), spec.Name));
    }
    const QString first = read(QStringLiteral("METER1"));
    if (!first.isEmpty()) {
        if (IsChannelName(first))
            spec.Meters[0].Name = first;
        else
            warn(QStringLiteral("Settings BENCH, METER1: %1; meter 1 is called \"%2\".")
                     .arg(nameFault(first), spec.Meters[0].Name));
    }
    for (int k = 2; k <= kMaxBenchMeters; ++k) {
        const QString key = QStringLiteral("METER%1").arg(k);
        const QString text = read(key);
        if (text.isEmpty())
            continue;
        const QString what = QStringLiteral("Settings BENCH, %1 \"%2\"").arg(key, text);
        // Split at the first comma only: "iin,COM3,type=2" gives name "iin" and source
        // "COM3,type=2"; with no comma the source is empty and refused.
        const qsizetype comma = text.indexOf(QChar(','));
        QString error;
        std::optional<TBenchMeter> m = comma < 0
                                           ? parseMeter(text, QString(), what, &error)
                                           : parseMeter(text.left(comma), text.mid(comma + 1), what, &error);
        if (!m) {
            warn(error + QStringLiteral(" It is left out."));
            continue;
        }
        // The index comes from the key, so METER3 without METER2 gives meters 1 and 3.
        m->Index = k;
        addChecked(spec, &TBenchSpec::Meters, *m, what, warnings);
    }
    // Channels take their order from the keys with gaps closed: CALC1 and CALC3 become the first
    // two, and WriteBenchSection writes them back as CALC1 and CALC2.
    for (int n = 1; n <= kMaxBenchCalcs; ++n) {
        const QString key = QStringLiteral("CALC%1").arg(n);
        const QString text = read(key);
        if (text.isEmpty())
            continue;
        const QString what = QStringLiteral("Settings BENCH, %1 \"%2\"").arg(key, text);
        QString error;
        const std::optional<TCalcDef> d = parseCalc(text, what, &error);
        if (!d) {
            warn(error + QStringLiteral(" It is left out."));
            continue;
        }
        if (!addChecked(spec, &TBenchSpec::Calcs, *d, what, warnings))
            continue;
        // A channel that TComputedSet::Check refuses is still kept, with a warning that it starts
        // off.
        if (const std::optional<TCalcError> e = TComputedSet::Check(spec, *d))
            warn(QStringLiteral("%1: %2 The channel starts off.").arg(what, DescribeCalcError(*e)));
    }
    // Keys past the last place are not read: say so rather than drop them unseen.
    if (!read(QStringLiteral("METER%1").arg(kMaxBenchMeters + 1)).isEmpty())
        warn(QStringLiteral("Settings BENCH, METER%1: a bench has %2 meters at most; it is left out.")
                 .arg(kMaxBenchMeters + 1)
                 .arg(kMaxBenchMeters));
    // Read only to warn; the value never enters spec.
    if (!read(QStringLiteral("CALC%1").arg(kMaxBenchCalcs + 1)).isEmpty())
        warn(QStringLiteral(
                 "Settings BENCH, CALC%1: a bench has %2 computed channels at most; CALC%1 and those "
                 "after it are left out.")
                 .arg(kMaxBenchCalcs + 1)
                 .arg(kMaxBenchCalcs));
    return spec;
}

void WriteBenchSection(const TBenchSpec &spec)
{
    IniFile ini(SettingsFileName());
    // IniFile cannot remove a key: a key the bench no longer has is written blank, which reads as absent.
    const auto write = [&](const QString &key, const QString &value) {
        // A blank is written only over a key that holds a value, so keys never set stay absent.
        if (!value.isEmpty() || !ini.readString(kSection, key, QString()).isEmpty())
            ini.writeString(kSection, key, value);
    };
    ini.writeString(kSection, QStringLiteral("NAME"), spec.Name);
    // Keys follow each meter's Index, not its place in the list; meter 1 is written as its name
    // alone.
    for (int k = 1; k <= kMaxBenchMeters; ++k) {
        QString value;
        for (const TBenchMeter &m : spec.Meters)
            if (m.Index == k)
                value = k == 1 ? m.Name : m.Name + QChar(',') + m.SourceText();
        write(QStringLiteral("METER%1").arg(k), value);
    }
    for (int n = 1; n <= kMaxBenchCalcs; ++n)
        write(QStringLiteral("CALC%1").arg(n), n <= spec.Calcs.size() ? spec.Calcs[n - 1].Text() : QString());
}

QByteArray BenchJson(const TBenchSpec &spec)
{
    QJsonArray meters, calcs;
    for (const TBenchMeter &m : spec.Meters)
        meters.append(QJsonObject{{QStringLiteral("index"), m.Index},
                                  {QStringLiteral("name"), m.Name},
                                  {QStringLiteral("source"), m.SourceText()}});
    for (const TCalcDef &c : spec.Calcs)
        calcs.append(QJsonObject{{QStringLiteral("name"), c.Name},
                                 {QStringLiteral("expression"), c.Expression},
                                 {QStringLiteral("unit"), c.Unit}});
    // ParseBenchJson accepts only format 1.
    const QJsonObject root{{QStringLiteral("format"), 1},
                           {QStringLiteral("name"), spec.Name},
                           {QStringLiteral("meters"), meters},
                           {QStringLiteral("calcs"), calcs}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

TBenchSpec ParseBenchJson(const QByteArray &json)
{
    // Throws, so every call to fail ends the parse.
    const auto fail = [](const QString &why) {
        throw AppError(QStringLiteral("The bench file cannot be read: %1").arg(why));
    };
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    if (pe.error != QJsonParseError::NoError)
        fail(QStringLiteral("it is not JSON (%1 at byte %2).").arg(pe.errorString()).arg(pe.offset));
    if (!doc.isObject())
        fail(QStringLiteral("it is not a JSON object."));
    const QJsonObject root = doc.object();
    // A missing or non-number format reads as -1 and is refused.
    if (root.value(QStringLiteral("format")).toInt(-1) != 1)
        fail(QStringLiteral("its \"format\" is not 1."));
    const auto text = [&](const QJsonObject &o, const QString &key, const QString &where) {
        const QJsonValue v = o.value(key);
        if (!v.isString())
            fail(QStringLiteral("%1 has no text \"%2\".").arg(where, key));
        return v.toString();
    };
    TBenchSpec spec;
    spec.Name = text(root, QStringLiteral("name"), QStringLiteral("the file"));
    const QJsonValue meters = root.value(QStringLiteral("meters"));
    const QJsonValue calcs = root.value(QStringLiteral("calcs"));
    // At least one meter is required; "calcs" may be left out and then gives no channels.
    if (!meters.isArray() || meters.toArray().isEmpty())
        fail(QStringLiteral("it has no list \"meters\"."));
    if (!calcs.isArray() && !calcs.isUndefined())
        fail(QStringLiteral("its \"calcs\" is not a list."));
    // Emptied so the file's list alone makes up the meters.
    spec.Meters.clear();
    const QJsonArray ml = meters.toArray();
    for (qsizetype i = 0; i < ml.size(); ++i) {
        const QString where = QStringLiteral("meter %1 of the list").arg(i + 1);
        if (!ml[i].isObject())
            fail(QStringLiteral("%1 is not an object.").arg(where));
        const QJsonObject o = ml[i].toObject();
        // A missing index reads as 0; the meter is parsed as a further one and CheckBench then
        // refuses the number.
        const int index = o.value(QStringLiteral("index")).toInt(0);
        const QString name = text(o, QStringLiteral("name"), where);
        const QString source = text(o, QStringLiteral("source"), where);
        QString error;
        std::optional<TBenchMeter> m;
        if (index == 1) {
            if (!source.isEmpty())
                fail(QStringLiteral("meter 1 (\"%1\") has a source; it is the program's own meter.")
                         .arg(name));
            m = MeterOne(name.trimmed());
        } else {
            m = parseMeter(name, source, QStringLiteral("meter \"%1\"").arg(name), &error);
            if (!m)
                fail(error);
            m->Index = index;
        }
        spec.Meters.append(*m);
    }
    const QJsonArray cl = calcs.toArray();
    for (qsizetype i = 0; i < cl.size(); ++i) {
        const QString where = QStringLiteral("computed channel %1 of the list").arg(i + 1);
        if (!cl[i].isObject())
            fail(QStringLiteral("%1 is not an object.").arg(where));
        const QJsonObject o = cl[i].toObject();
        const TCalcDef d{text(o, QStringLiteral("name"), where), text(o, QStringLiteral("expression"), where),
                         text(o, QStringLiteral("unit"), where)};
        QString error;
        // Through the option's reader, so that the file allows what --calc allows.
        const std::optional<TCalcDef> parsed =
            parseCalc(d.Text(), QStringLiteral("computed channel \"%1\"").arg(d.Name), &error);
        if (!parsed)
            fail(error);
        spec.Calcs.append(*parsed);
    }
    // The whole definition is checked last, so per-item faults are reported first and then every
    // remaining fault at once.
    const QStringList faults = CheckBench(spec, QString());
    if (!faults.isEmpty())
        fail(faults.join(QChar(' ')));
    return spec;
}

} // namespace Zentrix
