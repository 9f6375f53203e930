/*
 * Renders shadows as blurred rounded rectangles, keeps them in Qt's application-wide pixmap cache
 * and draws them where a surface sits. A level selects two layers, and each becomes a pixmap of
 * its own with padding that is subtracted again at drawing time. paintShadowAround() runs the same
 * painting under a clip that leaves the surface untouched. Geometry is in logical pixels; the
 * device pixel ratio matters only while a pixmap is rendered.
 */
#include "theme/Elevation.h"

#include "internal/ImageEffects.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        struct ShadowLayer
        {
            // Downward shift in logical pixels, applied when the pixmap is drawn and not while it
            // is rendered.
            qreal offsetY;
            qreal blur;
            qreal spread;
            qreal opacity;
        };

        // Each level is a key shadow and an ambient shadow, as in the material tokens.
        std::array<ShadowLayer, 2> layersFor(int level)
        {
            // Levels above 5 use the values of 5. Levels of 0 and below get zero layers, which
            // makes margins() return zero on all sides.
            switch (std::clamp(level, 0, 5)) {
            case 1:
                return { { { 1, 2, 0, 0.30 }, { 1, 3, 1, 0.15 } } };
            case 2:
                return { { { 1, 2, 0, 0.30 }, { 2, 6, 2, 0.15 } } };
            case 3:
                return { { { 1, 3, 0, 0.30 }, { 4, 8, 3, 0.15 } } };
            case 4:
                return { { { 2, 3, 0, 0.30 }, { 6, 10, 4, 0.15 } } };
            case 5:
                return { { { 4, 4, 0, 0.30 }, { 8, 12, 6, 0.15 } } };
            default:
                return { { { 0, 0, 0, 0 }, { 0, 0, 0, 0 } } };
            }
        }

        // paintShadow() calls this again to find where the surface starts inside the pixmap, so
        // both uses must give the same number.
        int padFor(const ShadowLayer &layer)
        {
            return ImageEffects::blurExtent(layer.blur / 2.0) + qCeil(layer.spread) + 2;
        }

        QPixmap shadowPixmap(QSizeF size, qreal radius, const ShadowLayer &layer, const QColor &color, qreal dpr)
        {
            const int pad = padFor(layer);
            // Every value that changes the rendered pixels belongs in the key. The offset does
            // not, so the first layers of levels 3 and 4, which differ only in offset, share one
            // pixmap.
            const QString key = u"material-shadow:%1x%2:%3:%4:%5:%6:%7:%8"_s.arg(size.width())
                                    .arg(size.height())
                                    .arg(radius)
                                    .arg(layer.blur)
                                    .arg(layer.spread)
                                    .arg(layer.opacity)
                                    .arg(color.rgba())
                                    .arg(dpr);
            QPixmap cached;
            if (QPixmapCache::find(key, &cached))
                return cached;

            const QSizeF full(size.width() + 2 * pad, size.height() + 2 * pad);
            QImage image((full * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The inner scope ends the painter before the image is blurred and replaced.
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                p.scale(dpr, dpr);
                QColor fill = color;
                fill.setAlphaF(static_cast<float>(layer.opacity * color.alphaF()));
                p.setPen(Qt::NoPen);
                p.setBrush(fill);
                const QRectF shape = QRectF(pad, pad, size.width(), size.height())
                                         .adjusted(-layer.spread, -layer.spread, layer.spread, layer.spread);
                p.drawRoundedRect(shape, radius + layer.spread, radius + layer.spread);
            }
            // A CSS blur radius is about twice the Gaussian sigma.
            image = ImageEffects::blurred(image, layer.blur / 2.0 * dpr);
            QPixmap pixmap = QPixmap::fromImage(image);
            pixmap.setDevicePixelRatio(dpr);
            QPixmapCache::insert(key, pixmap);
            return pixmap;
        }
    }

    void Elevation::paintShadow(
        QPainter &painter, const QRectF &rect, qreal radius, int level, const QColor &shadowColor)
    {
        if (level <= 0 || rect.isEmpty())
            return;
        const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        for (const auto &layer : layersFor(level)) {
            const QPixmap pixmap = shadowPixmap(rect.size(), radius, layer, shadowColor, dpr);
            const int pad = padFor(layer);
            painter.drawPixmap(QPointF(rect.left() - pad, rect.top() - pad + layer.offsetY), pixmap);
        }
    }

    void Elevation::paintShadowAround(
        QPainter &painter, const QRectF &rect, qreal radius, int level, const QColor &shadowColor)
    {
        if (level <= 0 || rect.isEmpty())
            return;
        const QMargins room = margins(level) + QMargins(8, 8, 8, 8);
        QPainterPath outside;
        // The surface lies inside both shapes, so odd-even counting leaves it out of the clip and
        // keeps only the ring around it.
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(rect.marginsAdded(QMarginsF(room)));
        outside.addRoundedRect(rect, radius, radius);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // Intersecting respects a clip the caller has already set; restore() brings that one back.
        painter.setClipPath(outside, Qt::IntersectClip);
        paintShadow(painter, rect, radius, level, shadowColor);
        painter.restore();
    }

    QMargins Elevation::margins(int level)
    {
        const auto layers = layersFor(level);
        // At levels 1 to 5 the ambient layer reaches further than the key layer on every side, so
        // it alone sets the room. Level 3 has blur 8, spread 3 and offset 4, which gives 11 at the
        // sides, 7 above and 15 below.
        const auto &ambient = layers[1];
        const int side = qCeil(ambient.blur + ambient.spread);
        return { side, std::max(0, side - qCeil(ambient.offsetY)), side, side + qCeil(ambient.offsetY) };
    }
}
