#include "acquisition/ReadingRule.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Zentrix {

namespace {

struct UnitText
{
    Unit U;
    const char *Text;
    bool Prefixed; // takes an SI prefix
};

// 7-bit texts of at most 4 characters, so a prefix still fits where one is taken.
const UnitText kUnits[] = {
    {Unit::Volt, "V", true},
    {Unit::Ampere, "A", true},
    {Unit::Ohm, "Ohm", true},
    {Unit::Farad, "F", true},
    {Unit::Kelvin, "K", false},
    {Unit::Celsius, "degC", false},
    {Unit::Fahrenheit, "degF", false},
    {Unit::Hertz, "Hz", true},
    {Unit::Percentage, "%", false},
    {Unit::Boolean, "", false},
    {Unit::Second, "s", true},
    {Unit::Siemens, "S", true},
    {Unit::DecibelMw, "dBm", false},
    {Unit::DecibelVolt, "dBV", false},
    {Unit::Unitless, "", false},
    {Unit::DecibelSpl, "dB", false},
    {Unit::Concentration, "ppm", false},
    {Unit::RevolutionsPerMinute, "RPM", false},
    {Unit::VoltAmpere, "VA", true},
    {Unit::Watt, "W", true},
    {Unit::WattHour, "Wh", true},
    {Unit::MeterSecond, "m/s", false},
    {Unit::Hectopascal, "hPa", false},
    {Unit::Humidity293K, "%RH", false},
    {Unit::Degree, "deg", false},
    {Unit::Henry, "H", true},
    {Unit::Gram, "g", true},
    {Unit::Carat, "ct", false},
    {Unit::Ounce, "oz", false},
    {Unit::TroyOunce, "ozt", false},
    {Unit::Pound, "lb", false},
    {Unit::Pennyweight, "dwt", false},
    {Unit::Grain, "gr", false},
    {Unit::Tael, "tael", false},
    {Unit::Momme, "mom", false},
    {Unit::Tola, "tola", false},
    {Unit::Piece, "pcs", false},
};

const UnitText *unitText(Unit u)
{
    for (const UnitText &t : kUnits)
        if (t.U == u)
            return &t;
    return nullptr;
}

struct Code
{
    Quantity Mq;
    const char *Text;
};

const Code kCodes[] = {
    {Quantity::Resistance, "OH"},  {Quantity::Continuity, "OH"},  {Quantity::Frequency, "FR"},
    {Quantity::Capacitance, "CA"}, {Quantity::Temperature, "TE"}, {Quantity::Gain, "HF"},
    {Quantity::Power, "WT"},       {Quantity::PowerFactor, "PF"},
};

bool isDecibel(Unit u)
{
    return u == Unit::DecibelMw || u == Unit::DecibelVolt || u == Unit::DecibelSpl;
}

// Prefix exponents from pico to tera.
constexpr int kMinExp = -12;
constexpr int kMaxExp = 12;
const char *prefix(int exp)
{
    static const char *names[] = {"p", "n", "u", "m", "", "k", "M", "G", "T"};
    return names[(exp - kMinExp) / 3];
}

QString field(const QString &value, const QString &unit, const QString &code)
{
    return code.leftJustified(2, ' ', true) + value.rightJustified(7, ' ', true) +
           unit.leftJustified(4, ' ', true);
}

} // namespace

QString FunctionCode(Quantity mq, std::uint32_t flags, Unit unit)
{
    // A level in decibels is "dB" whatever was measured; a diode test is a voltage with a flag.
    if (isDecibel(unit))
        return QStringLiteral("dB");
    if (flags & MqFlag::Diode)
        return QStringLiteral("DI");
    if (mq == Quantity::Voltage || mq == Quantity::Current)
        return (flags & MqFlag::AC) ? QStringLiteral("AC") : QStringLiteral("DC");
    for (const Code &c : kCodes)
        if (c.Mq == mq)
            return QString::fromLatin1(c.Text);
    return QStringLiteral("  ");
}

QString ReadingToLine(const TReading &r)
{
    return ReadingToText(r).Line;
}

double AtDevicePrecision(const TReading &r)
{
    if (std::abs(r.Digits) > 15)
        return r.Value;
    const double rounded = std::round(r.Value * std::pow(10.0, r.Digits)) / std::pow(10.0, r.Digits);
    return std::isfinite(rounded) ? rounded : r.Value;
}

