/*
 * A line chart over QCustomPlot whose points live in a shared TracePoints store. They reach the
 * plot's graph only in Decimate, which runs before every replot and copies in the points in view
 * or their decimated extremes. Every change calls Repaint, which folds requests through a
 * single-shot timer into at most one replot per 40 ms. Each TChartAxis edits its plot axis and
 * ticker in Impl through its chart. Keep and PutBack swap the whole shown state, sharing the
 * points rather than copying them.
 */
#include "views/Chart.h"

#include "base/AppError.h"
#include "model/ChannelScale.h"
#include "ui/FramePacer.h"
#include "ui/Guarded.h"
#include "model/TracePoints.h"

#include <QElapsedTimer>
#include <algorithm>
#include <limits>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <qcustomplot.h>

namespace Zentrix {

namespace {

// Labels every Increment, written in the axis's number format.
class FormatTicker : public QCPAxisTickerFixed
{
public:
    QString format;

protected:
    QString getTickLabel(double tick, const QLocale &, QChar, int) override
    {
        // An empty format labels with "#0"; the locale and precision that QCustomPlot passes in
        // are ignored.
        return FormatValue(tick, format.isEmpty() ? QStringLiteral("#0") : format);
    }
};

// Adds three hooks to the plot's mouse handling, which TChart sets to record, report and undo
// zooms.
class PlotWidget : public QCustomPlot
{
public:
    using QCustomPlot::QCustomPlot;
    std::function<void()> onPress;
    std::function<void()> onZoomed;
    std::function<void()> onUndo;

protected:
    // Called before the base handler, so the ranges are read before a drag can change them.
    void mousePressEvent(QMouseEvent *e) override
    {
        if (onPress)
            onPress();
        QCustomPlot::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A release that ends a zoom rectangle changes the x range; a plain click leaves it equal
        // and reports nothing.
        const QCPRange before = xAxis->range();
        QCustomPlot::mouseReleaseEvent(e);
        if (xAxis->range() != before && onZoomed)
            onZoomed();
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        QCustomPlot::mouseDoubleClickEvent(e);
        if (onUndo)
            onUndo();
    }
};

} // namespace

struct TChart::Impl
{
    PlotWidget *plot = nullptr;
    // Draws the points in view, or, when they far outnumber the pixels, their pyramid of extremes.
    QCPGraph *line = nullptr;
    // Replaced, not emptied, by a clear: what Keep holds stays whole.
    std::shared_ptr<TracePoints> points = std::make_shared<TracePoints>();
    // Output buffer for TracePoints::Decimate, kept across replots so that its storage is reused.
    std::vector<std::pair<double, double>> scratch;
    QCPItemLine *cursor = nullptr;
    QSharedPointer<FormatTicker> leftTicker, bottomTicker;
    QTimer replotTimer;
    QElapsedTimer sinceReplot;
    // The ranges before the first of a run of zooms; zoomed says whether they hold a view to
    // return to.
    QCPRange beforeZoomX, beforeZoomY;
    bool zoomed = false;
    bool held = false;
};

TChart::TChart(QWidget *parent) : QWidget(parent), d(std::make_unique<Impl>())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->plot = new PlotWidget(this);
    layout->addWidget(d->plot);
    d->plot->setNoAntialiasingOnDrag(true);
    d->plot->setPlottingHint(QCP::phFastPolylines, true);
    d->line = d->plot->addGraph();
    d->line->setAdaptiveSampling(true);
    d->line->setLineStyle(QCPGraph::lsLine);
    d->cursor = new QCPItemLine(d->plot);
    d->cursor->setPen(QPen(QColor(0, 0, 255), 1));
    d->cursor->setVisible(false);
    d->cursor->setClipToAxisRect(true);
    d->leftTicker.reset(new FormatTicker);
    d->bottomTicker.reset(new FormatTicker);
    d->bottomTicker->setTickStep(10);
    d->bottomTicker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    d->leftTicker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    d->plot->yAxis->setTicker(d->leftTicker);
    d->plot->xAxis->setTicker(d->bottomTicker);
    d->plot->xAxis->setTickLengthIn(0);
    d->plot->xAxis->setTickLengthOut(5);
    d->plot->xAxis->setRange(0, 100);
    d->plot->yAxis->setRange(-4.1, 4);
    // A drag with the left button zooms to the rectangle; a double click undoes the zoom.
    d->plot->setSelectionRectMode(QCP::srmZoom);
    d->plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    d->plot->onPress = [this] {
        // Only the first zoom records the ranges, so one undo after several zooms returns to the
        // view before all of them.
        if (!d->zoomed) {
            d->beforeZoomX = d->plot->xAxis->range();
            d->beforeZoomY = d->plot->yAxis->range();
        }
    };
    d->plot->onZoomed = [this] {
        d->zoomed = true;
        emit Zoomed();
    };
    d->plot->onUndo = [this] { UndoZoom(); };
    // Every replot, also the plot's own after a drag or for a picture, draws from the right points.
    connect(d->plot, &QCustomPlot::beforeReplot, this, &TChart::Decimate);
    d->replotTimer.setSingleShot(true);
    connect(&d->replotTimer, &QTimer::timeout, this, Guarded([this] {
                // Painted with the rest of its window's frame when that window is paced.
                if (FramePacer *pacer = FramePacer::Of(this))
                    pacer->Touch();
                ReplotNow();
            }));
    // The clock starts at once, so the first Repaint is timed from construction.
    d->sinceReplot.start();
}

