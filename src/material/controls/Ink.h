#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QTimer>

#include <functional>

class QPainter;
class QPainterPath;
class QWidget;

namespace material
{
    class Decoration;

    /// A rounded rectangle in a widget's coordinates.
    struct RoundedRect
    {
        QRectF rect;
        qreal radius = 0;
    };

    /// The interaction feedback of a control: the hover, focus and press state
    /// layers, press ripples and the keyboard focus ring. It watches its widget's
    /// events and repaints it; the widget calls paint() from its paintEvent.
    class Ink final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Ink)

    public:
        explicit Ink(QWidget *widget);
        ~Ink() override;

        bool isHovered() const { return m_hovered; }
        bool isPressed() const { return m_pressed; }
        bool hasVisibleFocus() const { return m_focusVisible; }
        /// Hovered, focused or pressed.
        bool isInteracting() const { return m_hovered || m_pressed || m_focusVisible; }

        /// Ripples grow from the centre instead of the press point (icon buttons, toggles).
        void setCenteredRipple(bool centered) { m_centered = centered; }
        /// Show the focus ring (some controls draw focus their own way).
        void setFocusRingEnabled(bool enabled);

        /// The shape the focus ring surrounds. The ring lies outside the
        /// widget's rectangle and is drawn where the widget's clip cannot cut it.
        void setFocusRingShape(std::function<RoundedRect()> shape);

        /// Opacity of the plain state layer for the current state.
        qreal stateOpacity() const;

        /// Paints the state layer and the ripples inside shape, in the content colour.
        void paint(QPainter &painter, const QPainterPath &shape, const QColor &color) const;

        /// Paints the focus ring around a rounded rectangle while focus is
        /// visible, for controls whose ring fits inside their own rectangle.
        void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius) const;

        /// Room the focus ring takes around the shape it surrounds.
        static constexpr int focusRingReach = 6;

        /// Sets the hover state from the widget now under the pointer; content
        /// that scrolled under a resting pointer gets no enter or leave events.
        void updateHover(const QWidget *widgetUnderPointer);

    signals:
        /// Hover, press, visible focus or the enabled state changed.
        void stateChanged();

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        struct Ripple
        {
            QPointF origin;
            qint64 startedAt = 0;
            qint64 releasedAt = -1;
        };

        void setHovered(bool hovered);
        void updateFocusRing();
        void startRipple(QPointF origin);
        void releaseRipples();
        void tick();

        QWidget *m_widget;
        QList<Ripple> m_ripples;
        QElapsedTimer m_clock;
        QTimer m_frameTimer;
        std::function<RoundedRect()> m_ringShape;
        Decoration *m_ring = nullptr;
        bool m_hovered = false;
        bool m_pressed = false;
        bool m_focusVisible = false;
        bool m_centered = false;
        bool m_focusRing = true;
    };
}
