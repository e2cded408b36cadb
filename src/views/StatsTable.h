#pragma once

#include "model/RunStatistics.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <optional>

namespace Zentrix {

// One channel of the run as the Statistics window shows it.
struct TStatsRow
{
    QString Channel, Unit;
    StatFigures Figures;
};

// A figure in text: digits significant digits ('g', enough for a 6½-digit meter at 10) with the
// locale's decimal separator; empty for a figure without a value.
QString StatNumber(const std::optional<double> &v, int digits = 10);

// The figures of a graph's view in one line: n, mean, std dev, min, max, slope an hour, overloads
// and blanks, with 7 significant digits so that the line fits a Graph window; "-" for a figure
// without a value.
QString StatsLine(const StatFigures &f);
// The same figures one a line with 10 digits, for the line's tool tip.
QString StatsLines(const StatFigures &f);

// The Statistics window's table: one row a channel, in the order given, the figures as text.
class TStatsTable : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column {
        scChannel,
        scUnit,
        scCount,
        scMean,
        scStdDev,
        scMin,
        scMax,
        scFirst,
        scLast,
        scSlope,
        scOverloads,
        scBlanks,
        scColumns
    };

    using QAbstractTableModel::QAbstractTableModel;

    static QString Heading(int column);
    // New figures for the rows. The same channels as before only change the cells, so a row the
    // operator selected stays selected from one second to the next.
    void SetRows(QList<TStatsRow> rows);
    const QList<TStatsRow> &Rows() const { return m_rows; }
    // A cell's text as shown.
    QString Text(int row, int column) const;
    // The headings and then each row, cells parted by tabs, lines ended by a newline.
    QString TabText() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<TStatsRow> m_rows;
};

} // namespace Zentrix
