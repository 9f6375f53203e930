#pragma once

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <chrono>
#include <cmath>
#include <numbers>

#include "widgets/ChartTransition.h"

class QPainter;

/// One arc of a donut chart. The stored value is the given one plus 1, so an
/// item of value 0 still gets a share.
class DonutChartData
{
public:
    DonutChartData(double value, const QColor &color)
        : m_value(value + 1)
        , m_color(color)
    {
    }

    [[nodiscard]] double value() const { return m_value; }
    [[nodiscard]] const QColor &color() const { return m_color; }
    /// "DonutChartData{_value: <value>}"
    [[nodiscard]] QString toString() const;

    bool operator==(const DonutChartData &) const = default;

private:
    double m_value;
    QColor m_color;
};

/// One arc as painted: angles in radians, clockwise from the positive x axis (y down).
struct DonutArc
{
    double start = 0;
    double sweep = 0;
    QColor color;
};

/// Paints one frame of a donut chart, moving from the old items to the new
/// ones on a logarithmic scale. The interpolated items are computed once per
/// progress value and the arc pen is made once.
class DonutChartPainter final
{
public:
    DonutChartPainter(QList<DonutChartData> oldData, QList<DonutChartData> newData, double progress = 0);

    void setData(QList<DonutChartData> oldData, QList<DonutChartData> newData);
    void setProgress(double progress) { m_progress = progress; }
    [[nodiscard]] double progress() const { return m_progress; }

    /// The items shown at the current progress.
    [[nodiscard]] const QList<DonutChartData> &interpolatedData();

    /// The ring's geometry for a box of `size`, arcs in drawing order.
    template <class Visit> void visitArcs(const QSizeF &size, Visit &&visit);
    [[nodiscard]] QList<DonutArc> arcs(const QSizeF &size);
    /// Stroke width and ring diameter for `size`.
    [[nodiscard]] static double strokeWidth();
    [[nodiscard]] static double ringDiameter(const QSizeF &size);

    void paint(QPainter &painter, const QSizeF &size);

private:
    QList<DonutChartData> m_oldData;
    QList<DonutChartData> m_newData;
    double m_progress = 0;
    QPen m_arcPen;
    QPainterPath m_arc;
    QList<DonutChartData> m_cache;
    double m_cacheProgress = std::nan("");
    bool m_cacheIsNew = false;
};

template <class Visit> void DonutChartPainter::visitArcs(const QSizeF &size, Visit &&visit)
{
    const QList<DonutChartData> &items = interpolatedData();
    if (items.isEmpty())
        return;
    double total = 0;
    for (const DonutChartData &item : items)
        total += item.value();
    if (total <= 0)
        return;
    const double s = strokeWidth();
    const double d = ringDiameter(size);
    const double gap = 2 * std::asin(std::min(1.0, s / d)) * 1.2;
    const double available = 2 * std::numbers::pi - static_cast<double>(items.size()) * gap;
    double start = -std::numbers::pi / 2 + gap / 2;
    for (const DonutChartData &item : items) {
        const double sweep = item.value() / total * available;
        if (!(sweep > 0))
            continue;
        visit(DonutArc { start, sweep, item.color() });
        start += sweep + gap;
    }
}

/// A ring of coloured arcs, one per item, with round ends and equal gaps;
/// a new item list moves there over `duration`.
class DonutChart final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DonutChart)

public:
    DonutChart(const QList<DonutChartData> &data, std::chrono::milliseconds duration, QWidget *parent = nullptr);
    ~DonutChart() override;

    /// A list that shares its data with the shown one changes nothing.
    void setData(const QList<DonutChartData> &data);
    [[nodiscard]] const QList<DonutChartData> &data() const { return m_data; }
    [[nodiscard]] DonutChartPainter &painter() { return m_painter; }

    [[nodiscard]] QSize sizeHint() const override { return { 120, 120 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<DonutChartData> m_data;
    DonutChartPainter m_painter;
    ChartTransition m_transition;
};
