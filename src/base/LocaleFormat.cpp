/*
 * Gives the locale's decimal and time separators and formats times with them. The decimal
 * separator is read from the system locale on first use; a test can set it or reset it. The time
 * separator is fixed once per process. The current time of day and local second are cached per
 * epoch second, so calls within the same second share one local-time lookup.
 */
#include "base/LocaleFormat.h"

#include <QLocale>
#include <optional>

namespace Zentrix {

namespace {
std::optional<QChar> g_separator;

// Pads to at least two digits: 7 becomes "07", and 123 stays "123".
QString two(int v) { return QString::number(v).rightJustified(2, QChar('0')); }
} // namespace

QChar DecimalSeparator()
{
    if (!g_separator) {
        const QString point = QLocale::system().decimalPoint();
        // If the locale gives no decimal point, '.' is used.
        g_separator = point.isEmpty() ? QChar('.') : point.at(0);
    }
    return *g_separator;
}

void SetDecimalSeparator(QChar sep) { g_separator = sep; }

void ResetDecimalSeparator() { g_separator.reset(); }

QChar TimeSeparator()
{
    static const QChar sep = [] {
        // The first character after the hour field of the locale's short time format.
        const QString f = QLocale::system().timeFormat(QLocale::ShortFormat);
        qsizetype i = f.indexOf(QChar('h'), 0, Qt::CaseInsensitive);
        while (i >= 0 && i < f.size() && f.at(i).toLower() == QChar('h'))
            ++i;
        // For "h:mm AP", the character after the hour is ':'; for "HH.mm" it is '.'. If there is
        // no hour field, or the next character is a space, a letter or a digit, ':' is used.
        return (i > 0 && i < f.size() && !f.at(i).isLetterOrNumber() && f.at(i) != QChar(' ')) ? f.at(i)
                                                                                              : QChar(':');
    }();
    return sep;
}

QString FormatTimeOfDay(const QTime &t)
{
    const QChar s = TimeSeparator();
    return two(t.hour()) + s + two(t.minute()) + s + two(t.second());
}

namespace {
struct SecondCache
{
    qint64 second = -1;
    QDateTime local;
    QString text;
};
SecondCache &currentSecond()
{
    static SecondCache c;
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    // The lookup and formatting are redone only when the epoch second changes.
    if (second != c.second) {
        c.second = second;
        c.local = QDateTime::fromSecsSinceEpoch(second);
        c.text = FormatTimeOfDay(c.local.time());
    }
    return c;
}
} // namespace

QString CurrentTimeOfDayText() { return currentSecond().text; }

QDateTime CurrentLocalSecond() { return currentSecond().local; }

QString FormatClock(const QDateTime &t)
{
    const QDate d = t.date();
    return two(d.month()) + QChar('-') + two(d.day()) + QChar('-') + QString::number(d.year()) + QChar(' ')
           + FormatTimeOfDay(t.time());
}

} // namespace Zentrix
