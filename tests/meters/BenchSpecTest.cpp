#include "meters/BenchSpec.h"

#include "TestDir.h"
#include "base/AppError.h"
#include "meters/Computed.h"
#include "settings/Global.h"
#include "settings/IniFile.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Everything a spec holds, in one text, to compare two specs.
QString Describe(const TBenchSpec &s)
{
    QStringList parts{s.Name};
    for (const TBenchMeter &m : s.Meters)
        parts << QStringLiteral("%1:%2:%3:%4:%5:%6:%7")
                     .arg(m.Index)
                     .arg(m.Name)
                     .arg(m.Kind == MeterKind::Serial ? "serial" : "sigrok")
                     .arg(m.Port)
                     .arg(m.Type)
                     .arg(m.Driver, m.Conn);
    for (const TCalcDef &c : s.Calcs)
        parts << c.Name + '|' + c.Expression + '|' + c.Unit;
    return parts.join(QStringLiteral(" / "));
}

TBenchMeter Meter(int index, const QString &option)
{
    QString error;
    std::optional<TBenchMeter> m = ParseMeterOption(option, &error);
    EXPECT_TRUE(m) << error.toStdString();
    if (!m)
        return {};
    m->Index = index;
    return *m;
}

TCalcDef Calc(const QString &option)
{
    QString error;
    const std::optional<TCalcDef> d = ParseCalcOption(option, &error);
    EXPECT_TRUE(d) << error.toStdString();
    return d.value_or(TCalcDef{});
}

} // namespace

TEST(BenchSpec, MeterOptionsAndTheirSourceText)
{
    const struct
    {
        const char *option;
        MeterKind kind;
        const char *port;
        int type;
        const char *driver, *conn, *source;
    } cases[] = {
        {"iin=COM3", MeterKind::Serial, "COM3", 1, "", "", "COM3"},
        {"iin = com6", MeterKind::Serial, "COM6", 1, "", "", "COM6"},
        {"x=/dev/ttyUSB1,type=2", MeterKind::Serial, "/dev/ttyUSB1", 2, "", "", "/dev/ttyUSB1,type=2"},
        {"x=COM1, type=1", MeterKind::Serial, "COM1", 1, "", "", "COM1"},
        {"t=sigrok:demo", MeterKind::Sigrok, "", 1, "demo", "", "sigrok:demo"},
        {"f=sigrok:fluke-dmm:/dev/ttyUSB0", MeterKind::Sigrok, "", 1, "fluke-dmm", "/dev/ttyUSB0",
         "sigrok:fluke-dmm:/dev/ttyUSB0"},
        {"_u2=sigrok:uni-t-ut61e:1a86.e008", MeterKind::Sigrok, "", 1, "uni-t-ut61e", "1a86.e008",
         "sigrok:uni-t-ut61e:1a86.e008"},
    };
    for (const auto &c : cases) {
        QString error;
        std::optional<TBenchMeter> m = ParseMeterOption(QString::fromUtf8(c.option), &error);
        ASSERT_TRUE(m) << c.option << ": " << error.toStdString();
        EXPECT_EQ(m->Kind, c.kind) << c.option;
        EXPECT_EQ(m->Port, QString::fromUtf8(c.port)) << c.option;
        EXPECT_EQ(m->Type, c.type) << c.option;
        EXPECT_EQ(m->Driver, QString::fromUtf8(c.driver)) << c.option;
        EXPECT_EQ(m->Conn, QString::fromUtf8(c.conn)) << c.option;
        m->Index = 2;
        EXPECT_EQ(m->SourceText(), QString::fromUtf8(c.source)) << c.option;
        // What SourceText writes reads back the same.
        const std::optional<TBenchMeter> again = ParseMeterOption(m->Name + '=' + m->SourceText(), &error);
        ASSERT_TRUE(again) << c.option;
        EXPECT_EQ(again->SourceText(), m->SourceText());
    }
}

