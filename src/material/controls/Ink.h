#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QTimer>

class QPainter;
class QPainterPath;
class QRectF;
class QWidget;

namespace material
{
    /// The interaction feedback of a control: the hover, focus and press state
    /// layers, press ripples and the keyboard focus ring. It watches its widget's
    /// events and repaints it; the widget calls paint() from its paintEvent.
    class Ink final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Ink)

    public:
        explicit Ink(QWidget *widget);

        bool isHovered() const { return m_hovered; }
        bool isPressed() const { return m_pressed; }
        bool hasVisibleFocus() const { return m_focusVisible; }
        /// Hovered, focused or pressed.
        bool isInteracting() const { return m_hovered || m_pressed || m_focusVisible; }

        /// Ripples grow from the centre instead of the press point (icon buttons, toggles).
        void setCenteredRipple(bool centered) { m_centered = centered; }
        /// Show the focus ring (some controls draw focus their own way).
        void setFocusRingEnabled(bool enabled) { m_focusRing = enabled; }

        /// Opacity of the plain state layer for the current state.
        qreal stateOpacity() const;

        /// Paints the state layer and the ripples inside shape, in the content colour.
        void paint(QPainter &painter, const QPainterPath &shape, const QColor &color) const;

        /// Paints the focus ring around a rounded rectangle while focus is visible.
        void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius) const;

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        struct Ripple
        {
            QPointF origin;
            qint64 startedAt = 0;
            qint64 releasedAt = -1;
        };

        void startRipple(QPointF origin);
        void releaseRipples();
        void tick();

        QWidget *m_widget;
        QList<Ripple> m_ripples;
        QElapsedTimer m_clock;
        QTimer m_frameTimer;
        bool m_hovered = false;
        bool m_pressed = false;
        bool m_focusVisible = false;
        bool m_centered = false;
        bool m_focusRing = true;
    };
}