TReadingText ReadingToText(const TReading &r)
{
    const QString code = FunctionCode(r.Mq, r.Flags, r.U);
    const UnitText *ut = unitText(r.U);
    const QString base = ut ? QString::fromLatin1(ut->Text) : QString();
    const bool prefixed = ut && ut->Prefixed;
    if (std::isnan(r.Value))
        return {field(QString(), base, code), 0};
    if (std::isinf(r.Value))
        return {field(r.Value < 0 ? QStringLiteral("-OL") : QStringLiteral("OL"), base, code), 0};

    // The value at the device's precision, so that a value rounding to zero is zero.
    const double value = AtDevicePrecision(r);
    // Start from the prefix that puts the value between 1 and 1000, as a meter's display does;
    // a value still too wide loses decimals first, then moves to the next prefix up.
    // Never a prefix so small that the device's last digit would stand left of the decimal point
    // (0.5 Ohm stays "0.5", not "500" mOhm).
    int exp = 0;
    if (prefixed) {
        const int lowest = -3 * static_cast<int>(std::floor(r.Digits / 3.0));
        const int engineering =
            value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value)) / 3)) * 3;
        exp = std::clamp(std::max(engineering, lowest), kMinExp, kMaxExp);
    }
    for (;; exp += 3) {
        const double scaled = value / std::pow(10.0, exp);
        for (int decimals = std::clamp(r.Digits + exp, 0, 9); decimals >= 0; --decimals) {
            QString text = QString::number(scaled, 'f', decimals);
            // A small negative value rounded to nothing is no negative value.
            if (text.startsWith('-') &&
                std::none_of(text.begin(), text.end(), [](QChar c) { return c >= '1' && c <= '9'; }))
                text.remove(0, 1);
            if (text.size() <= 7)
                return {field(text, prefixed ? prefix(exp) + base : base, code), exp};
        }
        // No prefix left: an exponent keeps the value (the number rule reads one), with what precision fits.
        if (!prefixed || exp >= kMaxExp) {
            for (int precision = 6;; --precision) {
                const QString text = QString::number(scaled, 'E', precision);
                if (text.size() <= 7 || precision == 0)
                    return {field(text, prefixed ? prefix(exp) + base : base, code), exp};
            }
        }
    }
}

bool TNewestReadings::Put(int channel, const TReading &r)
{
    if (channel < 0 || channel >= 4)
        return false;
    std::lock_guard lock(m_mutex);
    if (m_keepChannels <= 0 || channel >= m_keepChannels) {
        m_last[channel] = r;
        m_fresh = true;
        return false;
    }
    m_ahead[size_t(channel)].push_back(r);
    bool made = false;
    for (;;) {
        const auto n = size_t(m_keepChannels);
        const bool whole =
            std::all_of(m_ahead.begin(), m_ahead.begin() + n, [](const auto &q) { return !q.empty(); });
        const bool overdue = std::any_of(m_ahead.begin(), m_ahead.begin() + n,
                                         [](const auto &q) { return q.size() > kMaxAhead; });
        if (!whole && !overdue)
            return made;
        // A channel with nothing of its own repeats its last value.
        for (size_t c = 0; c < n; ++c) {
            if (m_ahead[c].empty())
                continue;
            m_last[c] = m_ahead[c].front();
            m_ahead[c].pop_front();
        }
        if (m_kept.size() >= kMaxKept)
            m_kept.pop_front();
        m_kept.push_back(m_last);
        made = true;
    }
}

void TNewestReadings::KeepEvery(int channels)
{
    std::lock_guard lock(m_mutex);
    m_keepChannels = std::clamp(channels, 0, 4);
    m_kept.clear();
    m_ahead = {};
}

std::array<double, 4> FullNumbers(const TReadings &readings)
{
    std::array<double, 4> full;
    full.fill(std::numeric_limits<double>::quiet_NaN());
    for (size_t i = 0; i < full.size(); ++i) {
        const std::optional<TReading> &r = readings[i];
        if (!r || !std::isfinite(r->Value))
            continue;
        const TReadingText t = ReadingToText(*r);
        // At the device's own precision, as its line: digits beyond it are the float's, not the meter's.
        const double value = AtDevicePrecision(*r) / std::pow(10.0, t.Exponent);
        // Only where the line lost digits: a line that is the value needs nothing beside it.
        bool ok = false;
        const double shown = t.Line.mid(2, 7).trimmed().toDouble(&ok);
        if (!ok || std::fabs(shown - value) > 1e-12 * std::max(1.0, std::fabs(value)))
            full[i] = value;
    }
    return full;
}

std::array<QString, 4> ReadingLines(const TReadings &readings)
{
    std::array<QString, 4> lines;
    for (size_t i = 0; i < lines.size(); ++i)
        lines[i] = readings[i] ? ReadingToLine(*readings[i]) : BlankReadingLine();
    return lines;
}

std::optional<TReadings> TNewestReadings::Take()
{
    std::lock_guard lock(m_mutex);
    if (m_keepChannels > 0) {
        if (m_kept.empty())
            return std::nullopt;
        TReadings r = m_kept.front();
        m_kept.pop_front();
        return r;
    }
    if (!m_fresh)
        return std::nullopt;
    m_fresh = false;
    return m_last;
}

void TNewestReadings::Clear()
{
    std::lock_guard lock(m_mutex);
    m_last = {};
    m_fresh = false;
    m_kept.clear();
    m_ahead = {};
}

} // namespace Zentrix
