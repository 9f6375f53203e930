/*
 * Measures and draws what surrounds the mark of a selection button: a square of 40 pixels at the
 * leading edge and a label 4 pixels beyond it, mirrored in right-to-left layouts. sizeHint() and
 * paintLabel() have to agree on that gap, or labels get elided at their preferred size.
 */
#include "internal/SelectionControl.h"

#include "controls/Ink.h"
#include "internal/TextFit.h"
#include "theme/Theme.h"
#include "theme/TypeScale.h"

#include <QAbstractButton>
#include <QPainter>

namespace material::selection
{
    namespace
    {
        constexpr int target = 40;
    }

    void setUp(QAbstractButton *button, Ink *ink)
    {
        ink->setCenteredRipple(true);
        ink->setFocusRingEnabled(false);
        button->setFont(TypeScale::font(TextStyle::bodyMedium));
        button->setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint(const QAbstractButton *button)
    {
        if (button->text().isEmpty())
            return { target, target };
        // A text 60 pixels wide gives 40 + 4 + 60 + 4 = 108; the last 4 are room after the label.
        return { target + 4 + textWidth(QFontMetricsF(button->font()), button->text()) + 4, target };
    }

    QRectF targetRect(const QAbstractButton *button)
    {
        const bool rtl = button->layoutDirection() == Qt::RightToLeft;
        // In a right-to-left button of 200 × 48 the square starts at (160, 4).
        return { rtl ? button->width() - target : 0.0, (button->height() - target) / 2.0, target, target };
    }

    void paintLabel(QPainter &p, const QAbstractButton *button, const QRectF &targetRect)
    {
        if (button->text().isEmpty())
            return;
        const ColorScheme &s = Theme::instance().scheme();
        const bool rtl = button->layoutDirection() == Qt::RightToLeft;
        p.setPen(button->isEnabled() ? QColor::fromRgb(s.onSurface)
                                     : withOpacity(s.onSurface, StateOpacity::disabledContent));
        p.setFont(button->font());
        const int width = button->width();
        const int height = button->height();
        // At a width of 108 the label gets 108 - 40 - 4 = 64 pixels for its 60.
        const QRectF textRect = rtl ? QRectF(0, 0, targetRect.left() - 4, height)
                                    : QRectF(targetRect.right() + 4, 0, width - targetRect.right() - 4, height);
        p.drawText(textRect, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
            fitText(QFontMetricsF(button->font()), button->text(), textRect.width()));
    }
}
