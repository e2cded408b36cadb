#pragma once

#include "base/ValueRules.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace Zentrix {

// One sample as the run hands it on, judged once where it came in: its four reading lines as the
// data sheet shows them (main, sub1, sub2, sub3) and each line's value field judged by the value
// rules. Every listener reads the judgement; none parses a line again.
struct TSample
{
    int Number = 0;
    QDateTime Stamp; // local date and time of the sample
    QString Time;    // its time of day as the data sheet shows it
    qint64 TakenMs = 0; // when the run took it, in ms since the epoch (0: not known, a row read back)
    QString Main, Sub1, Sub2, Sub3;
    std::array<ValueJudge, 4> Values;
    // Each value with every digit the device gave, in the unit of its line, where the line's
    // seven characters cannot hold them all (a 6½-digit meter); NaN where the line is the value.
    std::array<double, 4> Full = {kNoFull, kNoFull, kNoFull, kNoFull};
    static constexpr double kNoFull = std::numeric_limits<double>::quiet_NaN();
    bool HasFull() const { return !std::isnan(Full[0]) || !std::isnan(Full[1]) || !std::isnan(Full[2]) || !std::isnan(Full[3]); }
    // A channel's number for a listener: the full number where there is one, else the line's.
    std::optional<double> ValueOf(int channel) const
    {
        const double f = Full[static_cast<size_t>(channel & 3)];
        return std::isnan(f) ? SampleNumber(Values[static_cast<size_t>(channel & 3)]) : std::optional<double>(f);
    }
    bool Accepted = true;
    // Read back from a sheet or a file, not taken from the meter now.
    bool Replayed = false;
    // Readings of the meter family's counted display; false for a device of other digits (a
    // libsigrok meter), whose scale comes from the reading's own digits.
    bool Counted = true;

    const QString &Line(int channel) const
    {
        switch (channel) {
        case 1:
            return Sub1;
        case 2:
            return Sub2;
        case 3:
            return Sub3;
        default:
            return Main;
        }
    }
};

// Judges the value field of each of the sample's lines.
void JudgeSample(TSample &s);

} // namespace Zentrix
