/*
 * Draws a ring of coloured arcs and moves it from one item list to the next. DonutChart keeps the
 * shown list and hands the old and new lists to its painter. The transition callback then feeds
 * progress into the painter, and each paint asks it for the items at that progress. Interpolation
 * is cached per progress value, so repeated paints at one progress reuse the same list.
 */
#include "widgets/DonutChart.h"

#include <QPainter>

#include <algorithm>

#include "common/NumExt.h"

namespace
{
    constexpr double donutLogBaseInv = 1 / std::numbers::ln10;

    // Base 10 logarithm shifted by one, with 0.1 as the floor: 0.1 gives 0, 1 gives 1, 10 gives 2.
    // Smaller values give 0 instead of heading for minus infinity.
    double donutLogPosition(double value)
    {
        return value >= 0.1 ? std::log(value) * donutLogBaseInv + 1 : 0.0;
    }
}

QString DonutChartData::toString() const
{
    // Prints the stored value, so an item built with 4 shows 5.
    return QStringLiteral("DonutChartData{_value: %1}").arg(m_value);
}

DonutChartPainter::DonutChartPainter(QList<DonutChartData> oldData, QList<DonutChartData> newData, double progress)
    : m_oldData(std::move(oldData))
    , m_newData(std::move(newData))
    , m_progress(progress)
{
    // Round caps reach half a stroke past both ends of an arc; the gap in visitArcs leaves room
    // for them.
    m_arcPen.setCapStyle(Qt::RoundCap);
    m_arcPen.setStyle(Qt::SolidLine);
}

void DonutChartPainter::setData(QList<DonutChartData> oldData, QList<DonutChartData> newData)
{
    m_oldData = std::move(oldData);
    m_newData = std::move(newData);
    // NaN equals nothing, itself included, so the next interpolatedData call recomputes even if
    // the progress has not changed.
    m_cacheProgress = std::nan("");
}

const QList<DonutChartData> &DonutChartPainter::interpolatedData()
{
    if (m_progress == m_cacheProgress)
        return m_cacheIsNew ? m_newData : m_cache;
    m_cacheProgress = m_progress;
    // Items are paired by index, so lists of different length cannot be blended and the new one
    // shows at once.
    m_cacheIsNew = m_newData.isEmpty() || m_oldData.size() != m_newData.size();
    if (m_cacheIsNew)
        return m_newData;
    // Same length as before: assigning in place keeps the list's storage.
    m_cache.resize(m_newData.size(), DonutChartData(0, QColor()));
    for (qsizetype i = 0; i < m_newData.size(); ++i) {
        const double from = donutLogPosition(m_oldData[i].value());
        const double to = donutLogPosition(m_newData[i].value());
        const double l = from + (to - from) * m_progress;
        // Undoes donutLogPosition: going from 1 to 100, the positions are 1 and 3, so halfway l is
        // 2 and shown is 10.
        const double shown = l > 0 ? std::pow(10.0, l - 1) : 0.0;
        m_cache[i] = DonutChartData(shown, m_newData[i].color());
    }
    return m_cache;
}

double DonutChartPainter::strokeWidth()
{
    return NumExt::ap(10);
}

double DonutChartPainter::ringDiameter(const QSizeF &size)
{
    // Half a stroke stays free on each side, as the pen is centred on the circle: a 120 px box
    // with a stroke of 10 gives 110.
    return (std::min(size.width() / 2, size.height() / 2) - strokeWidth() / 2) * 2;
}

QList<DonutArc> DonutChartPainter::arcs(const QSizeF &size)
{
    QList<DonutArc> result;
    visitArcs(size, [&result](const DonutArc &arc) { result.append(arc); });
    return result;
}

void DonutChartPainter::paint(QPainter &painter, const QSizeF &size)
{
    const double d = ringDiameter(size);
    const QRectF square(size.width() / 2 - d / 2, size.height() / 2 - d / 2, d, d);
    m_arcPen.setWidthF(strokeWidth());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    visitArcs(size, [&](const DonutArc &arc) {
        constexpr double degrees = 180 / std::numbers::pi;
        // Qt counts angles counter-clockwise; the ring runs clockwise.
        m_arc.clear();
        m_arc.arcMoveTo(square, -arc.start * degrees);
        m_arc.arcTo(square, -arc.start * degrees, -arc.sweep * degrees);
        m_arcPen.setColor(arc.color);
        painter.strokePath(m_arc, m_arcPen);
    });
}

DonutChart::DonutChart(const QList<DonutChartData> &data, std::chrono::milliseconds duration, QWidget *parent)
    : QWidget(parent)
    , m_data(data)
    , m_painter(data, data)
    , m_transition(this, duration, [this](double progress) { m_painter.setProgress(progress); })
{
    setObjectName(QStringLiteral("donutChart"));
}

DonutChart::~DonutChart() = default;

void DonutChart::setData(const QList<DonutChartData> &data)
{
    // Compares storage, not content: an equal list with its own buffer still restarts the
    // transition.
    if (data.isSharedWith(m_data))
        return;
    // The transition starts from the last target list, even if the previous one was still under
    // way.
    const QList<DonutChartData> old = m_data;
    m_data = data;
    m_painter.setData(old, m_data);
    m_transition.restart();
}

void DonutChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_painter.paint(painter, QSizeF(size()));
}
