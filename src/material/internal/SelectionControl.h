#pragma once

#include "controls/Ink.h"

#include <QPoint>
#include <QRectF>
#include <QSize>

class QAbstractButton;
class QPainter;
class QWidget;

namespace material
{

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

        /// A check box or radio button on the shared target: its ink, size and hit area.
        template <typename Button> class Control : public Button
        {
        public:
            explicit Control(QWidget *parent)
                : Button(parent)
                , m_ink(new Ink(this))
            {
                setUp(this, m_ink);
            }

            QSize sizeHint() const override { return selection::sizeHint(this); }
            QSize minimumSizeHint() const override { return sizeHint(); }

        protected:
            /// The label presses the button too.
            bool hitButton(const QPoint &pos) const override { return this->rect().contains(pos); }
            Ink *ink() const { return m_ink; }

        private:
            Ink *m_ink;
        };
    }
}
