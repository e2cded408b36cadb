#pragma once

// What a SCPI bench meter answers, read into typed values: readings, its function, its error
// queue. Pure functions, no I/O; the line reader bounds what a meter may send as one answer.
#include "acquisition/ReadingRule.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace Zentrix {

// One number of a reading answer. Overloads are +-infinity and "not a number" is NaN, as
// ReadingToLine takes them.
struct TScpiNumber
{
    double Value = 0;
    // Decimals of the mantissa as written ("+1.23456789E+00": 8).
    int Decimals = 0;
    // Decimals of the value in its unit, as TReading::Digits counts them: the mantissa's decimals
    // less the exponent ("1.2e3": -2, "+1.234567E-03": 9).
    int Digits = 0;
};

// A reading answer: every number of a list, or the text that says why it is none.
struct TScpiReading
{
    std::vector<TScpiNumber> Values;
    QString Error;
    bool Ok() const { return Error.isEmpty(); }
};

// "+1.23456789E+00", "-0.000123", " 1.2e3\n", "1.0,2.0". 9.9E37 is the SCPI overload (its sign
// kept), 9.91E37 the SCPI "not a number".
TScpiReading ParseScpiReading(QByteArrayView answer);
// The first value alone, or the error text.
std::optional<TScpiNumber> ParseScpiFirstValue(QByteArrayView answer, QString *error = nullptr);

// What a function answer (FUNC? or CONF?) says is measured.
struct TScpiFunction
{
    Quantity Mq = Quantity::Voltage;
    std::uint32_t Flags = 0;
    Unit U = Unit::Volt;
};

// "\"VOLT:AC\"", "VOLTage", "\"VOLT +1.000000E+01,+3.000000E-06\"": nothing for a function the
// table does not know (the caller keeps the function of its settings then).
std::optional<TScpiFunction> ParseScpiFunction(QByteArrayView answer);

// A SYST:ERR? answer: -113,"Undefined header"; code 0 is "No error".
struct TScpiError
{
    int Code = 0;
    QString Text;
};
std::optional<TScpiError> ParseScpiError(QByteArrayView answer);

// Bytes from a socket, a usbtmc device or a serial line cut into answer lines, each ended by
// "\n" or "\r\n". A line longer than kMaxLine is refused as soon as it passes the bound (its
// bytes are dropped up to its end), so a meter that never ends a line cannot fill the memory.
class TScpiLineReader
{
public:
    static constexpr qsizetype kMaxLine = 64 * 1024;

    // A line without its end, or the reason it was refused.
    struct TLine
    {
        QByteArray Text;
        QString Error;
        bool Ok() const { return Error.isEmpty(); }
    };

    void Feed(QByteArrayView bytes);
    // The next line or refusal, in the order they came.
    std::optional<TLine> Next();
    // The stream ended: what is left without a line end is refused.
    void End();
    // Bytes of a line not yet ended (those of a refused line not counted).
    qsizetype Pending() const { return m_partial.size(); }
    void Clear();

private:
    void refuse(const QString &why);

    QByteArray m_partial;
    bool m_skipping = false;
    std::deque<TLine> m_lines;
};

} // namespace Zentrix
