/*
 * Lets the user pick a colour by dragging on a hue ring or in the square inside it. Pointer
 * positions arrive in global coordinates, become offsets from the widget's centre, and then set
 * either the hue or the saturation and value. handleChange() writes the result to the notifier,
 * whose signal repaints the widget. The palette keeps its own hue, saturation and value, and both
 * markers are placed from these, not from the notifier's colour. The press decides which area a
 * drag controls, until onEnd() clears that choice.
 */
#include "widgets/Palette.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

ColorNotifier::ColorNotifier(const QColor &value, QObject *parent)
    : QObject(parent)
    , m_value(value)
{
}

void ColorNotifier::setValue(const QColor &value)
{
    // Setting an equal colour emits nothing, so a listener that writes the same value back does
    // not cause a loop. QColor also compares the colour spec, so the HSV and RGB forms of one
    // colour count as different.
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT valueChanged(m_value);
}

namespace
{
    QPointF paletteCenter(const QSizeF &size)
    {
        return { size.width() / 2, size.height() / 2 };
    }

    double paletteMin(const QSizeF &size)
    {
        return std::min(size.width(), size.height());
    }

    void paletteMarker(QPainter &painter, const QPointF &center, double radius)
    {
        painter.setBrush(Qt::NoBrush);
        // The white ring covers the middle of the wider black one and leaves a dark edge of 1 on
        // both sides, which keeps the marker visible on light and dark colours.
        painter.setPen(QPen(Qt::black, 5));
        painter.drawEllipse(center, radius, radius);
        painter.setPen(QPen(Qt::white, 3));
        painter.drawEllipse(center, radius, radius);
    }
}

Palette::Palette(ColorNotifier *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("palette"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::ClickFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not ask heightForWidth(), which keeps the widget square.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const QColor hsv = m_controller->value().toHsv();
    // Greys have no hue and Qt reports -1 for them; they start at 0, which is red.
    m_hue = std::max(0.0, static_cast<double>(hsv.hsvHueF())) * 360;
    if (m_hue >= 360)
        m_hue = 0;
    m_saturation = hsv.hsvSaturationF();
    m_value = hsv.valueF();
    connect(m_controller, &ColorNotifier::valueChanged, this, qOverload<>(&QWidget::update));
}

QPointF Palette::hueToVector(const QPointF &center, double angle, double radius)
{
    return { center.x() + radius * std::cos(angle), center.y() + radius * std::sin(angle) };
}

double Palette::vectorToHue(const QPointF &vector)
{
    // atan2 gives -180 to 180, and the shift by 360 with the remainder brings that into range: an
    // offset straight up, (0, -10), gives -90 and then 270. As y grows downwards, hues run
    // clockwise on screen.
    const double degrees = std::atan2(vector.y(), vector.x()) * 180 / std::numbers::pi;
    return std::fmod(degrees + 360, 360);
}

double Palette::trackRadius(const QSizeF &size)
{
    // The shorter side counts, so the ring fits a widget that is not square. At 280 by 280 the
    // inner radius is 140 - 20 = 120.
    return paletteMin(size) / 2 - trackWidth;
}

double Palette::shadeHalfSide(const QSizeF &size)
{
    // Dividing by the root of 2 puts the corners, not the sides, at the padded radius: for 280 the
    // corners lie 112 from the centre and half a side is about 79.2.
    return (trackRadius(size) - shadePadding) / std::numbers::sqrt2;
}

QPointF Palette::offsetFromCenter(const QPointF &globalPosition) const
{
    const QPointF topLeft = mapToGlobal(QPointF(0, 0));
    return globalPosition - topLeft - paletteCenter(QSizeF(size()));
}

// Maps the offset from -s to s onto 0 to 1, with y turned round so that the top is brightest. With
// s = 80, an x of 40 gives a saturation of 0.75. The clamps hold the edge value when a drag leaves
// the square.
void Palette::updateShade(const QPointF &d, double s)
{
    m_saturation = std::clamp(d.x() * 0.5 / s + 0.5, 0.0, 1.0);
    m_value = std::clamp(0.5 - d.y() * 0.5 / s, 0.0, 1.0);
}

void Palette::onStart(const QPointF &globalPosition)
{
    const QSizeF box(size());
    const double r = trackRadius(box);
    const double s = shadeHalfSide(box);
    const QPointF d = offsetFromCenter(globalPosition);
    const double dist = std::hypot(d.x(), d.y());
    // The two areas can't overlap, since even the square's corners stay inside the ring's inner
    // radius. A press in the space between them starts nothing, and the moves after it are
    // ignored.
    m_inShade = std::abs(d.x()) < s && std::abs(d.y()) < s;
    m_onTrack = r <= dist && dist <= r + trackWidth;
    if (m_inShade) {
        updateShade(d, s);
        handleChange();
    } else if (m_onTrack) {
        m_hue = vectorToHue(d);
        handleChange();
    } else {
        m_inShade = false;
        m_onTrack = false;
    }
}

void Palette::onUpdate(const QPointF &globalPosition)
{
    const QPointF d = offsetFromCenter(globalPosition);
    const double s = shadeHalfSide(QSizeF(size()));
    // Only the area chosen at the press is looked at, not where the pointer is now: a drag begun
    // on the ring keeps turning the hue at any distance from it.
    if (m_inShade) {
        m_onTrack = false;
        updateShade(d, s);
        handleChange();
    } else if (m_onTrack) {
        m_inShade = false;
        m_hue = vectorToHue(d);
        handleChange();
    } else {
        m_inShade = false;
        m_onTrack = false;
    }
}

void Palette::onEnd()
{
    m_inShade = false;
    m_onTrack = false;
}

void Palette::handleChange()
{
    // The palette does not edit opacity, so the notifier's current alpha is carried over to the
    // new colour.
    const int alpha = m_controller->value().alpha();
    QColor color = QColor::fromHsvF(
        static_cast<float>(m_hue / 360), static_cast<float>(m_saturation), static_cast<float>(m_value), 1.0F)
                       .toRgb();
    color.setAlpha(alpha);
    m_controller->setValue(color);
    // Needed besides the signal: at saturation 0 every hue gives the same grey, so setValue()
    // emits nothing although the hue marker has moved.
    update();
}

QPointF Palette::shadeMarkerCenter() const
{
    const QSizeF box(size());
    const QPointF c = paletteCenter(box);
    const double s = shadeHalfSide(box);
    // The inverse of updateShade(): a saturation of 0.75 with s = 80 lies 40 right of the centre.
    return { c.x() + (m_saturation - 0.5) * 2 * s, c.y() + (0.5 - m_value) * 2 * s };
}

QPointF Palette::hueMarkerCenter() const
{
    const QSizeF box(size());
    return hueToVector(paletteCenter(box), m_hue * std::numbers::pi / 180, paletteMin(box) / 2 - trackWidth / 2);
}

const QPixmap &Palette::trackLayer()
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // The key is the size in device pixels, so moving to a screen with another scale redraws the
    // layer as well.
    if (m_track.size() == pixels && !m_track.isNull())
        return m_track;
    m_track = QPixmap(pixels);
    m_track.setDevicePixelRatio(dpr);
    m_track.fill(Qt::transparent);
    QPainter painter(&m_track);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF box(size());
    const QPointF c = paletteCenter(box);
    // The pen is centred on this circle: for 280 its radius is 130, and a width of 20 covers 120
    // to 140, the same band that onStart() tests.
    const double diameter = paletteMin(box) - trackWidth;
    const QRectF circle(c.x() - diameter / 2, c.y() - diameter / 2, diameter, diameter);
    QPen pen;
    pen.setWidthF(trackWidth);
    pen.setCapStyle(Qt::FlatCap);
    for (int i = 0; i < 360; ++i) {
        pen.setColor(QColor::fromHsvF(static_cast<float>(i / 360.0), 1.0F, 1.0F));
        painter.setPen(pen);
        // Clockwise on screen from (i − 0.5)°, sweeping 1.5° backwards so neighbours overlap.
        QPainterPath arc;
        // Qt counts arc angles counter-clockwise, hence the minus. For i = 90 the arc covers 88°
        // to 89.5° clockwise and the next one 89° to 90.5°, which hides the seam. Without the
        // move, arcTo() would first draw a line to the arc's start.
        arc.arcMoveTo(circle, -(i - 0.5));
        arc.arcTo(circle, -(i - 0.5), 1.5);
        painter.drawPath(arc);
    }
    return m_track;
}

