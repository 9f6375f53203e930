/*
 * Paints a radio button from the inherited checked and enabled state: interaction ink first, then
 * the focus ring, the button itself and its label. Selection behaviour is left to the base class.
 */
#include "controls/RadioButton.h"

#include "controls/Ink.h"
#include "internal/SelectionControl.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace material
{
    RadioButton::RadioButton(QWidget *parent)
        : Control(parent)
    {
    }

    RadioButton::RadioButton(const QString &text, QWidget *parent)
        : RadioButton(parent)
    {
        setText(text);
    }

    void RadioButton::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        const bool enabled = isEnabled();
        const bool on = isChecked();

        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF targetRect = selection::targetRect(this);
        const QPointF c = targetRect.center();

        // The ink is confined to a circle in the target area, not the whole widget with its label.
        QPainterPath layer;
        layer.addEllipse(targetRect);
        ink()->paint(p, layer, on ? QColor::fromRgb(s.primary) : QColor::fromRgb(s.onSurface));
        if (ink()->hasVisibleFocus()) {
            p.setPen(QPen(QColor::fromRgb(s.secondary), 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, 14.5, 14.5);
        }

        const QColor color = !enabled ? withOpacity(s.onSurface, StateOpacity::disabledContent)
            : on                      ? QColor::fromRgb(s.primary)
                                      : QColor::fromRgb(s.onSurfaceVariant);
        p.setPen(QPen(color, 2));
        p.setBrush(Qt::NoBrush);
        // With the 2 px pen the ring spans radii 8 to 10, leaving 3 px clear around the dot of
        // radius 5. The focus ring, at 13 to 16, stays outside both.
        p.drawEllipse(c, 9, 9);
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(c, 5, 5);
        }
        selection::paintLabel(p, this, targetRect);
    }
}
