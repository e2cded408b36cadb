#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

namespace Zentrix {

class TChart;

// Marks along a chart's horizontal axis, such as an alarm raised or cleared at a sample: a dashed
// vertical line in the mark's colour with its label at the top. The marks are kept here in order
// of x and drawn at each replot for the view alone, at most one line a pixel column and colour, so
// the hundreds of marks of a run of days cost a replot what the marks in view cost.
// It also tells when the chart's horizontal range changes, whatever changed it.
class TChartMarks : public QObject
{
    Q_OBJECT

public:
    struct Mark
    {
        double X = 0;
        QColor Color;
        QString Label;
    };

    // The marks draw on chart and live no longer than this object.
    explicit TChartMarks(TChart *chart);
    ~TChartMarks() override;

    void Add(const Mark &mark);
    void Clear();
    // All marks, in order of x (marks at one x in the order added).
    const std::vector<Mark> &Marks() const { return m_marks; }
    void SetMarks(std::vector<Mark> marks);
    // How many lines the last replot drew.
    int Drawn() const;

signals:
    // The horizontal range shown changed: a zoom or its undoing, the view following new points or
    // the cursor, a clear.
    void ViewChanged();

private:
    class Layer;
    TChart *m_chart;
    // Owned by the plot, which may go first.
    QPointer<Layer> m_layer;
    std::vector<Mark> m_marks;
};

} // namespace Zentrix
