#pragma once

// Computed channels: named expressions over the readings of a bench's meters, compiled once and
// evaluated once a tick.
//
// - A meter's channels are NAME.main, NAME.sub1, NAME.sub2 and NAME.sub3 (the name as defined); a
//   computed channel is named bare and may use only those defined before it.
// - Every value is in base units: 999.9mV is 0.9999 (V), so a range change does not jump.
// - integral(x) is the trapezoid area of x over the run's time in seconds; mean(x, N) the mean of
//   the last N numbers of x; slope(x, N) the least-squares slope per second of the last N numbers of
//   x (from 2 on). x is a channel name, N a whole number of 2 or more. The rest is muparser's own:
//   operators, sin, sqrt, min, max, ...
// - A value is blank when anything it reads is an overload or blank, when a function has not yet
//   seen enough numbers, or when the result is not finite (a division by zero is blank, never inf).
// - integral, mean and slope move on only with numbers. A blank breaks the trapezoid: no area over a
//   span that ends blank, and the next number starts a new one.
// - A definition that does not compile keeps its place and is always blank; Errors() says why.

#include "meters/BenchSpec.h"

#include <QList>
#include <QString>
#include <array>
#include <memory>
#include <optional>

namespace Zentrix {

struct TCalcError
{
    int position = -1; // in the expression, from 0; -1 when none
    QString text;
};

// The error as one sentence for a warning, with the character it stands at counted from 1.
QString DescribeCalcError(const TCalcError &e);

class TComputedSet
{
public:
    explicit TComputedSet(const TBenchSpec &spec);
    ~TComputedSet();
    TComputedSet(const TComputedSet &) = delete;
    TComputedSet &operator=(const TComputedSet &) = delete;

    const QList<std::optional<TCalcError>> &Errors() const { return m_errors; }
    bool Ok(int calc) const;

    // One expression alone against the spec's meters and the computed channels before it (all of
    // them when def is not one of the spec's).
    static std::optional<TCalcError> Check(const TBenchSpec &spec, const TCalcDef &def);

    // One tick: the run's time in ms from its start, each meter's four lines in meter order (a
    // meter that did not answer gives empty lines). One value per computed channel, in base units.
    // full: each meter's full numbers in the unit of its lines (NaN: the line's value), where known.
    QList<std::optional<double>> Tick(qint64 ms, const QList<std::array<QString, 4>> &lines,
                                      const QList<std::array<double, 4>> &full = {});
    // A new run: the functions forget what they have seen.
    void Reset();

    // A value as a 13-character reading line: code "CC", the value right-aligned in 7 characters with
    // as many digits as fit, rounded, the unit's first 4 characters. A value too long for 7 characters
    // is the overload mark "     OL" ("    -OL" below zero); a blank value is 7 blanks.
    static QString LineOf(const std::optional<double> &value, const QString &unit);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QList<std::optional<TCalcError>> m_errors;
};

} // namespace Zentrix
