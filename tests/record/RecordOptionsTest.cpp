// The recorder's command line: what each option sets and what it refuses.
#include "record/RecordOptions.h"
#include "settings/Global.h"
#include "datafile/GridLine.h"

#include <gtest/gtest.h>

using namespace Zentrix;

namespace {

// Puts a program name in front, so the cases list only options and the parser gets a command line
// as a process receives it.
ParsedRecordOptions parse(const QStringList &args)
{
    return ParseRecordOptions(QStringList{"zentrix-record"} + args);
}

TEST(RecordOptions, EachOptionOverridesItsSettingOnly)
{
    // Settings as a file left them, each away from what the cases set, so an option that touches a
    // second setting shows as a difference.
    const TSettings file = [] {
        TSettings s;
        s.PORT = 2;
        s.INTERVAL = 7;
        s.COUNT = 50;
        s.COUNTREP = true;
        return s;
    }();
    // Each case gives the options and what they should change in a copy of the file's settings;
    // the empty list expects no change at all.
    const struct
    {
        QStringList args;
        std::function<void(TSettings &)> expect;
    } cases[] = {
        {{}, [](TSettings &) {}},
        {{"--port", "com4"}, [](TSettings &s) { s.PORT = 4; }},
        {{"--port", "/dev/ttyUSB0"}, [](TSettings &) {}}, // a device leaves PORT alone
        {{"--interval", "3600"}, [](TSettings &s) { s.INTERVAL = 3600; }},
        {{"--interval=1"}, [](TSettings &s) { s.INTERVAL = 1; }},
        {{"--count", "5"},
         [](TSettings &s) {
             // A count ends the run after that many samples, so it also turns off the repeat the
             // file had.
             s.COUNT = 5;
             s.COUNTREP = false;
         }},
        {{"--repeat"}, [](TSettings &s) { s.COUNTREP = true; }},
        {{"--trigger", "Falling"}, [](TSettings &s) { s.TRIGGER = 2; }},
        {{"--trigger", "1"}, [](TSettings &s) { s.TRIGGER = 1; }},
        {{"--level", "1,5"}, [](TSettings &s) { s.VALUE = "1,5"; }},
        {{"--delay", "0"}, [](TSettings &s) { s.DELAY = 0; }},
        {{"--capture", "between"}, [](TSettings &s) { s.CAPTURE = 3; }},
        {{"--high", "-2.5", "--low", "-99999"},
         [](TSettings &s) {
             s.HIGH = "-2.5";
             s.LOW = "-99999";
         }},
        {{"--main-channel", "sub3"}, [](TSettings &s) { s.MAINCHANNEL = 3; }},
    };
    // The cases show the accepted spellings: a COM name by its number in any case (com4 gives 4),
    // trigger and capture by name or number (Falling gives 2, between gives 3), a level kept as
    // typed with its decimal comma, and --interval=1 as well as a separate value.
    for (const auto &c : cases) {
        const ParsedRecordOptions p = parse(c.args);
        ASSERT_TRUE(p.error.isEmpty()) << c.args.join(' ').toStdString() << ": " << p.error.toStdString();
        // Both start from the same settings; only got goes through the parsed options, and only
        // want through the case's expectation.
        TSettings got = file, want = file;
        ApplyRecordOptions(p.options, got);
        c.expect(want);
        // Comparing through ConfigRows catches any other setting an option changed, not only the
        // one the case names.
        EXPECT_EQ(ConfigRows(got), ConfigRows(want)) << c.args.join(' ').toStdString();
        EXPECT_EQ(got.COUNTREP, want.COUNTREP) << c.args.join(' ').toStdString();
    }
    // A path is no COM number: it leaves PORT alone and is kept whole as the device.
    EXPECT_EQ(parse({"--port", "/dev/ttyUSB0"}).options.device, "/dev/ttyUSB0");
}

// Neither flag is set by --out alone, and where --overwrite stands on the line does not matter.
TEST(RecordOptions, OutKeepsAPairUnlessToldToReplaceOrContinueIt)
{
    const struct
    {
        QStringList args;
        bool append, overwrite;
    } cases[] = {
        {{"--out", "a.DMM"}, false, false},
        {{"--out", "a.DMM", "--append"}, true, false},
        {{"--overwrite", "--out", "a.DMM"}, false, true},
    };
    for (const auto &c : cases) {
        const ParsedRecordOptions p = parse(c.args);
        ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
        EXPECT_EQ(p.options.append, c.append) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.options.overwrite, c.overwrite) << c.args.join(' ').toStdString();
    }
}

