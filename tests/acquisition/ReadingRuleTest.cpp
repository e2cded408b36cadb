// Readings of any device made into the 13-character lines that the rest of the program reads.
#include "acquisition/ReadingRule.h"
#include "base/ReadingLine.h"
#include "base/ValueRules.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace Zentrix;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Short names for the MqFlag bits so that each row of the table fits on one line.
constexpr auto AC = MqFlag::AC;
constexpr auto DC = MqFlag::DC;
constexpr auto Diode = MqFlag::Diode;

// One row of the table: a name that is printed when a check fails, the reading, and the exact
// 13-character line it must produce.
struct Case
{
    const char *name;
    TReading reading;
    const char *line;
};

// As the rows show, each line is a 2-character quantity or flag code, a 7-character
// right-justified value and a 4-character prefix-and-unit field. For example, "milli" is 0.0123 V
// with 4 decimals: in mV that leaves 4 - 3 = 1 decimal, giving "DC" + "   12.3" + "mV  ".
const Case kCases[] = {
    // Quantities and flags.
    {"dc volts", {Quantity::Voltage, DC, Unit::Volt, 1.2345, 4}, "DC 1.2345V   "},
    {"ac volts", {Quantity::Voltage, AC, Unit::Volt, 230.1, 1}, "AC  230.1V   "},
    {"volts without a flag read as dc", {Quantity::Voltage, 0, Unit::Volt, 5, 3}, "DC  5.000V   "},
    {"ac+dc is ac", {Quantity::Voltage, AC | DC, Unit::Volt, 5, 3}, "AC  5.000V   "},
    {"dc current", {Quantity::Current, DC, Unit::Ampere, 0.25, 3}, "DC    250mA  "},
    {"ac current", {Quantity::Current, AC, Unit::Ampere, 1.5, 3}, "AC  1.500A   "},
    {"resistance", {Quantity::Resistance, 0, Unit::Ohm, 12345, 0}, "OH 12.345kOhm"},
    {"continuity as resistance", {Quantity::Continuity, 0, Unit::Ohm, 0.5, 1}, "OH    0.5Ohm "},
    {"continuity without a value unit", {Quantity::Continuity, 0, Unit::Boolean, 1, 0}, "OH      1    "},
    {"diode", {Quantity::Voltage, DC | Diode, Unit::Volt, 0.512, 3}, "DI    512mV  "},
    {"frequency", {Quantity::Frequency, 0, Unit::Hertz, 50000, 1}, "FR50.0000kHz "},
    {"capacitance", {Quantity::Capacitance, 0, Unit::Farad, 4.7e-9, 12}, "CA  4.700nF  "},
    {"temperature celsius", {Quantity::Temperature, 0, Unit::Celsius, 23.5, 1}, "TE   23.5degC"},
    {"temperature fahrenheit", {Quantity::Temperature, 0, Unit::Fahrenheit, 74.3, 1}, "TE   74.3degF"},
    {"gain", {Quantity::Gain, 0, Unit::Unitless, 150, 0}, "HF    150    "},
    {"power", {Quantity::Power, 0, Unit::Watt, 2.5, 2}, "WT   2.50W   "},
    {"power factor", {Quantity::PowerFactor, 0, Unit::Unitless, 0.95, 2}, "PF   0.95    "},
    {"decibel volts", {Quantity::Voltage, AC, Unit::DecibelVolt, -12.3, 1}, "dB  -12.3dBV "},
    {"decibel milliwatts", {Quantity::Power, AC, Unit::DecibelMw, 3.01, 2}, "dB   3.01dBm "},
    {"sound pressure", {Quantity::SoundPressureLevel, 0, Unit::DecibelSpl, 65.2, 1}, "dB   65.2dB  "},
    {"quantity without a code", {Quantity::DutyCycle, 0, Unit::Percentage, 50, 1}, "     50.0%   "},
    {"unknown unit number", {Quantity::Voltage, DC, Unit(20999), 1, 1}, "DC    1.0    "},
    // Prefixes: the value between 1 and 1000 where the precision allows.
    {"milli", {Quantity::Voltage, DC, Unit::Volt, 0.0123, 4}, "DC   12.3mV  "},
    {"micro", {Quantity::Current, DC, Unit::Ampere, 0.000123, 6}, "DC    123uA  "},
    {"mega", {Quantity::Resistance, 0, Unit::Ohm, 1.5e6, -2}, "OH 1.5000MOhm"},
    {"range wider than the value", {Quantity::Resistance, 0, Unit::Ohm, 500, -1}, "OH   0.50kOhm"},
    {"zero keeps the unit", {Quantity::Voltage, DC, Unit::Volt, 0, 4}, "DC 0.0000V   "},
    {"no prefix on a temperature", {Quantity::Temperature, 0, Unit::Kelvin, 1500, 0}, "TE   1500K   "},
    // Signs.
    {"negative", {Quantity::Voltage, DC, Unit::Volt, -10, 4}, "DC-10.000V   "},
    {"negative micro", {Quantity::Current, DC, Unit::Ampere, -0.000123, 6}, "DC   -123uA  "},
    {"negative rounded to zero has no sign",
     {Quantity::Voltage, DC, Unit::Volt, -0.00001, 3},
     "DC  0.000V   "},
    // Overloads and not a number.
    {"overload", {Quantity::Resistance, 0, Unit::Ohm, kInf, 1}, "OH     OLOhm "},
    {"negative overload", {Quantity::Voltage, DC, Unit::Volt, -kInf, 3}, "DC    -OLV   "},
    {"not a number", {Quantity::Voltage, DC, Unit::Volt, kNaN, 3}, "DC       V   "},
    // Too wide for the field: decimals go first, then the next prefix, then an exponent.
    {"decimals dropped", {Quantity::Voltage, DC, Unit::Volt, -1234.5678, 4}, "DC-1.2346kV  "},
    {"rounding up past the field", {Quantity::Voltage, DC, Unit::Volt, 999.9996, 4}, "DC1000.00V   "},
    {"many digits", {Quantity::Frequency, 0, Unit::Hertz, 123456789, 0}, "FR123.457MHz "},
    {"beyond the largest prefix", {Quantity::Voltage, DC, Unit::Volt, 1e20, 0}, "DC1.0E+08TV  "},
    {"wide without prefix", {Quantity::DutyCycle, 0, Unit::Percentage, 12345678, 0}, "  1.2E+07%   "},
    {"precision beyond nine decimals", {Quantity::Capacitance, 0, Unit::Farad, 1e-15, 18}, "CA0.00100pF  "},
};

} // namespace

