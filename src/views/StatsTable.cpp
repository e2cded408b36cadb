/*
 * Turns run statistics into text. StatNumber formats one figure, and StatsLine and StatsLines
 * build a one-line summary and a multi-line summary from the same figures. TStatsTable serves the
 * figures as a table model with one row per channel. Text is the single source of cell strings for
 * both data and TabText, so the table and the tab-separated text agree. SetRows compares the
 * channel names row by row to choose between a full model reset and a plain cell update.
 */
#include "views/StatsTable.h"

#include "base/LocaleFormat.h"

#include <QDateTime>

namespace Zentrix {

QString StatNumber(const std::optional<double> &v, int digits)
{
    if (!v)
        return {};
    // With 10 digits, 0.000012345 becomes "1.2345e-05" and 1234.5 stays "1234.5"; the separator
    // swap also reaches the point inside an exponent form.
    QString text = QString::number(*v, 'g', digits);
    const QChar sep = DecimalSeparator();
    if (sep != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), sep);
    return text;
}

namespace {

std::optional<double> valueOf(const std::optional<StatPoint> &p)
{
    // A missing point gives no value, which StatNumber turns into an empty string.
    return p ? std::optional<double>(p->Value) : std::nullopt;
}

QString orDash(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("-") : s;
}

} // namespace

QString StatsLine(const StatFigures &f)
{
    // Seven digits shorten the figures: a mean of 12.3456789 shows as "12.34568".
    const auto n = [](const std::optional<double> &v) { return orDash(StatNumber(v, 7)); };
    // The five-string arg fills %2 to %6 in one pass, so a "%" inside a figure's text is never
    // taken as a later placeholder.
    return QStringLiteral(
               "n %1   mean %2   std dev %3   min %4   max %5   slope %6 /h   overloads %7   blanks %8")
        .arg(f.Numbers)
        .arg(n(f.Mean), n(f.StdDev), n(valueOf(f.Min)), n(valueOf(f.Max)), n(f.SlopePerHour))
        .arg(f.Overloads)
        .arg(f.Blanks);
}

QString StatsLines(const StatFigures &f)
{
    const auto n = [](const std::optional<double> &v) { return orDash(StatNumber(v)); };
    return QStringList(
               {QStringLiteral("n: %1").arg(f.Numbers), QStringLiteral("mean: ") + n(f.Mean),
                QStringLiteral("std dev: ") + n(f.StdDev), QStringLiteral("min: ") + n(valueOf(f.Min)),
                QStringLiteral("max: ") + n(valueOf(f.Max)), QStringLiteral("slope /h: ") + n(f.SlopePerHour),
                QStringLiteral("overloads: %1").arg(f.Overloads), QStringLiteral("blanks: %1").arg(f.Blanks)})
        .join(QLatin1Char('\n'));
}

QString TStatsTable::Heading(int column)
{
    // The order must follow the Column enum, because a column number indexes straight into this
    // array.
    static const char *const headings[scColumns] = {"Channel", "Unit",     "Count",     "Mean",
                                                    "Std dev", "Min",      "Max",       "First",
                                                    "Last",    "Slope /h", "Overloads", "Blanks"};
    return column >= 0 && column < scColumns ? QString::fromLatin1(headings[column]) : QString();
}

void TStatsTable::SetRows(QList<TStatsRow> rows)
{
    // Rows are compared by Channel alone and in order; units and figures may differ without
    // forcing a reset.
    bool sameChannels = rows.size() == m_rows.size();
    for (qsizetype r = 0; sameChannels && r < rows.size(); ++r)
        sameChannels = rows[r].Channel == m_rows[r].Channel;
    if (!sameChannels) {
        // A different channel list resets the model, and attached views then treat it as a new
        // table and drop their selection.
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return;
    }
    // With the same channels, one dataChanged call covers every cell. An empty list sends no
    // signal, since index(-1, ...) would be invalid.
    m_rows = std::move(rows);
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, scColumns - 1));
}

QString TStatsTable::Text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const TStatsRow &r = m_rows[row];
    const StatFigures &f = r.Figures;
    switch (column) {
    case scChannel:
        return r.Channel;
    case scUnit:
        return r.Unit;
    case scCount:
        // Counts are plain integers, so they get no decimal-separator swap.
        return QString::number(f.Numbers);
    case scMean:
        return StatNumber(f.Mean);
    case scStdDev:
        return StatNumber(f.StdDev);
    case scMin:
        return StatNumber(valueOf(f.Min));
    case scMax:
        return StatNumber(valueOf(f.Max));
    case scFirst:
        return StatNumber(valueOf(f.First));
    case scLast:
        return StatNumber(valueOf(f.Last));
    case scSlope:
        return StatNumber(f.SlopePerHour);
    case scOverloads:
        return QString::number(f.Overloads);
    case scBlanks:
        return QString::number(f.Blanks);
    default:
        return {};
    }
}

QString TStatsTable::TabText() const
{
    QStringList cells;
    for (int c = 0; c < scColumns; ++c)
        cells << Heading(c);
    // The heading line comes first, in the same column order as the cells below it.
    QString text = cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (int r = 0; r < rowCount(); ++r) {
        cells.clear();
        for (int c = 0; c < scColumns; ++c)
            cells << Text(r, c);
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

int TStatsTable::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TStatsTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : scColumns;
}

QVariant TStatsTable::data(const QModelIndex &index, int role) const
{
    // The column is not checked here; Text returns an empty string for an unknown column.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return Text(index.row(), column);
    case Qt::TextAlignmentRole:
        // Channel and Unit are left-aligned, and every figure column is right-aligned.
        return column <= scUnit ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole: {
        // Where an extreme, the first or the last number stands in the run.
        const StatFigures &f = m_rows[index.row()].Figures;
        // Only Min, Max, First and Last carry a point; any other column gives nullptr and gets no
        // sample tip.
        const std::optional<StatPoint> *p = column == scMin     ? &f.Min
                                            : column == scMax   ? &f.Max
                                            : column == scFirst ? &f.First
                                            : column == scLast  ? &f.Last
                                                                : nullptr;
        // A tip needs both a point column and a point that holds a value; an empty column shows no
        // tip.
        if (p && *p)
            return QStringLiteral("Sample %1, %2")
                .arg((*p)->Index)
                .arg(FormatClock(QDateTime::fromMSecsSinceEpoch((*p)->Ms)));
        // The cell itself shows the population figure, and the tip adds the sample one when it
        // exists.
        if (column == scStdDev && f.SampleStdDev)
            return QStringLiteral("Sample standard deviation (n - 1): ") + StatNumber(f.SampleStdDev);
        return {};
    }
    default:
        return {};
    }
}

QVariant TStatsTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers are left to the base class; only column headings come from here.
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return Heading(section);
    if (role == Qt::ToolTipRole) {
        switch (section) {
        case scCount:
            return QStringLiteral("Samples with a number");
        case scStdDev:
            return QStringLiteral("Standard deviation of the population (divides by n)");
        case scSlope:
            return QStringLiteral("Least-squares slope against time, per hour");
        default:
            return {};
        }
    }
    return {};
}

} // namespace Zentrix
