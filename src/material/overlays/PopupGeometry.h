#pragma once

#include <QRect>

namespace material
{
    namespace PopupGeometry
    {
        /// Start of an item of the given length placed at desired, kept inside
        /// [boundsStart, boundsStart + boundsLength]. An item longer than the
        /// bounds is pinned to boundsStart (there is no range to clamp into).
        int clampAxis(int desired, int length, int boundsStart, int boundsLength);

        /// Geometry of a popup of the given size whose corner sits at the
        /// anchor, moved inside bounds as far as it fits.
        QRect place(const QSize &size, const QPoint &anchor, Qt::Corner corner, const QRect &bounds);
    }
}