// Each case is checked three ways: the exact text, a width of 13 and 7-bit characters, and the
// class of its value field.
TEST(ReadingRule, LinesFromReadings)
{
    for (const Case &c : kCases) {
        const QString line = ReadingToLine(c.reading);
        EXPECT_EQ(line, QString::fromLatin1(c.line)) << c.name;
        EXPECT_EQ(line.size(), 13) << c.name;
        // The lines are 7-bit text and their value fields classify as the program expects.
        for (QChar ch : line)
            EXPECT_LT(ch.unicode(), 128) << c.name;
        const double v = c.reading.Value;
        // NaN is tested first because it compares unequal to everything, so it would otherwise
        // fall through to 0. +inf then gives 1, -inf gives -1, and any finite value gives 0.
        const int expected = std::isnan(v) ? 9 : v == kInf ? 1 : v == -kInf ? -1 : 0;
        EXPECT_EQ(ClassifyValue(LineValue(line)), expected) << c.name;
    }
}

TEST(ReadingRule, FieldValueReadsBackAsTheReading)
{
    // Moving the prefix changes the text, never the value: the field times the prefix is the reading.
    const struct
    {
        TReading r;
        double scale;
    } cases[] = {
        {{Quantity::Voltage, DC, Unit::Volt, -0.0123, 4}, 1e-3},
        {{Quantity::Resistance, 0, Unit::Ohm, 47000, 0}, 1e3},
        {{Quantity::Capacitance, 0, Unit::Farad, 2.2e-6, 9}, 1e-6},
        {{Quantity::Frequency, 0, Unit::Hertz, 1.25e6, 0}, 1e6},
    };
    for (const auto &c : cases) {
        const QString line = ReadingToLine(c.r);
        // The tolerance is relative to the reading, so it scales from 0.0123 up to 1.25e6. For
        // example, "-12.3" times 1e-3 reads back as -0.0123.
        EXPECT_NEAR(LineValue(line).toDouble() * c.scale, c.r.Value, std::fabs(c.r.Value) * 1e-12)
            << line.toStdString();
    }
}

TEST(NewestReadings, NewestOfEachChannelAndNothingWhenNothingCame)
{
    TNewestReadings store;
    // Take gives an empty optional until some channel has had a Put.
    EXPECT_FALSE(store.Take()) << "no reading yet";
    store.Put(0, {Quantity::Voltage, DC, Unit::Volt, 1, 3});
    // A second Put on channel 0 replaces the first, so only the value 2 is taken.
    store.Put(0, {Quantity::Voltage, DC, Unit::Volt, 2, 3});
    store.Put(2, {Quantity::Frequency, 0, Unit::Hertz, 50, 1});
    store.Put(4, {Quantity::Voltage, DC, Unit::Volt, 9, 3}); // a fifth channel has no place
    auto readings = store.Take();
    ASSERT_TRUE(readings);
    EXPECT_FALSE((*readings)[1]) << "a channel that never had a reading";
    // ReadingLines turns each channel that has no reading into the blank line, so the list always
    // holds one line per channel.
    auto lines = ReadingLines(*readings);
    EXPECT_EQ(lines[0], "DC  2.000V   ");
    EXPECT_EQ(lines[1], BlankReadingLine());
    EXPECT_EQ(lines[2], "FR   50.0Hz  ");
    EXPECT_EQ(lines[3], BlankReadingLine());
    // After a Take, nothing more comes until a new Put arrives.
    EXPECT_FALSE(store.Take()) << "no reading since the last tick";
    // One channel new: the others repeat their last reading.
    store.Put(2, {Quantity::Frequency, 0, Unit::Hertz, 60, 1});
    // Channel 0 had no Put since the last Take, yet it still holds 2.000 V.
    readings = store.Take();
    ASSERT_TRUE(readings);
    lines = ReadingLines(*readings);
    EXPECT_EQ(lines[0], "DC  2.000V   ");
    EXPECT_EQ(lines[2], "FR   60.0Hz  ");
    // Clear drops the kept readings, so the following Take has nothing to give.
    store.Clear();
    EXPECT_FALSE(store.Take());
}

