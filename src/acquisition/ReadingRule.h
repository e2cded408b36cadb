#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace Zentrix {

// What a device measured, as libsigrok describes it. The numbers are libsigrok's own (enum sr_mq,
// sr_mqflag, sr_unit), so the source passes them through unchanged while this rule stays free of
// the library; a number not named here is still carried and gets no function code.
enum class Quantity : int {
    Voltage = 10000, Current, Resistance, Capacitance, Temperature, Frequency, DutyCycle, Continuity,
    PulseWidth, Conductance, Power, Gain, SoundPressureLevel, CarbonMonoxide, RelativeHumidity, Time,
    WindSpeed, Pressure, ParallelInductance, ParallelCapacitance, ParallelResistance, SeriesInductance,
    SeriesCapacitance, SeriesResistance, DissipationFactor, QualityFactor, PhaseAngle, Difference, Count,
    PowerFactor, ApparentPower, Mass, HarmonicRatio
};

enum class Unit : int {
    Volt = 10000, Ampere, Ohm, Farad, Kelvin, Celsius, Fahrenheit, Hertz, Percentage, Boolean, Second,
    Siemens, DecibelMw, DecibelVolt, Unitless, DecibelSpl, Concentration, RevolutionsPerMinute, VoltAmpere,
    Watt, WattHour, MeterSecond, Hectopascal, Humidity293K, Degree, Henry, Gram, Carat, Ounce, TroyOunce,
    Pound, Pennyweight, Grain, Tael, Momme, Tola, Piece
};

namespace MqFlag {
constexpr std::uint32_t AC = 0x01;
constexpr std::uint32_t DC = 0x02;
constexpr std::uint32_t Diode = 0x08;
} // namespace MqFlag

// One reading of one channel. Digits: decimals the device shows in the unit without prefix
// (negative: that many whole digits are not significant).
struct TReading
{
    Quantity Mq = Quantity::Voltage;
    std::uint32_t Flags = 0;
    Unit U = Unit::Volt;
    double Value = 0;
    int Digits = 3;
};

// The 13-character line for a reading: function code, the value in the device's precision in the
// 7-character field (the SI prefix moved into the unit so the value fits), the 4-character unit.
// Infinite values are overloads "OL" / "-OL"; a value that is not a number leaves the field blank.
QString ReadingToLine(const TReading &r);
// The line and the power of ten of the unit's prefix in it ("mV": -3).
struct TReadingText
{
    QString Line;
    int Exponent = 0;
};
TReadingText ReadingToText(const TReading &r);
// The reading's value rounded to the device's own decimals (its Digits), as its line shows it.
double AtDevicePrecision(const TReading &r);

// The function code alone: "DC", "AC", "OH", ... or two blanks.
QString FunctionCode(Quantity mq, std::uint32_t flags, Unit unit);

// A channel with no reading.
inline QString BlankReadingLine() { return QString(13, QChar(' ')); }

// The newest reading of MAIN, SUB1, SUB2 and SUB3; empty for a channel that never had one.
using TReadings = std::array<std::optional<TReading>, 4>;
// Their four lines, a channel without a reading blank.
std::array<QString, 4> ReadingLines(const TReadings &readings);
// Their values with every digit the device gave, in the unit of their lines ("706.67123" where
// the line shows "706.671mV"); NaN for a channel whose line holds its value whole, or that has no
// finite reading.
std::array<double, 4> FullNumbers(const TReadings &readings);

// The newest reading of each of four channels, put by the device's thread and taken by the run's:
// memory stays bounded whatever the device's rate.
class TNewestReadings
{
public:
    // True when the put completed a reading kept for the run (every reading kept).
    bool Put(int channel, const TReading &r);
    // The four channels when any has a reading newer than the last call, else nothing. A channel
    // without a new reading repeats its last one; one that never had any stays empty. With every
    // reading kept, the oldest reading not yet taken.
    std::optional<TReadings> Take();
    void Clear();
    // Every reading is kept, a reading being the n-th value of each of the first channels (a device
    // may send a packet of values per channel); 0: the newest alone. At most kMaxKept wait: a run
    // that stopped taking them loses the oldest, not the memory.
    void KeepEvery(int channels);
    static constexpr size_t kMaxKept = 100000;
    // A channel this far ahead of one that sends nothing does not wait for it any longer.
    static constexpr size_t kMaxAhead = 64;

private:
    std::mutex m_mutex;
    TReadings m_last;
    bool m_fresh = false;
    int m_keepChannels = 0;
    std::array<std::deque<TReading>, 4> m_ahead;
    std::deque<TReadings> m_kept;
};

} // namespace Zentrix
