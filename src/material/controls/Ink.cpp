/*
 * Turns a widget's input events into hover, focus and press feedback. An event filter updates the
 * state flags and a list of timestamped ripples, then requests a repaint; paint() derives each
 * ripple's size and opacity from the clock, while a timer only asks for frames and drops finished
 * ripples. One application-wide tracker, shared by the inks, corrects hover after wheel scrolling
 * and remembers whether the keyboard or a pointer was used last, which decides if new focus is
 * shown.
 */
#include "controls/Ink.h"

#include "internal/Decoration.h"
#include "motion/Easing.h"
#include "theme/Colors.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSet>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>

namespace material
{
    namespace
    {
        // Ripple times in milliseconds, compared with readings of the ink's own clock. paint() and
        // tick() must use the same values, or a ripple would be removed before or after it has
        // faded.
        constexpr qint64 rippleGrowMs = 450;
        constexpr qint64 rippleFadeMs = 200;
        constexpr qint64 rippleMinVisibleMs = 150;

        void paintRing(QPainter &painter, const QRectF &rect, qreal radius)
        {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Theme::instance().color(&ColorScheme::secondary), 3));
            painter.setBrush(Qt::NoBrush);
            // A 3 px pen centred 3.5 px outside the rectangle covers the band from 2 to 5 px
            // around it. That stays within focusRingReach (6), with 1 px left for antialiasing; a
            // change to the offset or pen width has to respect that reach.
            const QRectF ring = rect.adjusted(-3.5, -3.5, 3.5, 3.5);
            painter.drawRoundedRect(ring, radius + 3.5, radius + 3.5);
            painter.restore();
        }

        /// Wheel scrolling moves content under a resting pointer without enter
        /// or leave events; after each wheel event this asks every ink whether
        /// its widget is still, or now, under the pointer.
        class HoverTracker final : public QObject
        {
        public:
            // Created on first use as a child of the application, which deletes it. The QPointer
            // then turns null, and without an application the result is null too, so callers check
            // it.
            static HoverTracker *instance()
            {
                static QPointer<HoverTracker> tracker;
                if (!tracker && QCoreApplication::instance())
                    tracker = new HoverTracker(QCoreApplication::instance());
                return tracker;
            }

            void add(Ink *ink) { m_inks.insert(ink); }
            void remove(Ink *ink) { m_inks.remove(ink); }
            /// Whether the last key or button press came from the keyboard.
            bool keyboardInUse() const { return m_keyboard; }

        protected:
            bool eventFilter(QObject *, QEvent *event) override
            {
                // Qt hands the focus on "by Tab" when a focused widget hides, so
                // the focus reason alone does not tell a real Tab from a click
                // that removed the focused widget.
                switch (event->type()) {
                // ShortcutOverride counts as well because a key that triggers a shortcut may not
                // arrive as a KeyPress. The application filter runs before the target widget
                // handles the key, so the flag is already set when Tab moves the focus.
                case QEvent::KeyPress:
                case QEvent::ShortcutOverride:
                    m_keyboard = true;
                    break;
                case QEvent::MouseButtonPress:
                case QEvent::MouseButtonDblClick:
                case QEvent::TouchBegin:
                    m_keyboard = false;
                    break;
                default:
                    break;
                }
                // A wheel event reaches the filter once per widget it propagates to.
                if (event->type() == QEvent::Wheel && !m_pending) {
                    // One recheck serves all wheel events that arrive before it runs. It is queued
                    // so that the widgets handle the wheel event first and the content has already
                    // moved when the position is looked up.
                    m_pending = true;
                    m_position = static_cast<QWheelEvent *>(event)->globalPosition().toPoint();
                    QMetaObject::invokeMethod(this, &HoverTracker::recheck, Qt::QueuedConnection);
                }
                // The tracker only observes; returning true would stop the event for the whole
                // application.
                return false;
            }

        private:
            explicit HoverTracker(QObject *app)
                : QObject(app)
            {
                app->installEventFilter(this);
            }

            void recheck()
            {
                m_pending = false;
                const QWidget *under = QApplication::widgetAt(m_position);
                // An ink may be deleted by a repaint it triggers; work on a copy.
                const QSet<Ink *> inks = m_inks;
                for (Ink *ink : inks) {
                    // The copy may hold a pointer to an ink deleted earlier in this loop. The
                    // destructor takes the ink out of m_inks, so membership is tested before the
                    // pointer is used.
                    if (m_inks.contains(ink))
                        ink->updateHover(under);
                }
            }

            QSet<Ink *> m_inks;
            QPoint m_position;
            bool m_pending = false;
            bool m_keyboard = false;
        };
    }

    // The widget must not be null; it becomes the parent and so owns the ink. WA_Hover makes Qt
    // send the hover events the filter listens for. The clock starts once and is not restarted,
    // which keeps ripple timestamps comparable.
    Ink::Ink(QWidget *widget)
        : QObject(widget)
        , m_widget(widget)
    {
        m_clock.start();
        m_frameTimer.setInterval(16);
        connect(&m_frameTimer, &QTimer::timeout, this, &Ink::tick);
        widget->setAttribute(Qt::WA_Hover);
        widget->installEventFilter(this);
        if (auto *tracker = HoverTracker::instance())
            tracker->add(this);
    }

    Ink::~Ink()
    {
        if (auto *tracker = HoverTracker::instance())
            tracker->remove(this);
    }

    void Ink::setFocusRingEnabled(bool enabled)
    {
        m_focusRing = enabled;
        updateFocusRing();
    }

    void Ink::setFocusRingShape(std::function<RoundedRect()> shape)
    {
        m_ringShape = std::move(shape);
        // The decoration is created with the first non-empty shape and then reused. Its callback
        // reads m_ringShape at every paint, so a later shape needs no new decoration, and an empty
        // function just deactivates the ring.
        if (!m_ring && m_ringShape) {
            const int reach = focusRingReach;
            m_ring = new Decoration(m_widget, QMargins(reach, reach, reach, reach), [this](QPainter &painter) {
                if (!m_ringShape)
                    return;
                const RoundedRect ring = m_ringShape();
                paintRing(painter, ring.rect, ring.radius);
            });
        }
        updateFocusRing();
    }

    void Ink::updateFocusRing()
    {
        if (!m_ring)
            return;
        // Every condition for the ring meets here, so code that changes one of them calls this
        // method afterwards.
        m_ring->setActive(m_ringShape && m_focusRing && m_focusVisible && m_widget->isEnabled());
        m_ring->update();
    }

    void Ink::setHovered(bool hovered)
    {
        // Enter and HoverEnter can both report the same entry; the second one stops here without
        // another repaint or signal.
        if (m_hovered == hovered)
            return;
        m_hovered = hovered;
        m_widget->update();
        emit stateChanged();
    }

    void Ink::updateHover(const QWidget *widgetUnderPointer)
    {
        // A child under the pointer counts as hovering the widget. A null argument, meaning no
        // widget of this application is there, clears the hover.
        const bool under = widgetUnderPointer && m_widget->isVisible()
            && (widgetUnderPointer == m_widget || m_widget->isAncestorOf(widgetUnderPointer));
        setHovered(under);
    }

    // The strongest state wins: press, then focus, then hover. The opacities are not added
    // together.
    qreal Ink::stateOpacity() const
    {
        if (!m_widget->isEnabled())
            return 0;
        if (m_pressed)
            return StateOpacity::press;
        if (m_focusVisible)
            return StateOpacity::focus;
        if (m_hovered)
            return StateOpacity::hover;
        return 0;
    }

    // The shape must be in widget coordinates, because ripple origins are stored as the mouse
    // position in the widget. The clip keeps the growing circles inside the shape.
    void Ink::paint(QPainter &painter, const QPainterPath &shape, const QColor &color) const
    {
        if (!m_widget->isEnabled())
            return;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.setPen(Qt::NoPen);
        // The pressed layer comes from the ripples; the others fill the shape.
        const qreal base = m_focusVisible ? StateOpacity::focus : (m_hovered ? StateOpacity::hover : 0.0);
        if (base > 0)
            painter.fillPath(shape, withOpacity(color, base));

        const QRectF bounds = shape.boundingRect();
        const qint64 now = m_clock.elapsed();
        static const QEasingCurve grow = Easing::standardDecelerate();
        for (const auto &ripple : m_ripples) {
            const QPointF origin = m_centered ? bounds.center() : ripple.origin;
            // The distance to the farthest corner is the radius that covers the whole bounding
            // box. In a 100 by 40 box pressed at (10, 20), dx is 90 and dy is 20, which gives
            // about 92.
            const qreal dx = std::max(std::abs(origin.x() - bounds.left()), std::abs(bounds.right() - origin.x()));
            const qreal dy = std::max(std::abs(origin.y() - bounds.top()), std::abs(bounds.bottom() - origin.y()));
            const qreal maxRadius = std::hypot(dx, dy);
            const qreal growT = std::min(1.0, static_cast<qreal>(now - ripple.startedAt) / rippleGrowMs);
            // The circle starts at a fifth of the full radius, so a press shows at once, and
            // reaches full size after rippleGrowMs.
            const qreal radius = maxRadius * (0.2 + 0.8 * grow.valueForProgress(growT));
            qreal opacity = StateOpacity::press;
            if (ripple.releasedAt >= 0) {
                // A quick click still shows for rippleMinVisibleMs before it fades. Started at
                // 1000 and released at 1050, a ripple begins to fade at 1150, has half its opacity
                // at 1250 and is gone at 1350. tick() repeats this calculation to remove it.
                const qint64 fadeStart = std::max(ripple.releasedAt, ripple.startedAt + rippleMinVisibleMs);
                const qreal fadeT = std::clamp(static_cast<qreal>(now - fadeStart) / rippleFadeMs, 0.0, 1.0);
                opacity *= 1.0 - fadeT;
            }
            if (opacity <= 0)
                continue;
            painter.setBrush(withOpacity(color, opacity));
            painter.drawEllipse(origin, radius, radius);
        }
        painter.restore();
    }

    void Ink::paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius) const
    {
        if (!m_focusVisible || !m_focusRing)
            return;
        paintRing(painter, rect, radius);
    }

    bool Ink::eventFilter(QObject *watched, QEvent *event)
    {
        if (watched != m_widget)
            return false;
        switch (event->type()) {
        case QEvent::HoverEnter:
        case QEvent::Enter:
            setHovered(true);
            break;
        case QEvent::HoverLeave:
        case QEvent::Leave:
            setHovered(false);
            break;
        case QEvent::FocusIn: {
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            const HoverTracker *tracker = HoverTracker::instance();
            // Focus is shown only when both the reason and the last real input point to the
            // keyboard. Focus from a click or from code leaves the ring hidden.
            m_focusVisible = (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
                                 || reason == Qt::ShortcutFocusReason)
                && tracker && tracker->keyboardInUse();
            m_widget->update();
            updateFocusRing();
            emit stateChanged();
            break;
        }
        case QEvent::FocusOut:
            m_focusVisible = false;
            m_widget->update();
            updateFocusRing();
            emit stateChanged();
            break;
        case QEvent::MouseButtonPress:
        // Qt sends a double click in place of the second press, so both types must start a ripple.
        case QEvent::MouseButtonDblClick: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && m_widget->isEnabled()) {
                // Pressing with the mouse ends the keyboard focus display, though the widget may
                // keep the focus.
                m_focusVisible = false;
                m_pressed = true;
                updateFocusRing();
                startRipple(mouse->position());
                emit stateChanged();
            }
            break;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_pressed) {
                m_pressed = false;
                releaseRipples();
                emit stateChanged();
            }
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && !key->isAutoRepeat() && m_widget->isEnabled()) {
                startRipple(QRectF(m_widget->rect()).center());
                releaseRipples();
            }
            break;
        }
        case QEvent::EnabledChange:
            if (!m_widget->isEnabled()) {
                // Ripples are dropped rather than faded, since paint() draws nothing for a
                // disabled widget.
                m_pressed = false;
                m_ripples.clear();
                m_frameTimer.stop();
            }
            updateFocusRing();
            emit stateChanged();
            break;
        case QEvent::Hide:
            // Clearing the state here keeps an old press or hover from showing when the widget
            // appears again. A release that arrives later is ignored because m_pressed is false.
            m_pressed = false;
            m_hovered = false;
            m_ripples.clear();
            m_frameTimer.stop();
            break;
        default:
            break;
        }
        // The filter only watches; the widget still handles each event itself.
        return false;
    }

    void Ink::startRipple(QPointF origin)
    {
        m_ripples.append({ origin, m_clock.elapsed(), -1 });
        if (!m_frameTimer.isActive())
            m_frameTimer.start();
        m_widget->update();
    }

    void Ink::releaseRipples()
    {
        const qint64 now = m_clock.elapsed();
        for (auto &ripple : m_ripples) {
            // Ripples already fading keep their release time; resetting it would make them start
            // the fade again.
            if (ripple.releasedAt < 0)
                ripple.releasedAt = now;
        }
        // tick() stops the timer once a held ripple is fully grown, so the fade has to start it
        // again.
        if (!m_ripples.isEmpty() && !m_frameTimer.isActive())
            m_frameTimer.start();
        m_widget->update();
    }

    void Ink::tick()
    {
        const qint64 now = m_clock.elapsed();
        m_ripples.removeIf([now](const Ripple &ripple) {
            if (ripple.releasedAt < 0)
                return false;
            const qint64 fadeStart = std::max(ripple.releasedAt, ripple.startedAt + rippleMinVisibleMs);
            return now - fadeStart > rippleFadeMs;
        });
        const bool growing = std::any_of(
            m_ripples.cbegin(), m_ripples.cend(), [now](const Ripple &r) { return now - r.startedAt < rippleGrowMs; });
        // Frames stop when nothing moves: either no ripple is left, or all are fully grown and
        // still held. With a button held for a second, the timer stops after about 450 ms and
        // releaseRipples() restarts it. One fading ripple is enough to keep it running.
        if (m_ripples.isEmpty() || (!growing && std::all_of(m_ripples.cbegin(), m_ripples.cend(), [](const Ripple &r) {
                return r.releasedAt < 0;
            })))
            m_frameTimer.stop();
        m_widget->update();
    }
}
