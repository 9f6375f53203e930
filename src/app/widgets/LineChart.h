#pragma once

#include <QBrush>
#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <chrono>

#include "widgets/ChartTransition.h"

class QPainter;

/// One sample of a line chart, in the caller's units.
struct Point
{
    double x = 0;
    double y = 0;

    bool operator==(const Point &) const = default;
};

/// Paints one frame of a line chart: the line between two normalised series
/// at a progress, with a gradient fill below it. Paths, pens and the gradient
/// are kept between frames, so a frame allocates nothing of its own.
class LineChartPainter final
{
public:
    LineChartPainter(const QColor &color, QList<QPointF> previous, QList<QPointF> next, double progress = 0);

    /// Points scaled into the unit square; a coordinate with no range becomes 0.
    [[nodiscard]] static QList<QPointF> renderPoints(const QList<Point> &points);

    void setSeries(QList<QPointF> previous, QList<QPointF> next);
    void setProgress(double progress) { m_progress = progress; }
    void setColor(const QColor &color);
    /// The colour of the fill under the line; an invalid colour takes the line's.
    void setFillColor(const QColor &color) { m_fillColor = color; }
    [[nodiscard]] QColor fillColor() const { return m_fillColor.isValid() ? m_fillColor : m_color; }
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] const QList<QPointF> &previous() const { return m_previous; }
    [[nodiscard]] const QList<QPointF> &next() const { return m_next; }

    /// The points at `progress`: previous[i] towards next[i]; points without a
    /// previous one stand at their place, extra previous points are dropped.
    [[nodiscard]] const QList<QPointF> &interpolatePoints(double progress);
    /// The smoothed line through `points` for a box of `size` (y grows upwards).
    static void buildPath(QPainterPath &path, const QList<QPointF> &points, const QSizeF &size);
    /// The line of the current frame: the lowest value at 70 % of the height.
    [[nodiscard]] const QPainterPath &linePath(const QSizeF &size);
    [[nodiscard]] const QBrush &fillBrush(const QSizeF &size);

    void paint(QPainter &painter, const QSizeF &size);

private:
    QColor m_color;
    QColor m_fillColor;
    QList<QPointF> m_previous;
    QList<QPointF> m_next;
    double m_progress = 0;
    QPen m_stroke;
    QList<QPointF> m_interpolated;
    QPainterPath m_line;
    QPainterPath m_fill;
    QBrush m_fillBrush;
    QSizeF m_brushSize { -1, -1 };
    QColor m_brushColor;
};

/// A series of values as one smooth line with a translucent fill, scaled to
/// the widget; a new series moves there point by point over `duration`.
class LineChart final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LineChart)

public:
    LineChart(
        const QList<Point> &points, const QColor &color, std::chrono::milliseconds duration, QWidget *parent = nullptr);
    ~LineChart() override;

    /// A list that shares its data with the shown one changes nothing; callers
    /// pass a new list when the data changes.
    void setPoints(const QList<Point> &points);
    void setColor(const QColor &color);
    void setFillColor(const QColor &color);
    [[nodiscard]] const QList<Point> &points() const { return m_points; }
    [[nodiscard]] double progress() const;
    [[nodiscard]] LineChartPainter &painter() { return m_painter; }

    [[nodiscard]] QSize sizeHint() const override { return { 200, 100 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Point> m_points;
    LineChartPainter m_painter;
    ChartTransition m_transition;
};