TEST(BenchSpec, BadMeterOptionsAreRefusedWithTheReason)
{
    const struct
    {
        const char *option, *reason;
    } cases[] = {
        {"iin", "write NAME=SOURCE"},
        {"=COM3", "the name is missing"},
        {"9in=COM3", "\"9in\" is not a valid name"},
        {"a-b=COM3", "\"a-b\" is not a valid name"},
        {"abcdefghijklmnopq=COM3", "16 characters at most"},
        {"i=", "the source is missing"},
        {"i=COM7", "COM7 is not a port"},
        {"i=COM0", "COM0 is not a port"},
        {"i=ttyUSB0", "\"ttyUSB0\" is not a source"},
        {"i=/", "\"/\" is not a source"},
        {"i=COM3,type=0", "\"type=0\" is not a meter type"},
        {"i=COM3,type=x", "\"type=x\" is not a meter type"},
        {"i=COM3,baud=9600", "\"baud=9600\" is not an option of a serial meter"},
        {"i=sigrok:", "the libsigrok driver is missing"},
        {"i=sigrok:demo:", "the connection after \"sigrok:demo:\" is empty"},
        {"i=sigrok:Demo!", "\"Demo!\" is not a libsigrok driver name"},
        {"i=sigrok:demo,type=2", "\"demo,type=2\" is not a libsigrok driver name"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_FALSE(ParseMeterOption(QString::fromUtf8(c.option), &error)) << c.option;
        EXPECT_TRUE(error.startsWith(QStringLiteral("--meter \"%1\": ").arg(QString::fromUtf8(c.option))))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.option << ": " << error.toStdString();
    }
}

TEST(BenchSpec, CalcOptions)
{
    const struct
    {
        const char *option, *name, *expression, *unit, *text;
    } good[] = {
        {"P=vin.main*iin.main[W]", "P", "vin.main*iin.main", "W", "P=vin.main*iin.main[W]"},
        {"E=integral(P)/3600[Wh]", "E", "integral(P)/3600", "Wh", "E=integral(P)/3600[Wh]"},
        {" R = vin.main / iin.main ", "R", "vin.main / iin.main", "", "R=vin.main / iin.main"},
        {"d=a.main==b.main [ ]", "d", "a.main==b.main", "", "d=a.main==b.main"},
    };
    for (const auto &c : good) {
        const TCalcDef d = Calc(QString::fromUtf8(c.option));
        EXPECT_EQ(d.Name, QString::fromUtf8(c.name));
        EXPECT_EQ(d.Expression, QString::fromUtf8(c.expression));
        EXPECT_EQ(d.Unit, QString::fromUtf8(c.unit));
        EXPECT_EQ(d.Text(), QString::fromUtf8(c.text));
    }
    const struct
    {
        const char *option, *reason;
    } bad[] = {
        {"P", "write NAME=EXPRESSION"},
        {"1P=3", "\"1P\" is not a valid name"},
        {"=3", "the name is missing"},
        {"sin=3", "\"sin\" is the name of a function"},
        {"mean=3", "\"mean\" is the name of a function"},
        {"P=[W]", "the expression is missing"},
        {"P=a.main]", "without its \"[\""},
        {"P=a.main[1]+2[W]", "brackets [ ] may only close the expression"},
    };
    for (const auto &c : bad) {
        QString error;
        EXPECT_FALSE(ParseCalcOption(QString::fromUtf8(c.option), &error)) << c.option;
        EXPECT_TRUE(error.startsWith(QStringLiteral("--calc \"%1\": ").arg(QString::fromUtf8(c.option))))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.reason))) << c.option << ": " << error.toStdString();
    }
}

TEST(BenchSpec, ABenchIsMoreThanOneMeterOrAComputedChannel)
{
    TBenchSpec spec;
    EXPECT_FALSE(spec.IsBench());
    ASSERT_EQ(spec.Meters.size(), 1);
    EXPECT_EQ(spec.Meters[0].Name, QStringLiteral("m1"));
    EXPECT_EQ(spec.Meters[0].Index, 1);
    EXPECT_EQ(spec.Meters[0].SourceText(), QString());
    spec.Calcs << Calc(QStringLiteral("x=m1.main*2"));
    EXPECT_TRUE(spec.IsBench());
    spec.Calcs.clear();
    spec.Meters << Meter(2, QStringLiteral("b=COM2"));
    EXPECT_TRUE(spec.IsBench());
    ASSERT_TRUE(spec.Meter(QStringLiteral("b")));
    EXPECT_EQ(spec.Meter(QStringLiteral("b"))->Port, QStringLiteral("COM2"));
    EXPECT_FALSE(spec.Meter(QStringLiteral("B")));
}

