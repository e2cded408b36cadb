#include "acquisition/ScpiAnswer.h"
#include "acquisition/ScpiMnemonic.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace Zentrix {

namespace {

// SCPI's own numbers for "infinite" and "not a number".
constexpr double kScpiOverload = 9.9e37;
constexpr double kScpiNotANumber = 9.91e37;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view view(QByteArrayView bytes)
{
    return {bytes.data(), static_cast<size_t>(bytes.size())};
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The answer as an error text may quote it: printable, and short however long the answer was.
QString quoted(std::string_view s)
{
    constexpr size_t kShown = 32;
    QString out = QStringLiteral("\"");
    for (size_t i = 0; i < s.size() && i < kShown; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F)
            out += QChar(c);
        else
            out += QStringLiteral("\\x%1").arg(static_cast<uint>(c), 2, 16, QChar('0'));
    }
    if (s.size() > kShown)
        out += QStringLiteral("...");
    return out + QChar('"');
}

bool near(double magnitude, double scpiValue)
{
    return std::fabs(magnitude - scpiValue) <= scpiValue * 1e-6;
}

// One SCPI number (NR1, NR2 or NR3): sign, digits with an optional point, optional exponent.
// Checked here because from_chars also takes "inf", "nan" and a hex form a meter never sends.
std::optional<TScpiNumber> parseNumber(std::string_view s)
{
    s = trimmed(s);
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t whole = 0, decimals = 0;
    while (i < s.size() && isDigit(s[i]))
        ++i, ++whole;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i]))
            ++i, ++decimals;
    }
    if (whole + decimals == 0)
        return std::nullopt;
    // Saturated: "0E-99999999999" is a zero, and its digits must not overflow.
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
        ++i;
        const bool negative = i < s.size() && s[i] == '-';
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        size_t expDigits = 0;
        for (; i < s.size() && isDigit(s[i]); ++i, ++expDigits)
            exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000LL);
        if (expDigits == 0)
            return std::nullopt;
        if (negative)
            exponent = -exponent;
    }
    if (i != s.size())
        return std::nullopt;

    // from_chars takes no leading '+', and no locale: a comma locale does not change a meter's point.
    const char *first = s.data() + (s[0] == '+' ? 1 : 0);
    double value = 0;
    const auto [end, ec] = std::from_chars(first, s.data() + s.size(), value, std::chars_format::general);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;

    TScpiNumber n;
    n.Decimals = static_cast<int>(std::min<size_t>(decimals, INT_MAX));
    n.Digits = static_cast<int>(std::clamp(static_cast<long long>(decimals) - exponent, -1000LL, 1000LL));
    const double magnitude = std::fabs(value);
    if (near(magnitude, kScpiOverload))
        n.Value = std::copysign(std::numeric_limits<double>::infinity(), value);
    else if (near(magnitude, kScpiNotANumber))
        n.Value = std::numeric_limits<double>::quiet_NaN();
    else
        n.Value = value;
    return n;
}

// A header such as "VOLT:AC" against a pattern such as "VOLTage:AC".
bool headerIs(std::string_view got, std::string_view pattern)
{
    while (true) {
        const size_t g = got.find(':');
        const size_t p = pattern.find(':');
        if (!ScpiMnemonicIs(got.substr(0, g), pattern.substr(0, p)))
            return false;
        if (g == std::string_view::npos || p == std::string_view::npos)
            return g == p;
        got.remove_prefix(g + 1);
        pattern.remove_prefix(p + 1);
    }
}

struct FunctionName
{
    const char *Header;
    TScpiFunction Function;
};

// The functions of the common bench meters (34401A-like, Keithley, Rigol, Siglent). A temperature
// is in Celsius unless the meter is told otherwise, which FUNC? does not say.
const FunctionName kFunctions[] = {
    {"VOLTage", {Quantity::Voltage, MqFlag::DC, Unit::Volt}},
    {"VOLTage:DC", {Quantity::Voltage, MqFlag::DC, Unit::Volt}},
    {"VOLTage:AC", {Quantity::Voltage, MqFlag::AC, Unit::Volt}},
    {"CURRent", {Quantity::Current, MqFlag::DC, Unit::Ampere}},
    {"CURRent:DC", {Quantity::Current, MqFlag::DC, Unit::Ampere}},
    {"CURRent:AC", {Quantity::Current, MqFlag::AC, Unit::Ampere}},
    {"RESistance", {Quantity::Resistance, 0, Unit::Ohm}},
    {"FRESistance", {Quantity::Resistance, 0, Unit::Ohm}},
    {"FREQuency", {Quantity::Frequency, 0, Unit::Hertz}},
    {"PERiod", {Quantity::Time, 0, Unit::Second}},
    {"CAPacitance", {Quantity::Capacitance, 0, Unit::Farad}},
    {"TEMPerature", {Quantity::Temperature, 0, Unit::Celsius}},
    {"DIODe", {Quantity::Voltage, MqFlag::DC | MqFlag::Diode, Unit::Volt}},
    {"CONTinuity", {Quantity::Continuity, 0, Unit::Ohm}},
};

