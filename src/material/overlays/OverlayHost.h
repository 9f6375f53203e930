#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace material
{
    class Overlay;

    /// Keeps the overlays of one window stacked above its content and sized
    /// to it, and the window's notices above them. There is one host per
    /// top-level window, made on first use.
    class OverlayHost final : public QObject
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(OverlayHost)

    public:
        /// The host of the widget's window; nullptr for a null widget.
        static OverlayHost *of(QWidget *widget);

        QWidget *container() const { return m_container; }

        /// Open overlays from bottom to top.
        QList<Overlay *> overlays() const;
        Overlay *topOverlay() const;

        void add(Overlay *overlay);
        void remove(Overlay *overlay);
        /// Raises `overlay` over the content and the other overlays, keeping
        /// the notices above it.
        void bringToFront(Overlay *overlay);

        /// Keeps `notice`, a direct child of container(), above every overlay
        /// (sheets and dialogs): a message shown while one is open stays
        /// readable, and so does one that an overlay opens over. Raised now.
        void addNotice(QWidget *notice);

    signals:
        void overlaysChanged();

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        explicit OverlayHost(QWidget *container);

        void raiseNotices();

        QWidget *m_container;
        QList<QPointer<Overlay>> m_overlays;
        QList<QPointer<QWidget>> m_notices;
    };
}