class BenchFiles : public ::testing::Test
{
protected:
    TestProgramDir dir;
};

TEST_F(BenchFiles, CheckBenchFindsEveryFaultOfAWholeBench)
{
    const auto bench = [](const QStringList &meters, const QStringList &calcs = {}) {
        TBenchSpec s;
        s.Meters[0].Name = QStringLiteral("vin");
        int k = 2;
        for (const QString &m : meters)
            s.Meters << Meter(k++, m);
        for (const QString &c : calcs)
            s.Calcs << Calc(c);
        return s;
    };
    dir.writeIni("[PORTS]\nCOM5=/dev/ttyUSB7\n");
    const struct
    {
        TBenchSpec spec;
        const char *meter1Port;
        QStringList faults;
    } cases[] = {
        {bench({"iin=COM3", "t=sigrok:demo", "x=/dev/ttyUSB1,type=2"}, {"P=vin.main*iin.main[W]"}),
         "COM1",
         {}},
        {bench({"a=COM2", "b=COM3", "c=COM4", "d=COM5", "e=COM6", "f=/dev/ttyACM0", "g=/dev/ttyACM1"}),
         "COM1",
         {}},
        {bench({"a=COM2", "b=COM3", "c=COM4", "d=COM5", "e=COM6", "f=/dev/ttyACM0", "g=/dev/ttyACM1",
                "h=sigrok:demo"}),
         "COM1",
         {"Meter \"h\" would be a ninth meter: a bench has 8 meters at most.",
          "Meter \"h\" has the number 9: meters are numbered 1 to 8, each once, in order."}},
        {bench({"iin=COM3", "t=COM3"}), "COM1", {"Meters \"iin\" and \"t\" are both on port COM3."}},
        {bench({"iin=COM1"}), "COM1", {"Meters \"vin\" and \"iin\" are both on port COM1."}},
        {bench({"iin=COM1"}), "", {}}, // meter 1 on libsigrok
        {bench({"iin=/dev/ttyS0"}), "COM1", {"Meters \"vin\" and \"iin\" are both on port /dev/ttyS0."}},
        {bench({"iin=COM5"}), "/dev/ttyUSB7", {"Meters \"vin\" and \"iin\" are both on port COM5."}},
        {bench({"a=sigrok:demo", "b=sigrok:demo"}), "", {"Meters \"a\" and \"b\" both use sigrok:demo."}},
        {bench({"a=sigrok:demo:x", "b=sigrok:demo:y"}), "", {}},
        {bench({"Vin=COM2"}), "", {"The name \"Vin\" is used twice (\"vin\" is there already)."}},
        {bench({"iin=COM2"}, {"iin=vin.main"}),
         "",
         {"The name \"iin\" is used twice (\"iin\" is there already)."}},
        {bench({}, {"P=1", "p=2"}), "", {"The name \"p\" is used twice (\"P\" is there already)."}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckBench(c.spec, QString::fromUtf8(c.meter1Port)), c.faults)
            << Describe(c.spec).toStdString();

    TBenchSpec unnamed;
    unnamed.Name = QStringLiteral("a/b");
    EXPECT_EQ(CheckBench(unnamed, QString()).size(), 1);
}

TEST_F(BenchFiles, TheBenchSectionReadsWhatItWrites)
{
    dir.writeIni(
        "[BENCH]\nNAME=psu\nMETER1=vin\nMETER2=iin,COM3\nMETER3=t,sigrok:demo\n"
        "METER4=x,/dev/ttyUSB1,type=2\nCALC1=P=vin.main*iin.main[W]\nCALC2=E=integral(P)/3600[Wh]\n");
    QStringList warnings;
    const TBenchSpec spec = ReadBenchSection(&warnings);
    EXPECT_EQ(warnings, QStringList());
    EXPECT_EQ(Describe(spec),
              QStringLiteral("psu / 1:vin:serial::1:: / 2:iin:serial:COM3:1:: / 3:t:sigrok::1:demo: / "
                             "4:x:serial:/dev/ttyUSB1:2:: / P|vin.main*iin.main|W / E|integral(P)/3600|Wh"));

    // Written into an empty file and read again: the same bench.
    QFile::remove(SettingsFileName());
    WriteBenchSection(spec);
    EXPECT_EQ(Describe(ReadBenchSection(&warnings)), Describe(spec));
    EXPECT_EQ(warnings, QStringList());

    // A smaller bench written over it leaves nothing of the larger one.
    TBenchSpec small;
    small.Meters << Meter(3, QStringLiteral("only=sigrok:demo"));
    WriteBenchSection(small);
    EXPECT_EQ(Describe(ReadBenchSection(&warnings)), Describe(small));
    EXPECT_EQ(warnings, QStringList());
}

TEST_F(BenchFiles, TheBenchSectionLeavesOutBadMetersAndKeepsCalcsThatDoNotCompile)
{
    dir.writeIni(
        "[BENCH]\nNAME=a b\nMETER1=1st\nMETER2=iin,COM9\nMETER3=t,sigrok:demo\nMETER4=u,sigrok:demo\n"
        "METER5=t,COM4\nMETER6=w\nMETER9=z,COM2\n"
        "CALC1=P=m1.main*2[W]\nCALC2=Q=P+nope.main\nCALC3=bad name=1\nCALC4=P=3\nCALC5=R=Q+1\n");
    QStringList warnings;
    const TBenchSpec spec = ReadBenchSection(&warnings);
    EXPECT_EQ(Describe(spec),
              QStringLiteral("bench / 1:m1:serial::1:: / 3:t:sigrok::1:demo: / P|m1.main*2|W / "
                             "Q|P+nope.main| / R|Q+1|"));
    const QStringList want = {
        "Settings BENCH, NAME: \"a b\" is not a bench name: use letters, digits, \"_\", \".\" and \"-\", 32 "
        "characters "
        "at most; the bench is called \"bench\".",
        "Settings BENCH, METER1: \"1st\" is not a valid name: use a letter or \"_\" first, then letters, "
        "digits or "
        "\"_\", 16 characters at most; meter 1 is called \"m1\".",
        "Settings BENCH, METER2 \"iin,COM9\": COM9 is not a port: use COM1 to COM6 or a device path "
        "beginning with "
        "\"/\". It is left out.",
        "Settings BENCH, METER4 \"u,sigrok:demo\": Meters \"t\" and \"u\" both use sigrok:demo. It is left "
        "out.",
        "Settings BENCH, METER5 \"t,COM4\": The name \"t\" is used twice (\"t\" is there already). It is "
        "left out.",
        "Settings BENCH, METER6 \"w\": the source is missing. It is left out.",
        "Settings BENCH, CALC2 \"Q=P+nope.main\": At character 3: Unknown channel \"nope.main\". The channel "
        "starts "
        "off.",
        "Settings BENCH, CALC3 \"bad name=1\": \"bad name\" is not a valid name: use a letter or \"_\" "
        "first, then "
        "letters, digits or \"_\", 16 characters at most. It is left out.",
        "Settings BENCH, CALC4 \"P=3\": The name \"P\" is used twice (\"P\" is there already). It is left "
        "out.",
        "Settings BENCH, METER9: a bench has 8 meters at most; it is left out.",
    };
    EXPECT_EQ(warnings, want);
    TComputedSet set(spec);
    EXPECT_TRUE(set.Ok(0));
    EXPECT_FALSE(set.Ok(1));
    EXPECT_TRUE(set.Ok(2));
}

TEST_F(BenchFiles, TheBenchFileReadsWhatItWrites)
{
    TBenchSpec spec;
    spec.Name = QStringLiteral("psu-2");
    spec.Meters[0].Name = QStringLiteral("vin");
    spec.Meters << Meter(2, QStringLiteral("iin=COM3"))
                << Meter(4, QStringLiteral("t=sigrok:fluke-dmm:/dev/ttyUSB0"))
                << Meter(8, QStringLiteral("x=/dev/ttyUSB1,type=2"));
    spec.Calcs << Calc(QStringLiteral("P=vin.main*iin.main[W]"))
               << Calc(QStringLiteral("E=integral(P)/3600[Wh]")) << Calc(QStringLiteral("Q=not compiled +"));
    const QByteArray json = BenchJson(spec);
    EXPECT_TRUE(json.contains("\n    \"format\": 1")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"source\": \"sigrok:fluke-dmm:/dev/ttyUSB0\"")) << json.toStdString();
    EXPECT_EQ(Describe(ParseBenchJson(json)), Describe(spec));
}