TChart::~TChart() = default;

// Axis

double TChartAxis::Minimum() const
{
    // Each axis object picks its plot axis by m_horizontal: x for the bottom axis, y for the left.
    const QCPAxis *a = m_horizontal ? m_chart->d->plot->xAxis : m_chart->d->plot->yAxis;
    return a->range().lower;
}

double TChartAxis::Maximum() const
{
    const QCPAxis *a = m_horizontal ? m_chart->d->plot->xAxis : m_chart->d->plot->yAxis;
    return a->range().upper;
}

void TChartAxis::SetMinimum(double v)
{
    QCPAxis *a = m_horizontal ? m_chart->d->plot->xAxis : m_chart->d->plot->yAxis;
    // Equal bounds are allowed. The check is against the range before this change: to move 0..10
    // to 20..30, call SetMaximum(30) first, since SetMinimum(20) would throw.
    if (v > a->range().upper)
        throw AppError(QStringLiteral("Axis minimum value must be less than or equal to maximum"));
    a->setRangeLower(v);
    m_chart->Repaint();
}

void TChartAxis::SetMaximum(double v)
{
    QCPAxis *a = m_horizontal ? m_chart->d->plot->xAxis : m_chart->d->plot->yAxis;
    if (v < a->range().lower)
        throw AppError(QStringLiteral("Axis maximum value must be greater than or equal to minimum"));
    a->setRangeUpper(v);
    m_chart->Repaint();
}

void TChartAxis::SetIncrement(double v)
{
    m_increment = v;
    // m_increment keeps the value asked for, even 0, so Increment and Keep return it rather than
    // the step the ticker uses.
    auto &t = m_horizontal ? m_chart->d->bottomTicker : m_chart->d->leftTicker;
    // A step of 0 would ask for endless labels; the chart then chooses one.
    if (v > 0) {
        t->setTickStep(v);
        t->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    } else {
        t->setTickStep(1);
        t->setScaleStrategy(QCPAxisTickerFixed::ssPowers);
    }
    m_chart->Repaint();
}

void TChartAxis::SetLabelFormat(const QString &f)
{
    m_format = f;
    (m_horizontal ? m_chart->d->bottomTicker : m_chart->d->leftTicker)->format = f;
    m_chart->Repaint();
}

