/*
 * Tests the store that reads and writes the program's INI file: defaults, number and text parsing,
 * key order on write, the model table, window places, and the MQTT, LINK, METER, PORTS and ALARMS
 * sections. Each test runs in its own temporary directory set as AppPath, with globals reset
 * before and after so no value carries between tests. writeIni replaces the whole settings file
 * and readIni returns its bytes, both through SettingsFileName(). A test states the file's full
 * content, calls one Read or Write function, then checks the globals or the written text.
 */
#include "base/AppError.h"
#include "settings/Global.h"
#include "settings/IniFile.h"
#include "settings/Sections.h"

#include <QDir>
#include <climits>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "QtPrint.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

class SettingsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetGlobals();
        ASSERT_TRUE(dir.isValid());
        // The trailing slash matters: the settings file name is appended straight onto AppPath, as
        // the "blocker/ZENTRIX.INI" message later shows.
        AppPath = dir.path() + '/';
    }
    void TearDown() override { ResetGlobals(); }

    // Truncates and rewrites the file. A failed ASSERT here returns only from this helper, not
    // from the test.
    void writeIni(const QByteArray &text)
    {
        QFile f(SettingsFileName());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Uses EXPECT because ASSERT cannot return a value. A missing file yields an empty array.
    QByteArray readIni()
    {
        QFile f(SettingsFileName());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    QTemporaryDir dir;
};

TEST_F(SettingsStore, DefaultsWithoutAFile)
{
    // The globals are dirtied first, so the test shows that a read with no file puts back every
    // default rather than leaving earlier values.
    Settings.MODEL = 7;
    Settings.VALUE = "x";
    Settings.DEBUG = true;
    ReadWriteSettings(true);
    ReadWriteModels(true);
    GraphCount = 1;
    ReadWriteGraphPlace(true);

    const TSettings &s = Settings;
    EXPECT_EQ(s.PROJECT, "Zentrix Ver 2.0");
    EXPECT_EQ(s.MODEL, 1);
    EXPECT_EQ(s.TYPE, 1);
    EXPECT_EQ(s.PORT, 1);
    EXPECT_EQ(s.GOFFSET, 0);
    EXPECT_EQ(s.GMAX, 100);
    EXPECT_EQ(s.COUNT, 100);
    EXPECT_EQ(s.INTERVAL, 2);
    EXPECT_EQ(s.CHANNEL, 0);
    EXPECT_EQ(s.MAINCHANNEL, 0);
    EXPECT_EQ(s.TRIGGER, 0);
    EXPECT_EQ(s.DELAY, 1);
    EXPECT_EQ(s.VALUE, "0.0000");
    EXPECT_EQ(s.CAPTURE, 0);
    EXPECT_EQ(s.HIGH, "0.0000");
    EXPECT_EQ(s.LOW, "0.0000");
    EXPECT_FALSE(s.ACQUIRE || s.DATA || s.GAUGE || s.DEBUG || s.COUNTREP);
    for (int i = 0; i < kModelCount; ++i) {
        EXPECT_EQ(ModelTable[i].Number, i + 1);
        EXPECT_EQ(ModelTable[i].Type, 0);
        EXPECT_TRUE(ModelTable[i].Name.isEmpty());
    }
    EXPECT_EQ(GraphRect, QRect(0, 0, 540, 400));
    // Reading never creates the file.
    EXPECT_FALSE(QFile::exists(SettingsFileName()));
}

TEST_F(SettingsStore, StoreWritesTheKeysInOrderWithTheProjectConstant)
{
    // The file already holds COUNTREP first and a foreign PROJECT. The expected text shows PROJECT
    // written as the program's constant, whatever Settings.PROJECT holds.
    writeIni("[ZENTRIX]\nCOUNTREP=1\nPROJECT=Something else\n[FORM]\nGRAPH1=1,2,3,4\n");
    Settings.PROJECT = "not this";
    Settings.COUNTREP = true;
    Settings.GAUGE = true;
    // "2,5" is written exactly as held, with no conversion to a number.
    Settings.VALUE = "2,5";
    Settings.INTERVAL = 10;
    ReadWriteSettings(false);

    const QString text = QString::fromUtf8(readIni());
    // Present keys keep their place; new ones follow at the end of the section.
    const QString expected = "[ZENTRIX]\nCOUNTREP=1\nPROJECT=Zentrix Ver 2.0\nMODEL=1\nTYPE=1\nPORT=1\n"
                             "GOFFSET=0\nGMAX=100\nCOUNT=100\nINTERVAL=10\nCHANNEL=0\nMAINCHANNEL=0\n"
                             "TRIGGER=0\nDELAY=1\nVALUE=2,5\nCAPTURE=0\nHIGH=0.0000\nLOW=0.0000\n"
                             "ACQUIRE=0\nDATA=0\nGAUGE=1\nDEBUG=0\n";
    EXPECT_TRUE(text.startsWith(expected)) << text.toStdString();
    EXPECT_TRUE(text.contains("[FORM]\nGRAPH1=1,2,3,4")) << text.toStdString();
}

// With no file, a store writes all 21 keys in table order. Reading back into a cleared struct then
// restores MODEL, overriding the 5 set just before.
TEST_F(SettingsStore, NewFileHoldsTheTwentyOneKeysInTableOrder)
{
    ReadWriteSettings(false);
    QStringList keys;
    for (const QString &line : QString::fromUtf8(readIni()).split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith('['))
            keys << line.section('=', 0, 0);
    EXPECT_EQ(keys.join(' '), "PROJECT MODEL TYPE PORT GOFFSET GMAX COUNT INTERVAL CHANNEL MAINCHANNEL "
                              "TRIGGER DELAY VALUE CAPTURE HIGH LOW ACQUIRE DATA GAUGE DEBUG COUNTREP");
    TSettings before = Settings;
    Settings = TSettings{};
    Settings.MODEL = 5;
    ReadWriteSettings(true);
    EXPECT_EQ(Settings.MODEL, before.MODEL);
}

TEST_F(SettingsStore, IntegerAndBooleanReadingRules)
{
    // Section and key names match in any case. Integers may be decimal or hex with 0x, 0X or $,
    // and blanks around the value are dropped. Any failure leaves the default: "ten", "1.5", or
    // 99999999999, which is past 32 bits.
    writeIni("[zentrix]\ninterval=0x0A\nCOUNT=$1F\nDELAY=ten\nPORT=0X2\nGMAX=-5\nGOFFSET=99999999999\n"
             "TRIGGER=  2 \nCAPTURE=1.5\nDEBUG=5\nACQUIRE=0\nGAUGE=-1\nDATA=yes\nCOUNTREP=$0\n");
    ReadWriteSettings(true);
    EXPECT_EQ(Settings.INTERVAL, 10);
    EXPECT_EQ(Settings.COUNT, 31);
    EXPECT_EQ(Settings.DELAY, 1);      // a word: default
    EXPECT_EQ(Settings.PORT, 2);
    EXPECT_EQ(Settings.GMAX, -5);
    EXPECT_EQ(Settings.GOFFSET, 0);    // out of 32-bit range: default
    EXPECT_EQ(Settings.TRIGGER, 2);
    EXPECT_EQ(Settings.CAPTURE, 0);    // not an integer: default
    // A boolean is true for any non-zero integer (5, -1) and false for 0 or $0. "yes" is not an
    // integer, so DATA keeps its default, false.
    EXPECT_TRUE(Settings.DEBUG);
    EXPECT_FALSE(Settings.ACQUIRE);
    EXPECT_TRUE(Settings.GAUGE);
    EXPECT_FALSE(Settings.DATA);
    EXPECT_FALSE(Settings.COUNTREP);

    int v = 0;
    // Hex is taken as 32 bits and wraps, so $FFFFFFFF is -1. Nine hex digits, a bare prefix or
    // trailing letters are refused.
    EXPECT_TRUE(ParseIniInteger("$FFFFFFFF", v));
    EXPECT_EQ(v, -1);
    EXPECT_FALSE(ParseIniInteger("$", v));
    EXPECT_FALSE(ParseIniInteger("0x", v));
    EXPECT_FALSE(ParseIniInteger("$123456789", v));
    EXPECT_FALSE(ParseIniInteger("12a", v));
}

TEST_F(SettingsStore, TextValuesAreCutTo255)
{
    // A 300-character value is cut to 255. HIGH keeps its surrounding quotes, as the next check
    // shows.
    writeIni("[ZENTRIX]\nVALUE=" + QByteArray(300, '7') + "\nHIGH=\"1.5\"\n");
    ReadWriteSettings(true);
    EXPECT_EQ(Settings.VALUE, QString(255, '7'));
    // Quotes are part of the value as written.
    EXPECT_EQ(Settings.HIGH, "\"1.5\"");
}

TEST_F(SettingsStore, ModelNames)
{
    // The first character of NAMEn is a digit giving the type, and the rest is the name, cut to
    // 127 characters. NAME2 is blank, so type 0 and no name. NAME3="1" gives type 1 with no name.
    // NAME6 has no leading digit, so type 0 and the whole text as the name. NAME4, 8 and 9 are
    // absent and keep the defaults.
    writeIni("[MODEL]\nNAME1=2Bench 4000\nNAME2=\nNAME3=1\nNAME5=" + QByteArray("3") + QByteArray(199, 'x')
             + "\nNAME6=Meter without digit\nNAME7=9" + QByteArray(5, 'y') + "\n");
    ReadWriteModels(true);
    struct Expect
    {
        int type;
        QString name;
    };
    const Expect e[kModelCount] = {
        {2, "Bench 4000"}, {0, ""}, {1, ""}, {0, ""}, {3, QString(127, 'x')},
        {0, "Meter without digit"}, {9, "yyyyy"}, {0, ""}, {0, ""},
    };
    for (int i = 0; i < kModelCount; ++i) {
        EXPECT_EQ(ModelTable[i].Number, i + 1) << i;
        EXPECT_EQ(ModelTable[i].Type, e[i].type) << i;
        EXPECT_EQ(ModelTable[i].Name, e[i].name) << i;
    }
    EXPECT_EQ(ModelName(1), "Bench 4000");
    // Only model numbers 1 to kModelCount have an entry. ModelName of a number without one is
    // empty.
    for (int outside : {0, -1, 10, 1000})
        EXPECT_EQ(ModelEntry(outside), nullptr) << outside;
    EXPECT_EQ(ModelName(0), "");
}

TEST_F(SettingsStore, GraphPlaces)
{
    // The key read is GRAPHn for the current GraphCount. A fifth value (GRAPH1) or a trailing
    // empty field (GRAPH7) is ignored, and blanks and '-' are accepted. Too few values, letters, a
    // '+' sign, an empty field or a missing key all give the 540×400 default.
    writeIni("[FORM]\nGRAPH1=10,20,300,200,99\nGRAPH2=1,2,3\nGRAPH3=a,b,c,d\nGRAPH4=5,6,7,8\n"
             "GRAPH6=+5,6,7,8\nGRAPH7= 5 , -6 ,7,8,\nGRAPH8=5,6,,8\n");
    const std::pair<int, QRect> cases[] = {
        {1, QRect(10, 20, 300, 200)}, {2, QRect(0, 0, 540, 400)}, {3, QRect(0, 0, 540, 400)},
        {4, QRect(5, 6, 7, 8)},       {5, QRect(0, 0, 540, 400)}, {6, QRect(0, 0, 540, 400)},
        {7, QRect(5, -6, 7, 8)},      {8, QRect(0, 0, 540, 400)},
    };
    for (const auto &[count, rect] : cases) {
        GraphCount = count;
        ReadWriteGraphPlace(true);
        EXPECT_EQ(GraphRect, rect) << count;
    }
}

TEST_F(SettingsStore, ClosingTheFirstOfTwoGraphsWritesUnderGraph2)
{
    // Two windows open; the first one closes under the current count, then the count drops.
    GraphCount = 2;
    // The write goes under the count at the moment of the call, GRAPH2, before the count drops.
    // Raising the count back to 2 reads that same key.
    ReadWriteGraphPlace(false, 11, 22, 333, 244);
    GraphCount -= 1;
    EXPECT_EQ(GraphCount, 1);
    GraphCount += 1;
    ReadWriteGraphPlace(true);
    EXPECT_EQ(GraphRect, QRect(11, 22, 333, 244));
    EXPECT_TRUE(readIni().contains("[FORM]\nGRAPH2=11,22,333,244"));
}

TEST_F(SettingsStore, UnwritableFileStopsTheStoreWithItsName)
{
    // Root ignores permissions, so make the parent of the settings file a plain file.
    QFile blocker(dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file stands where a directory should be, so the write fails even when run as root.
    // The AppError names the full path of the settings file.
    AppPath = dir.path() + "/blocker/";
    try {
        ReadWriteSettings(false);
        FAIL() << "the store did not fail";
    } catch (const AppError &e) {
        EXPECT_EQ(e.text(), "Unable to write to " + dir.path() + "/blocker/ZENTRIX.INI");
    }
    EXPECT_THROW(ReadWriteGraphPlace(false, 1, 2, 3, 4), AppError);
    // Reading from there gives the defaults.
    Settings.PORT = 4;
    ReadWriteSettings(true);
    EXPECT_EQ(Settings.PORT, 1);
}

TEST_F(SettingsStore, GarbageAndHugeFilesReadWithoutHarm)
{
    QByteArray garbage;
    // 64 KiB of arithmetic byte noise with no line structure. Reading it must leave INTERVAL at
    // its default of 2.
    for (int i = 0; i < 65536; ++i)
        garbage.append(static_cast<char>((i * 7919 + 13) % 256));
    writeIni(garbage);
    ReadWriteSettings(true);
    ReadWriteModels(true);
    EXPECT_EQ(Settings.INTERVAL, 2);

    // 10 MiB values are cut to 255 and 127 characters. The PORT key that follows the huge line is
    // still found.
    writeIni("[ZENTRIX]\nVALUE=" + QByteArray(10 * 1024 * 1024, '1') + "\nPORT=3\n[MODEL]\nNAME1=1"
             + QByteArray(10 * 1024 * 1024, 'm') + "\n");
    ReadWriteSettings(true);
    ReadWriteModels(true);
    EXPECT_EQ(Settings.VALUE, QString(255, '1'));
    EXPECT_EQ(Settings.PORT, 3);
    EXPECT_EQ(ModelTable[0].Name, QString(127, 'm'));
    // And a store over it still works.
    Settings.PORT = 5;
    ReadWriteSettings(false);
    Settings.PORT = 1;
    ReadWriteSettings(true);
    EXPECT_EQ(Settings.PORT, 5);
}

TEST_F(SettingsStore, PortDevices)
{
    // Without a mapping, port n is /dev/ttySn-1. A [PORTS] entry COMn, in any case and trimmed,
    // replaces it; a blank COM4 falls back.
    EXPECT_EQ(PortDevice(1), "/dev/ttyS0");
    EXPECT_EQ(PortDevice(6), "/dev/ttyS5");
    writeIni("[ports]\ncom1=/dev/ttyUSB0\nCOM3=  /tmp/dmm  \nCOM4=\n");
    EXPECT_EQ(PortDevice(1), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevice(2), "/dev/ttyS1");
    EXPECT_EQ(PortDevice(3), "/tmp/dmm");
    EXPECT_EQ(PortDevice(4), "/dev/ttyS3");
}


// Numbers that would overflow land where the program can use them; the file itself keeps its text.
TEST_F(SettingsStore, NumbersThatWouldOverflowAreHeldTheFileKeepsItsText)
{
    const struct
    {
        const char *key;
        int TSettings::*field;
        const char *text;
        int expected;
    } cases[] = {
        {"INTERVAL", &TSettings::INTERVAL, "2147484", 3600}, // * 1000 would overflow
        {"INTERVAL", &TSettings::INTERVAL, "0", 1},
        {"INTERVAL", &TSettings::INTERVAL, "3600", 3600},
        {"INTERVAL", &TSettings::INTERVAL, "$7FFFFFFF", 3600},
        {"PORT", &TSettings::PORT, "-2147483648", 1}, // - 1 would overflow
        {"PORT", &TSettings::PORT, "0", 1},
        {"PORT", &TSettings::PORT, "9", 9},           // beyond the listed six, mapped in PORTS
        {"PORT", &TSettings::PORT, "2147483647", 255},
        {"GMAX", &TSettings::GMAX, "20000", 19999},
        {"GOFFSET", &TSettings::GOFFSET, "-2147483648", -19999},
    };
    for (const auto &c : cases) {
        const QByteArray text = QByteArray("[ZENTRIX]\n") + c.key + "=" + c.text + "\n";
        writeIni(text);
        ReadWriteSettings(true);
        EXPECT_EQ(Settings.*c.field, c.expected) << c.key << "=" << c.text;
        // Reading never rewrites the file: its bytes must equal what was written, even after
        // clamping.
        EXPECT_EQ(readIni(), text) << c.key;
    }
}

// The numbers behind the dialog's lists, and the counts, are kept as read, however far outside
// what the dialog offers, and a store writes them back as they were.
TEST_F(SettingsStore, ListPositionsAndCountsAreKeptAsReadAndStoredBack)
{
    const struct
    {
        const char *key;
        int TSettings::*field;
        const char *text;
        int expected;
    } cases[] = {
        {"TRIGGER", &TSettings::TRIGGER, "5", 5},
        {"TRIGGER", &TSettings::TRIGGER, "-1", -1},
        {"CAPTURE", &TSettings::CAPTURE, "-1", -1},
        {"CAPTURE", &TSettings::CAPTURE, "0xFFFFFFFE", -2},
        {"CAPTURE", &TSettings::CAPTURE, "4", 4},
        {"MAINCHANNEL", &TSettings::MAINCHANNEL, "4", 4},
        {"MAINCHANNEL", &TSettings::MAINCHANNEL, "-2147483648", INT_MIN},
        {"CHANNEL", &TSettings::CHANNEL, "4", 4},
        {"CHANNEL", &TSettings::CHANNEL, "-1", -1},
        {"MODEL", &TSettings::MODEL, "10", 10},
        {"MODEL", &TSettings::MODEL, "-1", -1},
        {"TYPE", &TSettings::TYPE, "300", 300},
        {"DELAY", &TSettings::DELAY, "1000", 1000},
        {"DELAY", &TSettings::DELAY, "-2147483648", INT_MIN},
        {"COUNT", &TSettings::COUNT, "-1", -1},
        {"COUNT", &TSettings::COUNT, "2147483647", INT_MAX},
    };
    for (const auto &c : cases) {
        writeIni(QByteArray("[ZENTRIX]\n") + c.key + "=" + c.text + "\n");
        ReadWriteSettings(true);
        EXPECT_EQ(Settings.*c.field, c.expected) << c.key << "=" << c.text;
        ReadWriteSettings(false);
        // The newlines around the key stop CHANNEL from matching inside MAINCHANNEL.
        const QByteArray line = QByteArray("\n") + c.key + "=" + QByteArray::number(c.expected) + "\n";
        EXPECT_TRUE(readIni().contains(line)) << c.key << "=" << c.text << "\n" << readIni().constData();
    }
}

TEST_F(SettingsStore, PortDeviceOfAnyNumber)
{
    // The n - 1 is done without int overflow: INT_MIN gives -2147483649 and 0 gives -1.
    EXPECT_EQ(PortDevice(INT_MIN), "/dev/ttyS-2147483649");
    EXPECT_EQ(PortDevice(0), "/dev/ttyS-1");
    EXPECT_EQ(PortDevice(INT_MAX), "/dev/ttyS2147483646");
}

// Only a regular file is read: a directory or a device in the file's place reads as no file.
TEST_F(SettingsStore, ASettingsFileThatIsNoFileReadsAsEmpty)
{
    // A file that is not a regular file must give the defaults in every reader: settings, models,
    // graph place and ports.
    const auto check = [&](const char *what) {
        Settings.INTERVAL = 77;
        ReadWriteSettings(true);
        ReadWriteModels(true);
        ReadWriteGraphPlace(true);
        EXPECT_EQ(Settings.INTERVAL, 2) << what;
        EXPECT_EQ(ModelTable[0].Type, 0) << what;
        EXPECT_EQ(GraphRect, QRect(0, 0, 540, 400)) << what;
        EXPECT_EQ(PortDevice(1), "/dev/ttyS0") << what;
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("ZENTRIX.INI"));
    check("a directory");
    ASSERT_TRUE(QDir(dir.path()).rmdir("ZENTRIX.INI"));
    // A link to /dev/zero stands in for a device in the file's place.
    ASSERT_TRUE(QFile::link("/dev/zero", SettingsFileName()));
    check("a device");
    // A link to a regular file is that file.
    QFile::remove(SettingsFileName());
    QFile real(dir.path() + "/real.ini");
    ASSERT_TRUE(real.open(QIODevice::WriteOnly));
    real.write("[ZENTRIX]\nINTERVAL=5\n");
    real.close();
    ASSERT_TRUE(QFile::link(real.fileName(), SettingsFileName()));
    ReadWriteSettings(true);
    EXPECT_EQ(Settings.INTERVAL, 5);
}

// Both the window's feed and the recorder's read the section through here: an unset key and a
// blank one must read alike (empty), or a blank TOPIC would send samples to "/meter/sample".
TEST_F(SettingsStore, MqttUrlAndTopicTrimmedAndBlankAsUnset)
{
    const struct
    {
        const char *ini, *url, *topic;
    } cases[] = {
        {"", "", ""},
        {"[MQTT]\r\n", "", ""},
        {"[MQTT]\r\nURL=mqtt://h\r\n", "mqtt://h", ""},
        {"[MQTT]\r\nURL=  mqtt://h:1884  \r\nTOPIC=  lab/bench 2  \r\n", "mqtt://h:1884", "lab/bench 2"},
        {"[MQTT]\r\nURL=\r\nTOPIC=   \r\n", "", ""},
        {"[mqtt]\r\nurl=mqtt://h\r\ntopic=t\r\n", "mqtt://h", "t"},
        {"[MQTT]\r\nTOPIC=t\r\n", "", "t"},
        {"[OTHER]\r\nURL=mqtt://h\r\n", "", ""},
    };
    for (const auto &c : cases) {
        writeIni(c.ini);
        const TMqttSection s = ReadMqttSection();
        EXPECT_EQ(s.Url, QString::fromLatin1(c.url)) << c.ini;
        EXPECT_EQ(s.Topic, QString::fromLatin1(c.topic)) << c.ini;
    }
}

TEST_F(SettingsStore, DataSheetPlaceOnlyFromFourIntegers)
{
    const struct
    {
        const char *value;
        bool found;
        QRect place;
    } cases[] = {
        {"10,20,300,400", true, {10, 20, 300, 400}},
        {" 10 , -20 ,300, 400 ", true, {10, -20, 300, 400}},
        {"10,20,300", false, {}},
        {"10,20,300,400,5", false, {}},
        {"10,20,300,400,", false, {}},
        {"+10,20,300,400", true, {10, 20, 300, 400}},
        {"10,20,x,400", false, {}},
        {"10,20,,400", false, {}},
        {"", false, {}},
    };
    for (const auto &c : cases) {
        writeIni(QByteArray("[FORM]\r\nDataSheet=") + c.value + "\r\n");
        const std::optional<QRect> p = ReadDataSheetPlace();
        ASSERT_EQ(p.has_value(), c.found) << c.value;
        if (c.found) {
            EXPECT_EQ(*p, c.place) << c.value;
        }
    }
    // What is written reads back, beside the graph's keys of the same section.
    writeIni("[FORM]\r\nGRAPH0=1,2,3,4\r\nGRAPH1=   \r\n");
    WriteDataSheetPlace({5, 6, 70, 80});
    EXPECT_EQ(ReadDataSheetPlace(), QRect(5, 6, 70, 80));
    // GRAPH0 has a value, GRAPH1 holds only blanks and GRAPH2 is absent, so only slot 0 counts as
    // stored.
    EXPECT_TRUE(GraphPlaceStored(0));
    EXPECT_FALSE(GraphPlaceStored(1));
    EXPECT_FALSE(GraphPlaceStored(2));
}

TEST_F(SettingsStore, JournalPortsAndMeter)
{
    // With no file, a journal is wanted, no driver is set and port 3 has no mapping.
    EXPECT_TRUE(ReadJournalWanted());
    EXPECT_TRUE(ReadMeterSection().Driver.isEmpty());
    EXPECT_TRUE(ReadMappedPort(3).isEmpty());
    EXPECT_EQ(PortDevice(3), "/dev/ttyS2");

    writeIni("[ZENTRIX]\r\nJOURNAL=0\r\n[PORTS]\r\nCOM3=  /dev/ttyUSB0 \r\nCOM4=  \r\n"
             "[METER]\r\nDRIVER= fluke-dmm \r\nCONN= COM3\r\nSERIALCOMM=9600/8n1 \r\n");
    EXPECT_FALSE(ReadJournalWanted());
    EXPECT_EQ(ReadMappedPort(3), "/dev/ttyUSB0");
    EXPECT_EQ(PortDevice(3), "/dev/ttyUSB0");
    // A blank COM4 mapping is treated as none, so the default device applies.
    EXPECT_EQ(PortDevice(4), "/dev/ttyS3"); // a blank mapping is none
    const TMeterSection m = ReadMeterSection();
    EXPECT_EQ(m.Driver, "fluke-dmm");
    EXPECT_EQ(m.Conn, "COM3");
    EXPECT_EQ(m.SerialComm, "9600/8n1");

    // Clearing the driver keeps the section's keys, empty.
    WriteMeterSection({});
    const TMeterSection cleared = ReadMeterSection();
    EXPECT_TRUE(cleared.Driver.isEmpty());
    EXPECT_TRUE(cleared.Conn.isEmpty());

    writeIni("[ZENTRIX]\r\nJOURNAL=yes\r\n");
    EXPECT_TRUE(ReadJournalWanted()); // not a number: the default
}

TEST_F(SettingsStore, LinkSectionValuesAndTheirDefaults)
{
    const struct
    {
        const char *section; // the text under [LINK]
        bool reconnect;
        int wait;
        bool silent;
    } cases[] = {
        {"", false, 0, false},
        {"RECONNECT=1\nRECONNECTWAIT=90\nWAITSILENT=1\n", true, 90, true},
        {"reconnect = 1 \nwaitsilent=0\n", true, 0, false},
        {"RECONNECTWAIT=0x10\n", false, 16, false},
        // Bad values: the default, each key on its own.
        {"RECONNECT=2\nRECONNECTWAIT=-5\nWAITSILENT=yes\n", false, 0, false},
        {"RECONNECT=-1\nRECONNECTWAIT=ten\nWAITSILENT=1\n", false, 0, true},
        {"RECONNECT=1\nRECONNECTWAIT=99999999999\n", true, 0, false},
        {"RECONNECT=\nRECONNECTWAIT=\nWAITSILENT=\n", false, 0, false},
    };
    for (const auto &c : cases) {
        writeIni(QByteArray("[ZENTRIX]\nPORT=2\n[LINK]\n") + c.section);
        const TLinkSection l = ReadLinkSection();
        EXPECT_EQ(l.Reconnect, c.reconnect) << c.section;
        EXPECT_EQ(l.ReconnectWait, c.wait) << c.section;
        EXPECT_EQ(l.WaitSilent, c.silent) << c.section;
    }
    // A missing file reads as the defaults too.
    QFile::remove(SettingsFileName());
    EXPECT_FALSE(ReadLinkSection().Reconnect);
}

TEST_F(SettingsStore, LinkSectionWrittenAndReadBackBesideTheOtherSections)
{
    writeIni("[ZENTRIX]\nPORT=2\n[LINK]\nRECONNECT=0\n[MODEL]\nNAME1=1Bench\n");
    // Only the [LINK] keys change; [ZENTRIX] and [MODEL] must keep their text. An empty
    // TLinkSection then writes the defaults back.
    WriteLinkSection({true, 30, true});
    const TLinkSection l = ReadLinkSection();
    EXPECT_TRUE(l.Reconnect);
    EXPECT_EQ(l.ReconnectWait, 30);
    EXPECT_TRUE(l.WaitSilent);
    const QByteArray ini = readIni();
    EXPECT_TRUE(ini.contains("[LINK]\nRECONNECT=1\nRECONNECTWAIT=30\nWAITSILENT=1\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("[ZENTRIX]\nPORT=2\n")) << ini.constData();
    EXPECT_TRUE(ini.contains("[MODEL]\nNAME1=1Bench\n")) << ini.constData();
    WriteLinkSection({});
    EXPECT_FALSE(ReadLinkSection().Reconnect);
    EXPECT_FALSE(ReadLinkSection().WaitSilent);
}

} // namespace

namespace {

// Flattens the rules to "Name=Rule" lines, so a whole list compares in one expectation.
QStringList alarmLines(const QList<TAlarmEntry> &rules)
{
    QStringList out;
    for (const TAlarmEntry &e : rules)
        out << e.Name + "=" + e.Rule;
    return out;
}

} // namespace

TEST_F(SettingsStore, AlarmRulesReadInKeyOrderSkippingBlanksAndKeysBeyondA99)
{
    EXPECT_TRUE(ReadAlarmsSection().isEmpty());
    // Only A1 to A99 count, in any case, and they are read in numeric order, not file order: A3
    // comes after A1. Blank rules are skipped, names come back in upper case, and rules are
    // trimmed. A100 and NOTE are ignored.
    writeIni("[ALARMS]\nA3=  silent 10s  \nA1=main above 5\nA2=\nA99=main overload\nA100=main below 1\n"
             "a7=sub1 below 2\nNOTE=not a rule\n");
    EXPECT_EQ(alarmLines(ReadAlarmsSection()),
              QStringList({"A1=main above 5", "A3=silent 10s", "A7=sub1 below 2", "A99=main overload"}));
}

// Written back, the rules are A1, A2, ... in the order given, whatever their names were; keys left
// over from a longer list go, whatever their case, and the rest of the file stays as it was.
TEST_F(SettingsStore, AlarmRulesWrittenAreNumberedAfreshAndLeaveNoStaleKeys)
{
    const QByteArray zentrix = "[ZENTRIX]\nPORT=2\nINTERVAL=5\n";
    const QByteArray model = "[MODEL]\nNAME1=1Bench\n";
    writeIni(zentrix + "[ALARMS]\nA1=main above 1\nA2=main above 2\na4=main above 4\nA9=main above 9\n"
             "NOTE=kept\n" + model);

    // A run command keeps its quotes, '=' and ';' as they are; the blanks around a rule go.
    const QList<TAlarmEntry> rules = {{"A9", "  main outside 4.75 5.25 hold 3s  "},
                                      {"x", "silent 2min do none run /bin/sh -c \"echo a=b; exit 1\""},
                                      {"A1", "sub2 overload"}};
    WriteAlarmsSection(rules);
    EXPECT_EQ(alarmLines(ReadAlarmsSection()),
              QStringList({"A1=main outside 4.75 5.25 hold 3s",
                           "A2=silent 2min do none run /bin/sh -c \"echo a=b; exit 1\"", "A3=sub2 overload"}));
    QByteArray ini = readIni();
    EXPECT_TRUE(ini.startsWith(zentrix)) << ini.constData();
    EXPECT_TRUE(ini.contains("\nNOTE=kept\n")) << ini.constData();
    EXPECT_TRUE(ini.endsWith(model)) << ini.constData();
    // Old keys past the new count are removed, whatever their case.
    for (const char *gone : {"A4=", "a4=", "A9="})
        EXPECT_FALSE(ini.contains(gone)) << gone << "\n" << ini.constData();

    // One rule fewer: A3 goes; none at all: the section holds no rule.
    WriteAlarmsSection(rules.mid(0, 2));
    EXPECT_EQ(ReadAlarmsSection().size(), 2);
    EXPECT_FALSE(readIni().contains("A3=")) << readIni().constData();
    WriteAlarmsSection({});
    EXPECT_TRUE(ReadAlarmsSection().isEmpty());
    ini = readIni();
    // No A<number>= key may remain, while NOTE and the other sections keep their text.
    EXPECT_FALSE(QRegularExpression("\\nA[0-9]+=").match(QString::fromUtf8(ini)).hasMatch()) << ini.constData();
    EXPECT_TRUE(ini.startsWith(zentrix) && ini.endsWith(model) && ini.contains("\nNOTE=kept\n")) << ini.constData();
}