TEST_F(BenchFiles, ABadBenchFileIsRefusedWithAPlainMessage)
{
    const auto file = [](const char *meters, const char *calcs = "[]",
                         const char *head = "\"format\": 1, \"name\": \"b\"") {
        return QByteArray("{") + head + ", \"meters\": " + meters + ", \"calcs\": " + calcs + "}";
    };
    const char *m1 = R"({"index": 1, "name": "vin", "source": ""})";
    const struct
    {
        QByteArray json;
        const char *reason;
    } cases[] = {
        {"", "it is not JSON"},
        {"{\"format\": 1,", "it is not JSON"},
        {"[1, 2]", "it is not a JSON object"},
        {file("[]", "[]", "\"format\": 2, \"name\": \"b\""), "its \"format\" is not 1"},
        {file("[]", "[]", "\"name\": \"b\""), "its \"format\" is not 1"},
        {file("[]", "[]", "\"format\": 1"), "the file has no text \"name\""},
        {file("[]"), "it has no list \"meters\""},
        {file("{}"), "it has no list \"meters\""},
        {file((QByteArray("[") + m1 + "]").constData(), "{}"), "its \"calcs\" is not a list"},
        {file("[3]"), "meter 1 of the list is not an object"},
        {file(R"([{"index": 1, "name": "vin", "source": "COM1"}])"), "meter 1 (\"vin\") has a source"},
        {file(R"([{"index": 1, "source": ""}])"), "meter 1 of the list has no text \"name\""},
        {file(R"([{"index": 2, "name": "a", "source": "COM2"}])"), "The bench has no meter 1."},
        {file((QByteArray("[") + m1 + R"(, {"index": 2, "name": "a", "source": "COM9"}])").constData()),
         "meter \"a\": COM9 is not a port"},
        {file((QByteArray("[") + m1 + R"(, {"index": 2, "name": "vin", "source": "COM2"}])").constData()),
         "The name \"vin\" is used twice"},
        {file((QByteArray("[") + m1 + R"(, {"index": 3, "name": "a", "source": "COM2"}, )" +
               R"({"index": 2, "name": "b", "source": "COM3"}])")
                  .constData()),
         "Meter \"b\" has the number 2"},
        {file((QByteArray("[") + m1 + R"(, {"index": 2, "name": "a", "source": "COM2"}, )" +
               R"({"index": 3, "name": "b", "source": "COM2"}])")
                  .constData()),
         "Meters \"a\" and \"b\" are both on port COM2."},
        {file((QByteArray("[") + m1 + "]").constData(), R"([{"name": "P", "expression": "1"}])"),
         "computed channel 1 of the list has no text \"unit\""},
        {file((QByteArray("[") + m1 + "]").constData(),
              R"([{"name": "sin", "expression": "1", "unit": ""}])"),
         "computed channel \"sin\": \"sin\" is the name of a function"},
    };
    for (const auto &c : cases) {
        try {
            ParseBenchJson(c.json);
            ADD_FAILURE() << "read: " << c.json.toStdString();
        } catch (const AppError &e) {
            EXPECT_TRUE(e.text().startsWith(QStringLiteral("The bench file cannot be read: ")))
                << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(QString::fromUtf8(c.reason))) << c.json.toStdString() << "\n"
                                                                        << e.text().toStdString();
        }
    }
    // Eight meters are allowed, a ninth is not.
    QByteArray meters = QByteArray("[") + m1;
    for (int k = 2; k <= 9; ++k)
        meters += QStringLiteral(", {\"index\": %1, \"name\": \"m%1\", \"source\": \"sigrok:demo:%1\"}")
                      .arg(k)
                      .toUtf8();
    EXPECT_THROW(ParseBenchJson(file((meters + "]").constData())), AppError);
    const qsizetype last = meters.lastIndexOf(", {");
    EXPECT_EQ(ParseBenchJson(file((meters.left(last) + "]").constData())).Meters.size(), 8);
}
