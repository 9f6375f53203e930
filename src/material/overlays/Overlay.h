#pragma once

#include "async/Completer.h"

#include <QCoro/QCoroTask>
#include <QEasingCurve>
#include <QPixmap>
#include <QPointer>
#include <QTransform>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace material
{
    class OverlayHost;
    class OverlaySurface;

    /// Scales by `scale` and keeps `origin` in place: a snapshot that grows
    /// from a point of its surface.
    [[nodiscard]] QTransform scaledAbout(const QPointF &origin, qreal scale);

    /// Base of the modal layers drawn inside a window: dialogs, sheets and
    /// popups. An overlay covers the whole window with its barrier, so the
    /// content below takes no input; it holds the keyboard focus while open,
    /// closes with a result, and deletes itself once closed.
    class Overlay : public QWidget
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Overlay)

    public:
        enum class State
        {
            idle,
            opening,
            open,
            closing,
            closed,
        };

        ~Overlay() override;

        /// Shows the overlay over the window of the given widget.
        void open(QWidget *over);

        /// Closes with a result (ignored once closing has begun).
        void dismiss(const QVariant &result = {});

        /// Completes with the result once closed; an empty QVariant when
        /// dismissed without one or destroyed while open.
        QCoro::Task<QVariant> result() const { return m_result.task(); }
        /// Calls back with the result, unless context is gone by then.
        void onClosed(QObject *context, std::function<void(const QVariant &)> callback);

        State state() const { return m_state; }
        bool isOpen() const { return m_state == State::opening || m_state == State::open; }

        /// Colour of the barrier at full opening; invalid restores the theme's scrim.
        void setBarrierColor(const QColor &color);
        QColor barrierColor() const;
        /// Whether a press on the barrier, Escape or the back button closes it.
        void setBarrierDismissible(bool dismissible) { m_dismissible = dismissible; }
        bool isBarrierDismissible() const { return m_dismissible; }
        /// Blurs what lies behind (Gaussian sigma in pixels; 0 for none).
        void setBackdropBlur(qreal sigma) { m_blur = sigma; }

        void setEnterDuration(std::chrono::milliseconds duration) { m_enterDuration = duration; }
        void setExitDuration(std::chrono::milliseconds duration) { m_exitDuration = duration; }
        void setEnterCurve(const QEasingCurve &curve) { m_enterCurve = curve; }
        void setExitCurve(const QEasingCurve &curve) { m_exitCurve = curve; }
        /// Runs both ways on the raw progress, for overlays that map it to position and
        /// dimming themselves.
        void setLinearMotion(std::chrono::milliseconds enter, std::chrono::milliseconds exit);

        /// How far open the overlay is, 0 to 1, after the enter or exit curve
        /// (curves that overshoot may pass 1 briefly).
        qreal progress() const { return m_progress; }
        qreal easedProgress() const;

        OverlaySurface *surface() const { return m_surface; }

    signals:
        void opened();
        void closed(const QVariant &result);

    protected:
        explicit Overlay(QWidget *parent = nullptr);

        /// Places the surface for the eased progress t (0 closed, 1 open).
        virtual void layoutSurface(qreal t) = 0;
        /// Transform and opacity of the surface while it animates as a snapshot.
        virtual QTransform snapshotTransform(qreal t, const QRectF &surfaceRect) const;
        virtual qreal snapshotOpacity(qreal t) const;
        /// How far the barrier (scrim and blurred backdrop) is faded in at progress t.
        virtual qreal barrierOpacity(qreal t) const;

        /// Animate a snapshot of the surface (scale/fade) instead of moving it.
        void setSnapshotAnimation(bool snapshot) { m_snapshotMode = snapshot; }
        /// Jumps the progress (for drags); the overlay stays in its state.
        void setProgress(qreal progress);
        /// Runs the progress back to fully open (after a drag that did not close).
        void settle();

        void paintEvent(QPaintEvent *event) override;
        void mousePressEvent(QMouseEvent *event) override;
        void keyPressEvent(QKeyEvent *event) override;
        void resizeEvent(QResizeEvent *event) override;
        bool focusNextPrevChild(bool next) override;

    private:
        void animateTo(qreal target, std::chrono::milliseconds duration);
        void handleAnimationFinished();
        void captureSnapshot();
        void captureBackdrop();
        void finishClose();
        void focusFirstControl();

        OverlaySurface *m_surface;
        QVariantAnimation *m_animation;
        Completer<QVariant> m_result;
        QVariant m_pendingResult;
        QPointer<QWidget> m_previousFocus;
        QPointer<OverlayHost> m_host;
        QPixmap m_snapshot;
        QPixmap m_backdrop;
        std::optional<QColor> m_barrierColor;
        QEasingCurve m_enterCurve;
        QEasingCurve m_exitCurve;
        std::chrono::milliseconds m_enterDuration { 250 };
        std::chrono::milliseconds m_exitDuration { 200 };
        State m_state = State::idle;
        qreal m_progress = 0;
        qreal m_blur = 0;
        bool m_dismissible = true;
        bool m_snapshotMode = false;
    };
}