TEST(NewestReadings, PutFromAnotherThreadWhileTaking)
{
    TNewestReadings store;
    // Channels 0 to 3 are written in turn, concurrently with the Takes below.
    std::thread device([&store] {
        for (int i = 1; i <= 20000; ++i)
            store.Put(i % 4, {Quantity::Voltage, DC, Unit::Volt, double(i), 0});
    });
    // The device may be done before the last take in the loop: then that take had the newest.
    std::optional<TReadings> last;
    for (int taken = 0; taken < 1000; ++taken) {
        if (auto readings = store.Take()) {
            // Every line taken while Puts are still running must still be exactly 13 characters
            // wide.
            for (const QString &l : ReadingLines(*readings))
                ASSERT_EQ(l.size(), 13);
            last = readings;
        }
    }
    device.join();
    // A Take after the join picks up whatever was put after the loop's last Take.
    if (auto readings = store.Take())
        last = readings;
    ASSERT_TRUE(last);
    // The last Put on channel 0 is i = 20000 (20000 % 4 is 0) with 0 decimals, and it is shown as
    // 20.000 kV.
    EXPECT_EQ(ReadingLines(*last)[0], "DC 20.000kV  ");
}

// Every reading kept: the n-th value of each channel make the n-th reading, whether the device
// sends the channels side by side or a packet of values per channel.
TEST(NewestReadings, EveryReadingKeptInTheOrderTheyCame)
{
    // Each case lists the Puts in the order they are made, then the readings expected from
    // successive Takes.
    struct Case
    {
        const char *name;
        int channels;
        std::vector<std::pair<int, double>> puts;  // channel, value
        std::vector<std::vector<double>> expected; // per reading, channel values (NaN: none)
    };
    // In the expected lists, NaN stands for a channel that must have no reading.
    const double none = std::nan("");
    // In "one channel", the Put on channel 1 lies beyond the one kept channel and yields nothing.
    // In "half a reading waits", the second value on channel 0 has no partner on channel 1, so it
    // is not taken.
    const Case cases[] = {
        {"side by side", 2, {{0, 1}, {1, 10}, {0, 2}, {1, 20}}, {{1, 10}, {2, 20}}},
        {"a packet per channel",
         2,
         {{0, 1}, {0, 2}, {0, 3}, {1, 10}, {1, 20}, {1, 30}},
         {{1, 10}, {2, 20}, {3, 30}}},
        {"one channel", 1, {{0, 1}, {0, 2}, {1, 99}}, {{1, none}, {2, none}}},
        {"half a reading waits", 2, {{0, 1}, {1, 10}, {0, 2}}, {{1, 10}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TNewestReadings store;
        // KeepEvery makes the store queue whole readings of this many channels in order, instead
        // of keeping only the newest value.
        store.KeepEvery(c.channels);
        for (const auto &[channel, value] : c.puts)
            store.Put(channel, {Quantity::Voltage, DC, Unit::Volt, value, 3});
        // Each Take must give the next reading in order; a channel marked NaN must be empty.
        for (const auto &want : c.expected) {
            const auto got = store.Take();
            ASSERT_TRUE(got);
            for (size_t ch = 0; ch < want.size(); ++ch) {
                if (std::isnan(want[ch]))
                    EXPECT_FALSE((*got)[ch]);
                else
                    EXPECT_EQ((*got)[ch]->Value, want[ch]);
            }
        }
        // After the expected readings, nothing is left over.
        EXPECT_FALSE(store.Take()) << "each reading once";
    }

    // A channel that never sends is not waited for without end: its last value stands in.
    TNewestReadings store;
    store.KeepEvery(2);
    // Channel 1 sends its value 5 only once.
    store.Put(1, {Quantity::Voltage, DC, Unit::Volt, 5, 3});
    store.Put(0, {Quantity::Voltage, DC, Unit::Volt, 0, 3});
    // Channel 0 runs kMaxAhead + 1 values past its first value of 0 with no partner on channel 1.
    // Only one further reading is released, and it uses channel 1's last value.
    for (size_t i = 1; i <= TNewestReadings::kMaxAhead + 1; ++i)
        store.Put(0, {Quantity::Voltage, DC, Unit::Volt, double(i), 3});
    int taken = 0;
    while (const auto r = store.Take()) {
        // Channel 0's values come out as 0 and then 1, matching the count of Takes so far.
        EXPECT_EQ((*r)[0]->Value, taken);
        EXPECT_EQ((*r)[1]->Value, 5);
        ++taken;
    }
    EXPECT_EQ(taken, 2) << "the first whole reading, then the overdue one";
}
