/*
 * Draws a smoothed line over a gradient fill and moves it from one series to the next. New samples
 * are scaled to the unit square, and the series they replace becomes the starting shape. The
 * transition feeds a progress value to the painter, and each paint blends the two series, builds
 * the path for the current size, then fills and strokes it. Because the series hold unit
 * coordinates, a resize needs no rescaling of the data.
 */
#include "widgets/LineChart.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
    double lineChartUnit(double value, double min, double max)
    {
        // With max equal to min this is 0 / 0, a NaN that becomes 0, so a flat series lies on the
        // baseline. Otherwise 20 between 10 and 30 gives 0.5.
        const double unit = (value - min) / (max - min);
        return std::isnan(unit) ? 0.0 : unit;
    }
}

LineChartPainter::LineChartPainter(const QColor &color, QList<QPointF> previous, QList<QPointF> next, double progress)
    : m_color(color)
    , m_previous(std::move(previous))
    , m_next(std::move(next))
    , m_progress(progress)
    , m_stroke(color, 2)
{
}

QList<QPointF> LineChartPainter::renderPoints(const QList<Point> &points)
{
    QList<QPointF> result;
    if (points.isEmpty())
        return result;
    double minX = points.first().x;
    double maxX = minX;
    double minY = points.first().y;
    double maxY = minY;
    for (const Point &p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    result.reserve(points.size());
    for (const Point &p : points)
        result.append({ lineChartUnit(p.x, minX, maxX), lineChartUnit(p.y, minY, maxY) });
    return result;
}

void LineChartPainter::setSeries(QList<QPointF> previous, QList<QPointF> next)
{
    m_previous = std::move(previous);
    m_next = std::move(next);
}

void LineChartPainter::setColor(const QColor &color)
{
    m_color = color;
    m_stroke.setColor(color);
}

const QList<QPointF> &LineChartPainter::interpolatePoints(double progress)
{
    // Resizing keeps the capacity, so steady frames do not allocate.
    m_interpolated.resize(m_next.size());
    for (qsizetype i = 0; i < m_next.size(); ++i) {
        const QPointF &to = m_next[i];
        if (i < m_previous.size()) {
            const QPointF &from = m_previous[i];
            m_interpolated[i] = from + (to - from) * progress;
        } else {
            m_interpolated[i] = to;
        }
    }
    return m_interpolated;
}

void LineChartPainter::buildPath(QPainterPath &path, const QList<QPointF> &points, const QSizeF &size)
{
    path.clear();
    if (points.isEmpty())
        return;
    const double w = size.width();
    const double h = size.height();
    const auto place = [w, h](const QPointF &p) { return QPointF(p.x() * w, (1 - p.y()) * h); };
    path.moveTo(place(points.first()));
    // An inner point only steers a curve that ends halfway to its successor, which keeps the
    // joints smooth. For (0, 0), (0.5, 1), (1, 0) one curve steers by (0.5, 1) and ends at (0.75,
    // 0.5), then a straight piece reaches (1, 0). Two points skip the loop and give a plain
    // segment.
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        const QPointF control = place(points[i]);
        const QPointF end = place((points[i] + points[i + 1]) / 2);
        path.quadTo(control, end);
    }
    path.lineTo(place(points.last()));
}

const QPainterPath &LineChartPainter::linePath(const QSizeF &size)
{
    buildPath(m_line, interpolatePoints(m_progress), QSizeF(size.width(), size.height() * 0.7));
    return m_line;
}

const QBrush &LineChartPainter::fillBrush(const QSizeF &size)
{
    const QColor fill = fillColor();
    // The gradient depends on size and colour alone, so these are the cache key and the colour
    // setters need not clear it.
    if (size != m_brushSize || fill != m_brushColor) {
        QLinearGradient gradient(QPointF(size.width() / 2, 0), QPointF(size.width() / 2, size.height() + 4));
        QColor top = fill;
        top.setAlpha(0x61);
        QColor bottom = fill;
        bottom.setAlpha(0x0F);
        gradient.setColorAt(0, top);
        gradient.setColorAt(1, bottom);
        gradient.setSpread(QGradient::PadSpread);
        m_fillBrush = QBrush(gradient);
        m_brushSize = size;
        m_brushColor = fill;
    }
    return m_fillBrush;
}

void LineChartPainter::paint(QPainter &painter, const QSizeF &size)
{
    if (m_next.isEmpty())
        return;
    const QPainterPath &line = linePath(size);
    m_fill.clear();
    m_fill.addPath(line);
    // Continues from the line's last point, down and back along a base 4 px below the box, to
    // close the area.
    m_fill.lineTo(size.width(), size.height() + 4);
    m_fill.lineTo(0, size.height() + 4);
    m_fill.closeSubpath();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(m_fill, fillBrush(size));
    painter.strokePath(line, m_stroke);
}

LineChart::LineChart(
    const QList<Point> &points, const QColor &color, std::chrono::milliseconds duration, QWidget *parent)
    : QWidget(parent)
    , m_points(points)
    , m_painter(color, {}, {})
    , m_transition(this, duration, [this](double progress) { m_painter.setProgress(progress); })
{
    setObjectName(QStringLiteral("lineChart"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    const QList<QPointF> normalised = LineChartPainter::renderPoints(m_points);
    // Both series are equal, so the first frame shows the final line whatever the progress.
    m_painter.setSeries(normalised, normalised);
}

LineChart::~LineChart() = default;

void LineChart::setPoints(const QList<Point> &points)
{
    // Compares storage, not values: an equal list with its own buffer still restarts the
    // transition.
    if (points.isSharedWith(m_points))
        return;
    m_points = points;
    // The former target becomes the start of the move; setSeries takes it by value, so replacing
    // the target cannot disturb it.
    m_painter.setSeries(m_painter.next(), LineChartPainter::renderPoints(m_points));
    m_transition.restart();
}

void LineChart::setColor(const QColor &color)
{
    m_painter.setColor(color);
    update();
}

void LineChart::setFillColor(const QColor &color)
{
    m_painter.setFillColor(color);
    update();
}

double LineChart::progress() const
{
    return m_painter.progress();
}

void LineChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_painter.paint(painter, QSizeF(size()));
}
