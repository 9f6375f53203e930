#pragma once

#include <QRectF>
#include <QSize>

class QAbstractButton;
class QPainter;

namespace material
{
    class Ink;

    /// What check boxes and radio buttons share: a 40 × 40 touch target at
    /// the leading edge and the label beside it.
    namespace selection
    {
        /// The ripple centred in the target, pointing hand, body text.
        void setUp(QAbstractButton *button, Ink *ink);
        [[nodiscard]] QSize sizeHint(const QAbstractButton *button);
        /// The touch target at the leading edge, centred vertically.
        [[nodiscard]] QRectF targetRect(const QAbstractButton *button);
        /// The label after the target, elided to what fits.
        void paintLabel(QPainter &painter, const QAbstractButton *button, const QRectF &targetRect);
    }
}