bool TChartAxis::GridVisible() const
{
    const QCPAxis *a = m_horizontal ? m_chart->d->plot->xAxis : m_chart->d->plot->yAxis;
    return a->grid()->visible();
}

void TChartAxis::SetGridVisible(bool on)
{
    QCPAxis *a = m_horizontal ? m_chart->d->plot->xAxis : m_chart->d->plot->yAxis;
    a->grid()->setVisible(on);
    m_chart->Repaint();
}

// Chart

void TChart::SetBackColor(const QColor &c)
{
    d->plot->axisRect()->setBackground(QBrush(c));
    Repaint();
}

QColor TChart::BackColor() const { return d->plot->axisRect()->backgroundBrush().color(); }

void TChart::AddXY(int x, double y)
{
    // A point goes only into the store; the graph sees it at the next replot, which Repaint folds
    // together with other requests.
    d->points->Append(x, y);
    Repaint();
}

int TChart::Count() const { return static_cast<int>(d->points->Size()); }

double TChart::XValue(int i) const
{
    // An index out of range, including any index on an empty series, gives NaN rather than
    // failing.
    return i >= 0 && i < Count() ? d->points->Key(static_cast<size_t>(i)) : std::numeric_limits<double>::quiet_NaN();
}

double TChart::YValue(int i) const
{
    return i >= 0 && i < Count() ? d->points->Value(static_cast<size_t>(i)) : std::numeric_limits<double>::quiet_NaN();
}

void TChart::ClearSeries()
{
    // The store is replaced rather than cleared, so a Kept taken earlier still holds the old
    // points.
    d->points = std::make_shared<TracePoints>();
    d->line->data()->clear();
    Repaint();
}

struct TChart::Kept
{
    std::shared_ptr<TracePoints> points;
    QCPRange x, y;
    double leftIncrement, bottomIncrement;
    QString leftFormat, bottomFormat;
    QPointF cursorStart, cursorEnd;
    bool cursorVisible;
};

std::shared_ptr<const TChart::Kept> TChart::Keep() const
{
    // Shares the current store by pointer; the increments and formats come from the axis objects,
    // which keep the values asked for.
    return std::make_shared<const Kept>(Kept{
        d->points, d->plot->xAxis->range(), d->plot->yAxis->range(), m_left.Increment(),
        m_bottom.Increment(), m_left.LabelFormat(), m_bottom.LabelFormat(), d->cursor->start->coords(),
        d->cursor->end->coords(), d->cursor->visible()});
}

void TChart::PutBack(const Kept &kept)
{
    d->points = kept.points;
    d->line->data()->clear();
    d->plot->xAxis->setRange(kept.x);
    d->plot->yAxis->setRange(kept.y);
    // Each setter below asks for its own repaint, and the pending timer folds them into one.
    m_left.SetIncrement(kept.leftIncrement);
    m_bottom.SetIncrement(kept.bottomIncrement);
    m_left.SetLabelFormat(kept.leftFormat);
    m_bottom.SetLabelFormat(kept.bottomFormat);
    d->cursor->start->setCoords(kept.cursorStart);
    d->cursor->end->setCoords(kept.cursorEnd);
    d->cursor->setVisible(kept.cursorVisible);
    Repaint();
}

void TChart::ReserveSeries(size_t points)
{
    d->points->Reserve(points);
}

std::vector<QPointF> TChart::PointsIn(double xMin, double xMax) const
{
    std::vector<QPointF> out;
    const TracePoints &p = *d->points;
    // Walks forward from the index Find gives for xMin until a key passes xMax, relying on keys
    // never decreasing.
    for (size_t i = p.Find(xMin, false); i < p.Size() && p.Key(i) <= xMax; ++i)
        out.emplace_back(p.Key(i), p.Value(i));
    return out;
}

void TChart::SetSeriesColor(const QColor &c)
{
    d->line->setPen(QPen(c, 1));
    Repaint();
}

