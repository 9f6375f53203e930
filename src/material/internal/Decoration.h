#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>

#include <functional>

class QPainter;
class QWidget;

namespace material
{
    /// Paints around a widget, beyond its own rectangle: shadows and focus rings
    /// that the widget's clip would cut. The painting happens in a transparent,
    /// mouse-transparent widget placed over the target in the nearest host
    /// ancestor (a window, a scroll area's viewport, or a widget marked with
    /// markHost()), stacked just above the branch holding the target, so later
    /// siblings such as overlays still cover it. It follows the target's
    /// geometry, visibility and parent.
    ///
    /// The decoration is a child object of the target and goes with it.
    class Decoration final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Decoration)

    public:
        /// Paints in the target's coordinates; the area reaches the margins
        /// beyond the target's rectangle.
        using Painter = std::function<void(QPainter &painter)>;

        Decoration(QWidget *target, const QMargins &reach, Painter painter);
        ~Decoration() override;

        /// Shown while active and the target is visible.
        void setActive(bool active);
        bool isActive() const { return m_active; }

        /// Repaints the decoration when it is shown.
        void update();

        /// The widget that paints, while there is one (for tests).
        QWidget *view() const { return m_view; }

        /// Makes a widget a host: decorations of widgets inside it stay inside
        /// it. For containers that move, clip or snapshot their content as a
        /// whole (pages, overlay surfaces).
        static void markHost(QWidget *widget);

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        void attach();
        void detach();
        void sync();
        void restack();

        QWidget *m_target;
        QMargins m_reach;
        Painter m_painter;
        bool m_active = false;
        QPointer<QWidget> m_view;
        QPointer<QWidget> m_host;
        /// The target's ancestors below the host; the last one is the host's
        /// child that holds the target (the target itself when the chain is empty).
        QList<QPointer<QWidget>> m_chain;
    };
}
