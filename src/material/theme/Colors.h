#pragma once

#include "color/ColorScheme.h"

#include <QColor>
#include <QString>

namespace material
{
    /// A colour role of the scheme, e.g. &ColorScheme::primary.
    using ColorRole = QRgb ColorScheme::*;

    /// Opacities of the material state layers and disabled content.
    namespace StateOpacity
    {
        inline constexpr qreal hover = 0.08;
        inline constexpr qreal focus = 0.10;
        inline constexpr qreal press = 0.10;
        inline constexpr qreal drag = 0.16;
        inline constexpr qreal disabledContent = 0.38;
        inline constexpr qreal disabledContainer = 0.12;
    }

    /// `color` as style sheets take it, alpha included.
    inline QString styleSheetColor(const QColor &color)
    {
        return color.name(QColor::HexArgb);
    }

    /// The colour with its alpha replaced by opacity × 255.
    inline QColor withOpacity(QRgb rgb, qreal opacity)
    {
        QColor color = QColor::fromRgb(rgb);
        color.setAlphaF(static_cast<float>(qBound(0.0, opacity, 1.0)));
        return color;
    }

    inline QColor withOpacity(const QColor &base, qreal opacity)
    {
        QColor color = base;
        color.setAlphaF(static_cast<float>(qBound(0.0, opacity * base.alphaF(), 1.0)));
        return color;
    }

    /// The overlay colour drawn at the given opacity over an opaque base.
    inline QColor blend(const QColor &base, const QColor &overlay, qreal opacity)
    {
        const qreal t = qBound(0.0, opacity, 1.0);
        return QColor::fromRgbF(static_cast<float>(base.redF() + (overlay.redF() - base.redF()) * t),
            static_cast<float>(base.greenF() + (overlay.greenF() - base.greenF()) * t),
            static_cast<float>(base.blueF() + (overlay.blueF() - base.blueF()) * t), base.alphaF());
    }
}