QColor TChart::SeriesColor() const { return d->line->pen().color(); }

size_t TChart::SeriesBytes() const { return d->points->Bytes(); }

void TChart::SetCursor(double x0, double x1, double y0, double y1)
{
    d->cursor->start->setCoords(x0, y0);
    d->cursor->end->setCoords(x1, y1);
    d->cursor->setVisible(true);
    Repaint();
}

double TChart::CursorX() const { return d->cursor->start->coords().x(); }
double TChart::CursorY0() const { return d->cursor->start->coords().y(); }
double TChart::CursorY1() const { return d->cursor->end->coords().y(); }

void TChart::HoldRepaints(bool hold)
{
    d->held = hold;
    if (!hold)
        Repaint();
}

void TChart::Repaint()
{
    // A pending timer already covers this request, so repeated calls give one replot.
    if (d->held || d->replotTimer.isActive())
        return;
    // At most one replot per event-loop turn, and no more than 25 a second.
    const qint64 wait = std::max<qint64>(0, 40 - d->sinceReplot.elapsed());
    d->replotTimer.start(static_cast<int>(wait));
}

void TChart::Decimate()
{
    // The points in view, and one beyond each edge so that the line runs on to it. A view of
    // millions of points is drawn from the lowest and highest point of each few samples, so a
    // replot costs what the pixels cost, and no spike is lost.
    const QCPRange range = d->plot->xAxis->range();
    const TracePoints &p = *d->points;
    size_t from = p.Find(range.lower, false);
    size_t to = p.Find(range.upper, true);
    // The checks keep the widened range within 0..Size().
    if (from > 0)
        --from;
    if (to < p.Size())
        ++to;
    const size_t pixels = static_cast<size_t>(std::max(d->plot->axisRect()->width(), 100));
    // The budget is four points per pixel column, with the width taken as at least 100: an
    // 800-pixel plot allows 3200 points.
    p.Decimate(from, to, 4 * pixels, d->scratch);
    QVector<QCPGraphData> shown;
    // When Decimate leaves scratch empty, the raw points from..to are drawn as they are; otherwise
    // scratch's pairs are drawn.
    if (d->scratch.empty()) {
        shown.reserve(static_cast<qsizetype>(to > from ? to - from : 0));
        for (size_t i = from; i < to; ++i)
            shown.append(QCPGraphData(p.Key(i), p.Value(i)));
    } else {
        shown.reserve(static_cast<qsizetype>(d->scratch.size()));
        for (const auto &[key, value] : d->scratch)
            shown.append(QCPGraphData(key, value));
    }
    // true tells QCustomPlot the keys are already sorted, which holds because x never decreases.
    d->line->data()->set(shown, true);
}

void TChart::ReplotNow()
{
    // Stopping the timer drops any pending request, since this replot covers it.
    d->replotTimer.stop();
    d->plot->replot(QCustomPlot::rpImmediateRefresh);
    // The 40 ms spacing in Repaint counts from here.
    d->sinceReplot.restart();
}

void TChart::ZoomTo(double xMin, double xMax)
{
    if (!d->zoomed) {
        d->beforeZoomX = d->plot->xAxis->range();
        d->beforeZoomY = d->plot->yAxis->range();
    }
    d->zoomed = true;
    // Unlike a mouse zoom, only the x range changes; y stays as it was.
    d->plot->xAxis->setRange(xMin, xMax);
    Repaint();
    emit Zoomed();
}

void TChart::UndoZoom()
{
    // Without a zoom there is nothing to restore, and no Zoomed signal is sent.
    if (!d->zoomed)
        return;
    d->zoomed = false;
    d->plot->xAxis->setRange(d->beforeZoomX);
    d->plot->yAxis->setRange(d->beforeZoomY);
    Repaint();
    emit Zoomed();
}

QCustomPlot *TChart::Plot() const { return d->plot; }

} // namespace Zentrix
