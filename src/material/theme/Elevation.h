#pragma once

#include <QColor>
#include <QMargins>
#include <QRectF>

class QPainter;

namespace material
{
    /// Material elevation levels 0 to 5, drawn as soft shadows.
    namespace Elevation
    {
        /// Paints the shadow a surface of the given shape casts at the level.
        void paintShadow(
            QPainter &painter, const QRectF &rect, qreal radius, int level, const QColor &shadowColor = Qt::black);

        /// Paints only the part of the shadow outside the surface, for a shadow
        /// drawn over a surface that is already painted.
        void paintShadowAround(
            QPainter &painter, const QRectF &rect, qreal radius, int level, const QColor &shadowColor = Qt::black);

        /// Room a shadow of the level needs around its surface.
        QMargins margins(int level);
    }
}