const QPixmap &Palette::shadeLayer()
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    // The stored hue starts at -1, which no real hue equals. Saturation and value are left out of
    // the key because they only move the marker.
    if (m_shade.size() == pixels && !m_shade.isNull() && m_shadeHue == m_hue)
        return m_shade;
    m_shade = QPixmap(pixels);
    m_shade.setDevicePixelRatio(dpr);
    m_shade.fill(Qt::transparent);
    m_shadeHue = m_hue;
    QPainter painter(&m_shade);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF box(size());
    const QPointF c = paletteCenter(box);
    const double s = shadeHalfSide(box);
    const QRectF square(c.x() - s, c.y() - s, 2 * s, 2 * s);
    QPainterPath shape;
    shape.addRoundedRect(square, shadeRadius, shadeRadius);
    QLinearGradient across(square.topLeft(), square.topRight());
    across.setColorAt(0, Qt::white);
    across.setColorAt(1, QColor::fromHsvF(static_cast<float>(m_hue / 360), 1.0F, 1.0F));
    // Two passes build the shades: white to the pure hue across, then clear to black downwards.
    // For red, the centre becomes about (255, 128, 128) and then (128, 64, 64), which is
    // saturation 0.5 at value 0.5.
    painter.fillPath(shape, across);
    QLinearGradient down(square.topLeft(), square.bottomLeft());
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, QColor(0, 0, 0, 255));
    painter.fillPath(shape, down);
    return m_shade;
}

void Palette::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, shadeLayer());
    painter.setRenderHint(QPainter::Antialiasing);
    paletteMarker(painter, shadeMarkerCenter(), 12);
    // The ring comes after the shade marker and covers the part of it that reaches past the
    // square's corners.
    painter.drawPixmap(0, 0, trackLayer());
    paletteMarker(painter, hueMarkerCenter(), 14);
}

void Palette::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    onStart(event->globalPosition());
    event->accept();
}

void Palette::mouseMoveEvent(QMouseEvent *event)
{
    // A move event names no button of its own, so the held buttons are checked instead.
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    onUpdate(event->globalPosition());
    event->accept();
}

void Palette::mouseReleaseEvent(QMouseEvent *event)
{
    // The colour was already written by the press and the moves, so the release position changes
    // nothing.
    onEnd();
    event->accept();
}
