/*
 * Aligns a popup's corner with its anchor, then shifts each axis separately to keep it inside the
 * bounds.
 */
#include "overlays/PopupGeometry.h"

#include <algorithm>

namespace material
{
    int PopupGeometry::clampAxis(int desired, int length, int boundsStart, int boundsLength)
    {
        // The last start that still fits: bounds from 8 with length 784 and an item of 200 give
        // 592, so a desired 700 becomes 592. std::clamp requires ordered limits, hence the check
        // before it.
        const int last = boundsStart + boundsLength - length;
        if (last < boundsStart)
            return boundsStart;
        return std::clamp(desired, boundsStart, last);
    }

    QRect PopupGeometry::place(const QSize &size, const QPoint &anchor, Qt::Corner corner, const QRect &bounds)
    {
        const bool right = corner == Qt::TopRightCorner || corner == Qt::BottomRightCorner;
        const bool bottom = corner == Qt::BottomLeftCorner || corner == Qt::BottomRightCorner;
        const int x = right ? anchor.x() - size.width() : anchor.x();
        const int y = bottom ? anchor.y() - size.height() : anchor.y();
        return QRect(clampAxis(x, size.width(), bounds.left(), bounds.width()),
            clampAxis(y, size.height(), bounds.top(), bounds.height()), size.width(), size.height());
    }
}
