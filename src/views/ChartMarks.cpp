/*
 * Keeps chart marks sorted by x and draws them through Layer, a QCustomPlot item that holds a
 * reference to that same vector. Add, Clear and SetMarks therefore only edit the vector and ask
 * the chart for a repaint. Layer's draw binary-searches the marks in the x range, skips repeats
 * within a pixel column, and keeps labels apart. The x axis's rangeChanged signal is passed on as
 * ViewChanged.
 */
#include "views/ChartMarks.h"

#include "views/Chart.h"

#include <QVarLengthArray>
#include <algorithm>
#include <climits>
#include <cmath>
#include <qcustomplot.h>

namespace Zentrix {

// Draws the marks in the axis rectangle's view, over the line.
class TChartMarks::Layer : public QCPAbstractItem
{
public:
    Layer(QCustomPlot *plot, const std::vector<Mark> &marks) : QCPAbstractItem(plot), m_marks(marks)
    {
        setSelectable(false);
    }
    // Returning -1 means the item is never hit, so clicks reach the plot's zoom handling.
    double selectTest(const QPointF &, bool, QVariant *) const override { return -1; }
    int drawn = 0;

protected:
    void draw(QCPPainter *painter) override
    {
        // Reset first, so Drawn reports 0 for a view with no marks.
        drawn = 0;
        QCPAxisRect *rect = clipAxisRect();
        if (!rect || m_marks.empty())
            return;
        const QCPAxis *x = rect->axis(QCPAxis::atBottom);
        const QCPRange range = x->range();
        const auto before = [](const Mark &m, double v) { return m.X < v; };
        // Both searches rely on m_marks being sorted by X; marks exactly on either bound are
        // included.
        auto it = std::lower_bound(m_marks.begin(), m_marks.end(), range.lower, before);
        const auto end = std::upper_bound(m_marks.begin(), m_marks.end(), range.upper,
                                          [](double v, const Mark &m) { return v < m.X; });
        if (it == end)
            return;
        painter->save();
        painter->setAntialiasing(false);
        QFont font = mParentPlot->font();
        font.setPointSize(8);
        font.setBold(true);
        painter->setFont(font);
        const QFontMetrics fm(font);
        const int top = rect->top(), bottom = rect->bottom();
        int lastPixel = INT_MIN;
        QVarLengthArray<QRgb, 4> colours; // drawn already in the pixel column lastPixel
        int labelsEnd = INT_MIN;          // where the last label drawn ends: labels never overlap
        for (; it != end; ++it) {
            const int px = static_cast<int>(std::lround(x->coordToPixel(it->X)));
            const QRgb rgb = it->Color.rgba();
            // A mark is skipped only when one of the same colour was already drawn in its pixel
            // column: red, red and green at one column draw two lines.
            if (px != lastPixel) {
                lastPixel = px;
                colours.clear();
            } else if (colours.contains(rgb)) {
                continue;
            }
            colours.append(rgb);
            painter->setPen(QPen(it->Color, 1, Qt::DashLine));
            painter->drawLine(QLineF(px, top, px, bottom));
            ++drawn;
            // A label starts 3 px right of its line and reserves 4 px after its text. A 40-px
            // label at column 100 sets labelsEnd to 147, so the next label needs a column of 145
            // or more.
            if (!it->Label.isEmpty() && px + 3 > labelsEnd) {
                painter->setPen(it->Color);
                painter->drawText(QPointF(px + 3, top + 2 + fm.ascent()), it->Label);
                labelsEnd = px + 3 + fm.horizontalAdvance(it->Label) + 4;
            }
        }
        painter->restore();
    }

private:
    const std::vector<Mark> &m_marks;
};

TChartMarks::TChartMarks(TChart *chart) : QObject(chart), m_chart(chart)
{
    m_layer = new Layer(chart->Plot(), m_marks);
    connect(chart->Plot()->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            &TChartMarks::ViewChanged);
}

TChartMarks::~TChartMarks()
{
    // The QPointer is null when the plot was destroyed first and took the item with it.
    if (m_layer)
        m_layer->parentPlot()->removeItem(m_layer);
}

void TChartMarks::Add(const Mark &mark)
{
    // Marks come in the run's order; one for an earlier sample goes to its place.
    const auto at = std::upper_bound(m_marks.begin(), m_marks.end(), mark.X,
                                     [](double v, const Mark &m) { return v < m.X; });
    m_marks.insert(at, mark);
    m_chart->Repaint();
}

void TChartMarks::Clear()
{
    m_marks.clear();
    m_chart->Repaint();
}

void TChartMarks::SetMarks(std::vector<Mark> marks)
{
    m_marks = std::move(marks);
    std::stable_sort(m_marks.begin(), m_marks.end(), [](const Mark &a, const Mark &b) { return a.X < b.X; });
    m_chart->Repaint();
}

int TChartMarks::Drawn() const
{
    return m_layer ? m_layer->drawn : 0;
}

} // namespace Zentrix
