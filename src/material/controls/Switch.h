#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace material
{
    class Ink;

    /// A material switch; checkable, with the handle sliding between the ends.
    class Switch final : public QAbstractButton
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Switch)

    public:
        explicit Switch(QWidget *parent = nullptr);

        /// Show a check in the handle while on (and a cross while off when both).
        void setShowIcons(bool onIcon, bool offIcon = false);

        /// Handle position from 0 (off) to 1 (on); follows the checked state with an animation.
        qreal handlePosition() const { return m_position; }

        QSize sizeHint() const override;
        QSize minimumSizeHint() const override { return sizeHint(); }

    protected:
        void paintEvent(QPaintEvent *event) override;
        bool hitButton(const QPoint &pos) const override;

    private:
        void animateTo(bool checked);

        Ink *m_ink;
        QVariantAnimation *m_animation;
        qreal m_position = 0;
        bool m_onIcon = true;
        bool m_offIcon = false;
    };
}