std::string_view unquoted(std::string_view s)
{
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

} // namespace

TScpiReading ParseScpiReading(QByteArrayView answer)
{
    TScpiReading r;
    const std::string_view text = trimmed(view(answer));
    if (text.empty()) {
        r.Error = QStringLiteral("The meter's answer is empty");
        return r;
    }
    std::string_view rest = text;
    while (true) {
        const size_t comma = rest.find(',');
        const std::optional<TScpiNumber> n = parseNumber(rest.substr(0, comma));
        if (!n) {
            r.Values.clear();
            r.Error = QStringLiteral("The meter's answer is not a reading: ") + quoted(text);
            return r;
        }
        r.Values.push_back(*n);
        if (comma == std::string_view::npos)
            return r;
        rest.remove_prefix(comma + 1);
    }
}

std::optional<TScpiNumber> ParseScpiFirstValue(QByteArrayView answer, QString *error)
{
    TScpiReading r = ParseScpiReading(answer);
    if (!r.Ok()) {
        if (error)
            *error = r.Error;
        return std::nullopt;
    }
    return r.Values.front();
}

std::optional<TScpiFunction> ParseScpiFunction(QByteArrayView answer)
{
    // CONF? puts range and resolution after the function, inside the quotes.
    std::string_view s = unquoted(trimmed(view(answer)));
    s = s.substr(0, std::min(s.find(' '), s.find('\t')));
    if (!s.empty() && s.front() == ':')
        s.remove_prefix(1);
    // Some meters name the subsystem too: "SENS:VOLT:AC".
    const size_t colon = s.find(':');
    if (colon != std::string_view::npos && ScpiMnemonicIs(s.substr(0, colon), "SENSe"))
        s.remove_prefix(colon + 1);
    for (const FunctionName &f : kFunctions)
        if (headerIs(s, f.Header))
            return f.Function;
    return std::nullopt;
}

std::optional<TScpiError> ParseScpiError(QByteArrayView answer)
{
    const std::string_view s = trimmed(view(answer));
    size_t i = 0;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    long long code = 0;
    size_t digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++digits) {
        code = code * 10 + (s[i] - '0');
        if (code > INT_MAX)
            return std::nullopt;
    }
    if (digits == 0)
        return std::nullopt;
    while (i < s.size() && isBlank(s[i]))
        ++i;
    if (i >= s.size() || s[i] != ',')
        return std::nullopt;
    std::string_view rest = trimmed(s.substr(i + 1));

    TScpiError e;
    e.Code = static_cast<int>(negative ? -code : code);
    if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) {
        e.Text = QString::fromLatin1(rest.data(), static_cast<qsizetype>(rest.size()));
        return e;
    }
    // A quoted string: the quote doubled stands for itself.
    const char quote = rest.front();
    QByteArray text;
    for (size_t k = 1; k < rest.size(); ++k) {
        if (rest[k] != quote) {
            text += rest[k];
            continue;
        }
        if (k + 1 < rest.size() && rest[k + 1] == quote) {
            text += quote;
            ++k;
            continue;
        }
        if (k + 1 != rest.size())
            return std::nullopt;
        e.Text = QString::fromLatin1(text);
        return e;
    }
    return std::nullopt; // no closing quote
}

void TScpiLineReader::Feed(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        const char *newline = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char *stop = newline ? newline : end;
        if (!m_skipping) {
            // Never more than one byte past the bound (a '\r' that may still be a line end), so a
            // huge piece is refused without being held.
            const qsizetype room = kMaxLine + 2 - m_partial.size();
            m_partial.append(p, std::min<qsizetype>(stop - p, room));
            const qsizetype length = m_partial.size() - (m_partial.endsWith('\r') ? 1 : 0);
            if (length > kMaxLine) {
                m_partial.clear();
                m_skipping = true;
                refuse(QStringLiteral("The meter's answer is longer than 64 KiB"));
            }
        }
        if (!newline)
            return;
        if (m_skipping) {
            m_skipping = false;
        } else {
            // "\r\r\n" from a meter or adapter that doubles its returns ends a line as "\r\n" does.
            while (m_partial.endsWith('\r'))
                m_partial.chop(1);
            m_lines.push_back({m_partial, {}});
            m_partial.clear();
        }
        p = newline + 1;
    }
}

std::optional<TScpiLineReader::TLine> TScpiLineReader::Next()
{
    if (m_lines.empty())
        return std::nullopt;
    TLine line = std::move(m_lines.front());
    m_lines.pop_front();
    return line;
}

void TScpiLineReader::End()
{
    if (!m_skipping && !m_partial.isEmpty())
        refuse(QStringLiteral("The meter's answer has no line end"));
    m_partial.clear();
    m_skipping = false;
}

void TScpiLineReader::Clear()
{
    m_partial.clear();
    m_skipping = false;
    m_lines.clear();
}

void TScpiLineReader::refuse(const QString &why)
{
    m_lines.push_back({QByteArray(), why});
}

} // namespace Zentrix
