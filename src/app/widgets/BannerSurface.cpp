/*
 * Fills an antialiased rounded rectangle at the geometry of `surface`, which must be a direct
 * child of `banner` for the two to share coordinates.
 */
#include "widgets/BannerSurface.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include "theme/Theme.h"

namespace
{
    constexpr qreal bannerSurfaceRadius = 14;
}

void paintBannerSurface(QWidget *banner, const QWidget *surface, material::ColorRole role)
{
    QPainter painter(banner);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(surface->geometry()), bannerSurfaceRadius, bannerSurfaceRadius);
    painter.fillPath(path, material::Theme::instance().color(role));
}
