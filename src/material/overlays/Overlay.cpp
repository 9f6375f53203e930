/*
 * Runs the life of a modal layer that covers its host: idle, opening, open, closing, closed, and
 * then deletion. One value, m_progress, is moved by the animation or by setProgress, and each
 * change lays out the surface and repaints the barrier and shadow. animateTo ends in
 * handleAnimationFinished, which uses the state to decide whether the layer is now open or must be
 * torn down, so the state has to be set before animating. In snapshot mode a picture of the
 * surface stands in for the live widgets while they animate. Subclasses change the motion through
 * the layout, transform and opacity hooks.
 */
#include "overlays/Overlay.h"

#include "internal/ImageEffects.h"
#include "motion/Easing.h"
#include "motion/Motion.h"
#include "overlays/OverlayHost.h"
#include "overlays/OverlaySurface.h"
#include "theme/Elevation.h"
#include "theme/Theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace material
{
    // The steps apply to a point in reverse order: the origin moves to zero, the point is scaled,
    // then moved back. With origin (100, 50) and scale 0.9, the point (200, 50) lands on (190,
    // 50).
    QTransform scaledAbout(const QPointF &origin, qreal scale)
    {
        QTransform transform;
        transform.translate(origin.x(), origin.y());
        transform.scale(scale, scale);
        transform.translate(-origin.x(), -origin.y());
        return transform;
    }

    Overlay::Overlay(QWidget *parent)
        : QWidget(parent)
        , m_surface(new OverlaySurface(this))
        , m_animation(new QVariantAnimation(this))
        , m_enterCurve(Easing::emphasizedDecelerate())
        , m_exitCurve(Easing::emphasizedAccelerate())
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_NoMousePropagation);
        hide();
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toReal();
            layoutSurface(easedProgress());
            update();
        });
        connect(m_animation, &QVariantAnimation::finished, this, &Overlay::handleAnimationFinished);
    }

    Overlay::~Overlay()
    {
        // An overlay destroyed without being closed still leaves its host and completes its
        // result, so code waiting through onClosed is answered.
        if (m_host)
            m_host->remove(this);
        m_result.complete(m_pendingResult);
    }

    void Overlay::open(QWidget *over)
    {
        // Only an idle overlay can open, so each one opens at most once.
        if (m_state != State::idle || !over)
            return;
        OverlayHost *host = OverlayHost::of(over);
        m_host = host;
        // Read before setFocus below takes the focus; finishClose gives it back.
        m_previousFocus = QApplication::focusWidget();
        setParent(host->container());
        host->add(this);
        // Done after reparenting, because it grabs the parent, and before show(), so the overlay
        // is not in its own backdrop.
        if (m_blur > 0)
            captureBackdrop();
        m_state = State::opening;
        m_progress = 0;
        show();
        host->bringToFront(this);
        m_surface->show();
        // The snapshot needs the surface at its final size; the second layout then moves it to
        // where the animation starts.
        layoutSurface(1.0);
        if (m_snapshotMode)
            captureSnapshot();
        layoutSurface(easedProgress());

        // The overlay holds the focus while it animates; the content gets it once open.
        setFocus(Qt::PopupFocusReason);
        animateTo(1.0, m_enterDuration);
    }

    void Overlay::dismiss(const QVariant &result)
    {
        if (m_state == State::closing || m_state == State::closed)
            return;
        // Stored before anything else, because the close may complete within this very call. Later
        // calls return above, so the first result wins.
        m_pendingResult = result;
        if (m_state == State::idle) {
            // Never opened: close at once.
            m_state = State::closing;
            finishClose();
            return;
        }
        m_state = State::closing;
        if (m_snapshotMode) {
            // The previous snapshot was dropped when the overlay became open, so a new one shows
            // the content as it is now.
            layoutSurface(1.0);
            captureSnapshot();
        }
        animateTo(0.0, m_exitDuration);
    }

    void Overlay::onClosed(QObject *context, std::function<void(const QVariant &)> callback)
    {
        m_result.then(context, std::move(callback));
    }

    void Overlay::setLinearMotion(std::chrono::milliseconds enter, std::chrono::milliseconds exit)
    {
        m_enterDuration = enter;
        m_exitDuration = exit;
        m_enterCurve = Easing::linear();
        m_exitCurve = Easing::linear();
    }

    void Overlay::setBarrierColor(const QColor &color)
    {
        // An invalid colour removes the override and returns to the theme's scrim.
        m_barrierColor = color.isValid() ? std::optional<QColor>(color) : std::nullopt;
        update();
    }

    QColor Overlay::barrierColor() const
    {
        return m_barrierColor.value_or(Theme::instance().color(&ColorScheme::scrim, 0.32));
    }

    qreal Overlay::easedProgress() const
    {
        // The animation has already applied its easing curve to this value, so it is returned
        // unchanged.
        return m_progress;
    }

    QTransform Overlay::snapshotTransform(qreal, const QRectF &) const
    {
        return {};
    }

    qreal Overlay::snapshotOpacity(qreal t) const
    {
        return std::clamp(t, 0.0, 1.0);
    }

    qreal Overlay::barrierOpacity(qreal t) const
    {
        return t;
    }

    // Stops the running animation, which would otherwise overwrite the value. The state stays as
    // it is even at 0, so the caller must finish with settle() or dismiss(), as the bottom sheet
    // does on release.
    void Overlay::setProgress(qreal progress)
    {
        m_animation->stop();
        m_progress = std::clamp(progress, 0.0, 1.0);
        layoutSurface(m_progress);
        update();
    }

    void Overlay::settle()
    {
        if (m_state == State::open || m_state == State::opening) {
            // Going back to opening lets the normal end of the animation run, so opened() is
            // emitted and the first control focused once more.
            m_state = State::opening;
            animateTo(1.0, m_enterDuration);
        }
    }

    void Overlay::animateTo(qreal target, std::chrono::milliseconds duration)
    {
        m_animation->stop();
        const int ms = Motion::scaled(duration);
        const qreal distance = std::abs(target - m_progress);
        // With no time or no way to go, the end is handled synchronously, so callers may find the
        // overlay open or closed when this returns.
        if (ms <= 0 || distance <= 0) {
            m_progress = target;
            layoutSurface(easedProgress());
            update();
            handleAnimationFinished();
            return;
        }
        m_animation->setEasingCurve(target > m_progress ? m_enterCurve : m_exitCurve);
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(target);
        // The time shrinks with the distance left: going from 0.75 to 1 at 400 ms takes 100 ms.
        m_animation->setDuration(std::max(1, static_cast<int>(ms * distance)));
        m_animation->start();
    }

    void Overlay::handleAnimationFinished()
    {
        if (m_state == State::opening && m_progress >= 1.0 - 1e-6) {
            m_progress = 1.0;
            m_state = State::open;
            // From here on the live surface replaces the picture and can take input.
            m_snapshot = {};
            m_surface->show();
            layoutSurface(1.0);
            update();
            focusFirstControl();
            emit opened();
        } else if (m_state == State::closing && m_progress <= 1e-6) {
            m_progress = 0.0;
            finishClose();
        }
    }

    void Overlay::focusFirstControl()
    {
        if (!isVisible())
            return;
        for (QWidget *child : m_surface->findChildren<QWidget *>()) {
            // Widgets that take focus only by click are skipped. If none fits, the focus stays on
            // the overlay, which took it in open().
            if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && child->isVisibleTo(this)) {
                child->setFocus(Qt::PopupFocusReason);
                return;
            }
        }
    }

    // The state changes first, so a listener that calls dismiss() again has no effect. Focus is
    // restored after hide(), since hiding the focused widget makes Qt move the focus by itself.
    // Deletion is deferred so that handlers of closed() can still use the overlay.
    void Overlay::finishClose()
    {
        m_state = State::closed;
        hide();
        if (m_host)
            m_host->remove(this);
        if (m_previousFocus)
            m_previousFocus->setFocus(Qt::OtherFocusReason);
        emit closed(m_pendingResult);
        m_result.complete(m_pendingResult);
        deleteLater();
    }

    void Overlay::captureSnapshot()
    {
        // Render without the window background so rounded corners stay clear.
        const qreal dpr = devicePixelRatioF();
        // Sized in device pixels to stay sharp: a 300 x 200 surface at ratio 1.5 gives 450 x 300
        // pixels, still drawn as 300 x 200.
        QPixmap pixmap(m_surface->size() * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        m_surface->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        m_snapshot = pixmap;
        // Hidden so that it does not show together with its picture; its geometry remains valid
        // for paintEvent.
        m_surface->hide();
    }

    void Overlay::captureBackdrop()
    {
        QWidget *container = parentWidget();
        if (!container || container->width() <= 0 || container->height() <= 0)
            return;
        // Blurring a quarter-size copy is fast and looks the same once scaled up.
        const QImage full = container->grab().toImage();
        const QImage small = full.scaled(full.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The radius shrinks with the image: a blur of 20 becomes 5 on the quarter-size copy.
        m_backdrop = QPixmap::fromImage(ImageEffects::blurred(small, m_blur / 4.0));
    }

    // Paints from back to front: blurred backdrop, scrim, then the shadow with the snapshot on it.
    // Without a snapshot only the shadow is painted, and the live surface, being a child widget,
    // appears above it.
    void Overlay::paintEvent(QPaintEvent *)
    {
        QPainter p(this);
        const qreal t = easedProgress();
        const qreal barrier = std::clamp(barrierOpacity(t), 0.0, 1.0);
        if (!m_backdrop.isNull()) {
            p.setOpacity(barrier);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(rect(), m_backdrop);
            p.setOpacity(1.0);
        }
        QColor scrim = barrierColor();
        if (scrim.alpha() > 0) {
            // Fades the scrim with the barrier: an alpha of 0.32 at half opacity becomes 0.16.
            scrim.setAlphaF(static_cast<float>(scrim.alphaF() * barrier));
            p.fillRect(rect(), scrim);
        }

        p.setRenderHint(QPainter::Antialiasing);
        const QRectF surfaceRect = QRectF(m_surface->geometry());
        if (!m_snapshot.isNull()) {
            const qreal opacity = std::clamp(snapshotOpacity(t), 0.0, 1.0);
            p.setOpacity(opacity);
            // Set before the shadow is drawn, so shadow and picture scale together.
            p.setTransform(snapshotTransform(t, surfaceRect));
            Elevation::paintShadow(p, surfaceRect, m_surface->maxRadius(), m_surface->elevation(),
                Theme::instance().color(&ColorScheme::shadow));
            p.drawPixmap(surfaceRect.topLeft(), m_snapshot);
            return;
        }
        if (m_surface->isVisible() && m_surface->elevation() > 0 && m_surface->color().alpha() > 0)
            Elevation::paintShadow(p, surfaceRect, m_surface->maxRadius(), m_surface->elevation(),
                Theme::instance().color(&ColorScheme::shadow));
    }

    void Overlay::mousePressEvent(QMouseEvent *event)
    {
        event->accept();
        const bool outside = !m_surface->geometry().contains(event->position().toPoint());
        // The left button counts only outside the surface, the back button anywhere. Other presses
        // are accepted and go no further.
        if ((outside && event->button() == Qt::LeftButton) || event->button() == Qt::BackButton) {
            if (m_dismissible)
                dismiss();
        }
    }

    void Overlay::keyPressEvent(QKeyEvent *event)
    {
        if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
            // Accepted even when the overlay is not dismissible, so the key does not reach what
            // lies below.
            event->accept();
            if (m_dismissible)
                dismiss();
            return;
        }
        // Keys the content did not use stay inside the overlay.
        event->accept();
    }

    void Overlay::resizeEvent(QResizeEvent *event)
    {
        QWidget::resizeEvent(event);
        // Uses the current progress, so a resize during an animation does not make the surface
        // jump to its end position.
        layoutSurface(easedProgress());
        if (m_state == State::open || m_state == State::opening)
            m_backdrop = {};
    }

    bool Overlay::focusNextPrevChild(bool next)
    {
        // Tab cycles inside the overlay; the content below is out of reach.
        QList<QWidget *> chain;
        for (QWidget *child : findChildren<QWidget *>()) {
            if ((child->focusPolicy() & Qt::TabFocus) && child->isEnabled() && child->isVisibleTo(this))
                chain.append(child);
        }
        // Returning true tells Qt the move was handled, which keeps the focus from leaving the
        // overlay.
        if (chain.isEmpty())
            return true;
        qsizetype index = chain.indexOf(QApplication::focusWidget());
        // Adding size - 1 steps back without going negative: in a chain of three, back from 0
        // gives (0 + 2) % 3 = 2. When the focus is on none of them, as right after open(), it
        // enters at the first or last.
        index = index < 0 ? (next ? 0 : chain.size() - 1) : (index + (next ? 1 : chain.size() - 1)) % chain.size();
        chain[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
}
