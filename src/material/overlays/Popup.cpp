/*
 * Places an overlay's surface next to an anchor and grows it from there. The anchor is a fixed
 * point or a corner of a widget, and it is worked out again at each layout, so the popup follows a
 * widget that has moved. The setters for anchor and margins lay the surface out immediately. The
 * animation works on a snapshot, so the surface itself stays at its final geometry throughout.
 */
#include "overlays/Popup.h"

#include "overlays/OverlaySurface.h"
#include "overlays/PopupGeometry.h"

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        // Returns the outer edge, while QRect's right() and bottom() name the last pixel inside. A
        // rectangle at x 10 with width 100 has right() 109 and gives 110 here, so a popup 50 wide
        // with its right corner there starts at 60 and ends flush with it.
        QPoint cornerOf(const QRect &rect, Qt::Corner corner)
        {
            switch (corner) {
            case Qt::TopLeftCorner:
                return rect.topLeft();
            case Qt::TopRightCorner:
                return { rect.right() + 1, rect.top() };
            case Qt::BottomLeftCorner:
                return { rect.left(), rect.bottom() + 1 };
            case Qt::BottomRightCorner:
                return { rect.right() + 1, rect.bottom() + 1 };
            }
            return rect.topLeft();
        }
    }

    Popup::Popup(QWidget *parent)
        : Overlay(parent)
    {
        setObjectName(u"materialPopup"_s);
        setSnapshotAnimation(true);
        setBarrierColor(Qt::transparent);
        setEnterDuration(std::chrono::milliseconds(250));
        setExitDuration(std::chrono::milliseconds(150));
        surface()->setColorRole(&ColorScheme::surfaceContainer);
        surface()->setCornerRadius(12);
        surface()->setElevation(2);
    }

    void Popup::setContent(QWidget *content)
    {
        surface()->setContent(content);
    }

    QWidget *Popup::content() const
    {
        return surface()->content();
    }

    void Popup::setAnchorPoint(const QPoint &pointInWindow, Qt::Corner popupCorner)
    {
        // anchorPoint() prefers the widget, so it is cleared for the point to take effect.
        m_anchorWidget = nullptr;
        m_anchor = pointInWindow;
        m_popupCorner = popupCorner;
        layoutSurface(easedProgress());
    }

    void Popup::setAnchorWidget(QWidget *widget, Qt::Corner widgetCorner, Qt::Corner popupCorner, const QPoint &offset)
    {
        m_anchorWidget = widget;
        m_widgetCorner = widgetCorner;
        m_popupCorner = popupCorner;
        m_offset = offset;
        layoutSurface(easedProgress());
    }

    void Popup::setWindowMargins(const QMargins &margins)
    {
        m_margins = margins;
        layoutSurface(easedProgress());
    }

    QPoint Popup::anchorPoint() const
    {
        if (m_anchorWidget && parentWidget()) {
            const QRect local = m_anchorWidget->rect();
            // mapTo() needs the parent to be an ancestor of the anchor widget. Once the widget is
            // destroyed its guarded pointer is null, and the stored point is used instead.
            return m_anchorWidget->mapTo(parentWidget(), cornerOf(local, m_widgetCorner)) + m_offset;
        }
        return m_anchor;
    }

    QRect Popup::popupGeometry() const
    {
        const OverlaySurface *s = surface();
        QSize size = s->sizeHint().expandedTo(s->minimumSizeHint());
        // Wrapping content may need more height at the chosen width than its size hint tells.
        if (s->hasHeightForWidth())
            size.setHeight(std::max(size.height(), s->heightForWidth(size.width())));
        // With margins of 8, an 800 by 600 overlay leaves 784 by 584 starting at (8, 8).
        return PopupGeometry::place(size, anchorPoint(), m_popupCorner, rect().marginsRemoved(m_margins));
    }

    void Popup::layoutSurface(qreal)
    {
        surface()->setGeometry(popupGeometry());
    }

    QTransform Popup::snapshotTransform(qreal t, const QRectF &r) const
    {
        // Grow from the corner that sits at the anchor.
        const bool right = m_popupCorner == Qt::TopRightCorner || m_popupCorner == Qt::BottomRightCorner;
        const bool bottom = m_popupCorner == Qt::BottomLeftCorner || m_popupCorner == Qt::BottomRightCorner;
        const QPointF origin(right ? r.right() : r.left(), bottom ? r.bottom() : r.top());
        // Starts at 80 percent of the size and reaches full size at t = 1; t = 0.5 gives 0.9.
        return scaledAbout(origin, 0.8 + 0.2 * t);
    }

    qreal Popup::snapshotOpacity(qreal t) const
    {
        // Fully opaque from two thirds of the way on; t = 0.4 gives 0.6. The clamp also covers
        // curves that overshoot.
        return std::clamp(t * 1.5, 0.0, 1.0);
    }
}