// A gone meter is waited for unless told not to; a silent one only when asked.
TEST(RecordOptions, ReconnectingIsOnUnlessTurnedOff)
{
    // Reconnecting is on by default; reconnectWait is optional and read as 0 when unset, so only
    // an explicit --reconnect-wait gives a number.
    const struct
    {
        QStringList args;
        bool reconnect, waitSilent;
        int wait;
    } cases[] = {
        {{}, true, false, 0},
        {{"--no-reconnect"}, false, false, 0},
        {{"--reconnect-wait", "90"}, true, false, 90},
        {{"--on-silence", "wait"}, true, true, 0},
        {{"--on-silence", "end", "--no-reconnect"}, false, false, 0},
    };
    for (const auto &c : cases) {
        const ParsedRecordOptions p = parse(c.args);
        ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
        EXPECT_EQ(p.options.reconnect, c.reconnect) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.options.waitSilent, c.waitSilent) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.options.reconnectWait.value_or(0), c.wait) << c.args.join(' ').toStdString();
    }
}

// Each refused line must name the option in its error or quote the rule it breaks; the edges shown
// are COM0 and COM7, interval 0, 3601 and 1.5, count 0, -1 and 2147483648 (one past the largest
// int), delay 1000, trigger 3, capture 4 and sub4.
TEST(RecordOptions, RefusesWhatNoSettingCanHold)
{
    const struct
    {
        QStringList args;
        const char *says;
    } cases[] = {
        {{"--port", "COM0"}, "--port"},
        {{"--port", "COM7"}, "--port"},
        {{"--port", "ttyUSB0"}, "--port"},
        {{"--interval", "0"}, "--interval"},
        {{"--interval", "3601"}, "--interval"},
        {{"--interval", "1.5"}, "--interval"},
        {{"--count", "0"}, "--count"},
        {{"--count", "2147483648"}, "--count"},
        {{"--count", "-1"}, "--count"},
        {{"--delay", "1000"}, "--delay"},
        {{"--trigger", "3"}, "--trigger"},
        {{"--capture", "4"}, "--capture"},
        {{"--main-channel", "sub4"}, "--main-channel"},
        {{"--level", "abc"}, "--level"},
        {{"--level", "100000"}, "--level"},
        {{"--low", ""}, "--low"},
        {{"--count", "2", "--repeat"}, "exclude"},
        {{"--mqtt-prefix", "lab/#"}, "--mqtt-prefix"},
        {{"--mqtt-queue", "0"}, "--mqtt-queue"},
        {{"--out", " "}, "--out"},
        {{"--probe", ""}, "--probe"},
        {{"--nothing"}, "nothing"},
        {{"--count"}, "count"},
        {{"extra"}, "extra"},
        {{"--out", "a.DMM", "--append", "--overwrite"}, "--append and --overwrite exclude each other"},
        {{"--append"}, "--append wants --out"},
        {{"--overwrite"}, "--overwrite wants --out"},
        {{"--reconnect-wait", "-1"}, "--reconnect-wait"},
        {{"--reconnect-wait", "soon"}, "--reconnect-wait"},
        {{"--on-silence", "hang"}, "--on-silence wants wait or end"},
    };
    // Contains rather than equals, so the wording around the named option may change.
    for (const auto &c : cases) {
        const ParsedRecordOptions p = parse(c.args);
        EXPECT_TRUE(p.error.contains(QString::fromLatin1(c.says)))
            << c.args.join(' ').toStdString() << " -> '" << p.error.toStdString() << "'";
    }
}

} // namespace
