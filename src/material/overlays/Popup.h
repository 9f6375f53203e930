#pragma once

#include "overlays/Overlay.h"

#include <QMargins>
#include <QPointer>

namespace material
{
    /// A popup anchored to a point or a widget: no dimming, closes on a press
    /// outside, grows in from the anchored corner and always stays inside the
    /// window (a popup larger than the window is pinned to its top-left).
    class Popup : public Overlay
    {
        Q_OBJECT
        Q_DISABLE_COPY_MOVE(Popup)

    public:
        explicit Popup(QWidget *parent = nullptr);

        /// The content (takes ownership).
        void setContent(QWidget *content);
        QWidget *content() const;

        /// Puts the popup's corner at a point of the window.
        void setAnchorPoint(const QPoint &pointInWindow, Qt::Corner popupCorner = Qt::TopLeftCorner);
        /// Puts the popup's corner at a corner of a widget (plus an offset);
        /// the popup follows the widget when the window is resized.
        void setAnchorWidget(QWidget *widget, Qt::Corner widgetCorner = Qt::BottomLeftCorner,
            Qt::Corner popupCorner = Qt::TopLeftCorner, const QPoint &offset = {});

        /// Distance kept from the window edges (8 on every side by default).
        void setWindowMargins(const QMargins &margins);

        /// Where the popup sits in the window for its current size.
        QRect popupGeometry() const;

    protected:
        void layoutSurface(qreal t) override;
        QTransform snapshotTransform(qreal t, const QRectF &surfaceRect) const override;
        qreal snapshotOpacity(qreal t) const override;

    private:
        QPoint anchorPoint() const;

        QPoint m_anchor;
        QPointer<QWidget> m_anchorWidget;
        Qt::Corner m_widgetCorner = Qt::BottomLeftCorner;
        Qt::Corner m_popupCorner = Qt::TopLeftCorner;
        QPoint m_offset;
        QMargins m_margins { 8, 8, 8, 8 };
    };
}
