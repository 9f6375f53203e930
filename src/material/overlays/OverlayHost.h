#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

namespace material
{
    class Overlay;

    /// Keeps the overlays of one window stacked above its content and sized
    /// to it. There is one host per top-level window, made on first use.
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

    signals:
        void overlaysChanged();

    protected:
        bool eventFilter(QObject *watched, QEvent *event) override;

    private:
        explicit OverlayHost(QWidget *container);

        QWidget *m_container;
        QList<QPointer<Overlay>> m_overlays;
    };
}
