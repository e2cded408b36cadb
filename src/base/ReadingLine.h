#pragma once

#include <QString>
#include <QStringView>

namespace Zentrix {

// The fields of a reading line as they stand, untrimmed: the function code (characters 1-2), the
// value field (3-9) and the unit (10-13). A short line gives what it has.
inline QStringView CodeOf(QStringView line) { return line.left(2); }
inline QStringView FieldOf(QStringView line) { return line.mid(2, 7); }
inline QStringView UnitOf(QStringView line) { return line.mid(9, 4); }

// One 13-character meter line: 1-2 function code, 3-9 value, 10-13 unit.
// Fields are taken by position and trimmed, so a trailing CR never reaches them.
QString LineFunction(const QString &line);
QString LineValue(const QString &line);
QString LineUnit(const QString &line);

} // namespace Zentrix
