#pragma once

#include <QString>
#include <optional>

namespace Zentrix {

// A reading's value in base units: the value field's number times the unit's SI prefix, and the unit
// without the prefix ("DC  1.244mV " is 0.001244 "V"). A prefix counts only before a known base unit,
// so "mm", "dBm" or "m" stay as they are.
struct TBaseValue
{
    double value = 0;
    QString unit;
};

// Nothing for an overload, a blank or a value field that is not wholly a number.
std::optional<TBaseValue> BaseValueOf(const QString &line);

// The unit text split into its factor and base unit ("kOhm" is 1000 and "Ohm"); a unit that is not
// a prefix before a known base unit is 1 and itself, trimmed.
TBaseValue SplitUnit(const QString &unit);

} // namespace Zentrix
