/*
 * Paints a checkbox whose box, state layer and focus ring share one centre, taken from the target
 * rectangle of the selection helpers. The check state comes from the Qt base class; this code adds
 * only the error flag and the drawing. Painting goes from the state layer up through the focus
 * ring and the box to the label.
 */
#include "controls/CheckBox.h"

#include "controls/Ink.h"
#include "internal/SelectionControl.h"
#include "theme/Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace material
{
    namespace
    {
        constexpr qreal box = 18;
    }

    CheckBox::CheckBox(QWidget *parent)
        : Control(parent)
    {
    }

    CheckBox::CheckBox(const QString &text, QWidget *parent)
        : CheckBox(parent)
    {
        setText(text);
    }

    void CheckBox::setError(bool error)
    {
        m_error = error;
        update();
    }

    void CheckBox::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        const bool enabled = isEnabled();
        const Qt::CheckState state = checkState();
        // A partially checked box counts as on: it gets the filled box too, and differs only in
        // the mark.
        const bool on = state != Qt::Unchecked;

        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF targetRect = selection::targetRect(this);
        const QRectF boxRect(targetRect.center() - QPointF(box / 2, box / 2), QSizeF(box, box));

        const QColor accent = m_error ? QColor::fromRgb(s.error) : QColor::fromRgb(s.primary);
        // State layer and ripple, in the colour the box is about to take.
        QPainterPath layer;
        layer.addEllipse(targetRect);
        // Only an unchecked box without an error uses the neutral colour here.
        ink()->paint(p, layer, on ? accent : (m_error ? accent : QColor::fromRgb(s.onSurface)));
        if (ink()->hasVisibleFocus()) {
            p.setPen(QPen(QColor::fromRgb(s.secondary), 3));
            p.setBrush(Qt::NoBrush);
            // The path lies 4.5 outside the box and the pen is 3 wide, so the ring covers 3 to 6
            // pixels from the box edge and leaves a gap of 3.
            p.drawRoundedRect(boxRect.adjusted(-4.5, -4.5, 4.5, 4.5), 6, 6);
        }

        if (on) {
            // Disabled takes precedence over the error colour, both here and for the unchecked
            // border.
            const QColor fill = enabled ? accent : withOpacity(s.onSurface, StateOpacity::disabledContent);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(boxRect, 2, 2);
            const QColor mark = enabled ? (m_error ? QColor::fromRgb(s.onError) : QColor::fromRgb(s.onPrimary))
                                        : QColor::fromRgb(s.surface);
            QPen pen(mark, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            if (state == Qt::PartiallyChecked) {
                // The line runs from 4 to 14 across the box of 18; the square caps add 1 at each
                // end, which makes the dash 12 long.
                p.drawLine(QPointF(boxRect.left() + 4, boxRect.center().y()),
                    QPointF(boxRect.right() - 4, boxRect.center().y()));
            } else {
                QPainterPath check;
                // Offsets are within the box of 18. The short stroke goes 3.5 right and 3.5 down,
                // the long one 7.5 right and 7.5 up, so both run at 45 degrees; a new box size
                // needs new offsets.
                check.moveTo(boxRect.left() + 3.5, boxRect.top() + 9.5);
                check.lineTo(boxRect.left() + 7.0, boxRect.top() + 13.0);
                check.lineTo(boxRect.left() + 14.5, boxRect.top() + 5.5);
                p.drawPath(check);
            }
        } else {
            const QColor border = !enabled ? withOpacity(s.onSurface, StateOpacity::disabledContent)
                : m_error                  ? QColor::fromRgb(s.error)
                                           : QColor::fromRgb(s.onSurfaceVariant);
            p.setPen(QPen(border, 2));
            p.setBrush(Qt::NoBrush);
            // Inset by half the pen of 2, so the border's outer edge meets the edge that the
            // filled box has and the box keeps its size when toggled.
            p.drawRoundedRect(boxRect.adjusted(1, 1, -1, -1), 2, 2);
        }
        selection::paintLabel(p, this, targetRect);
    }
}
