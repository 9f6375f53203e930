#pragma once

#include <QPainterPath>
#include <QRectF>

/// A star outline as the app draws its badges, illustrations and loading indicator.
struct StarShape
{
    /// May be fractional: the last point then comes out partly formed.
    double points = 5;
    /// Inner (valley) radius as a share of the outer radius.
    double innerRadiusRatio = 0.4;
    /// How round the points and the valleys are, 0 (sharp) to 1.
    double pointRounding = 0;
    double valleyRounding = 0;
    /// Turn in radians, clockwise from the first point straight up.
    double rotation = 0;
    /// How far the star stretches to a non-square box, 0 (stays round) to 1.
    double squash = 0;

    bool operator==(const StarShape &) const = default;

    /// The outline inside `rect`.
    [[nodiscard]] QPainterPath path(const QRectF &rect) const;
};
