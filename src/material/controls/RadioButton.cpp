#include "controls/RadioButton.h"

#include "controls/Ink.h"
#include "internal/TextFit.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

#include <QPainter>
#include <QPainterPath>

namespace material
{
    namespace
    {
        constexpr int target = 40;
    }

    RadioButton::RadioButton(QWidget *parent)
        : QRadioButton(parent)
        , m_ink(new Ink(this))
    {
        m_ink->setCenteredRipple(true);
        m_ink->setFocusRingEnabled(false);
        setFont(TypeScale::font(TextStyle::bodyMedium));
        setCursor(Qt::PointingHandCursor);
    }

    RadioButton::RadioButton(const QString &text, QWidget *parent)
        : RadioButton(parent)
    {
        setText(text);
    }

    QSize RadioButton::sizeHint() const
    {
        if (text().isEmpty())
            return { target, target };
        return { target + 4 + textWidth(QFontMetricsF(font()), text()) + 4, target };
    }

    bool RadioButton::hitButton(const QPoint &pos) const
    {
        return rect().contains(pos);
    }

    void RadioButton::paintEvent(QPaintEvent *)
    {
        const ColorScheme &s = Theme::instance().scheme();
        const bool enabled = isEnabled();
        const bool on = isChecked();
        const bool rtl = layoutDirection() == Qt::RightToLeft;

        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF targetRect(rtl ? width() - target : 0, (height() - target) / 2.0, target, target);
        const QPointF c = targetRect.center();

        QPainterPath layer;
        layer.addEllipse(targetRect);
        m_ink->paint(p, layer, on ? QColor::fromRgb(s.primary) : QColor::fromRgb(s.onSurface));
        if (m_ink->hasVisibleFocus()) {
            p.setPen(QPen(QColor::fromRgb(s.secondary), 3));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(c, 14.5, 14.5);
        }

        const QColor color = !enabled ? withOpacity(s.onSurface, StateOpacity::disabledContent)
            : on                      ? QColor::fromRgb(s.primary)
                                      : QColor::fromRgb(s.onSurfaceVariant);
        p.setPen(QPen(color, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, 9, 9);
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawEllipse(c, 5, 5);
        }

        if (!text().isEmpty()) {
            p.setPen(enabled ? QColor::fromRgb(s.onSurface) : withOpacity(s.onSurface, StateOpacity::disabledContent));
            p.setFont(font());
            const QRectF textRect = rtl ? QRectF(0, 0, targetRect.left() - 4, height())
                                        : QRectF(targetRect.right() + 4, 0, width() - targetRect.right() - 4, height());
            p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
                fitText(QFontMetricsF(font()), text(), textRect.width()));
        }
    }
}
