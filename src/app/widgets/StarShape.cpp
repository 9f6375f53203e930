/*
 * Builds a closed star outline by placing tips and valleys in turn around the centre, then joining
 * them with straight edges and quadratic curves.
 */
#include "widgets/StarShape.h"

#include <QList>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>

QPainterPath StarShape::path(const QRectF &rect) const
{
    QPainterPath result;
    // An empty box or fewer than two points gives an empty path.
    if (rect.isEmpty() || points < 2)
        return result;
    const double side = std::min(rect.width(), rect.height()) / 2;
    // In a box of 100 by 60, side is 30: squash 0 gives rx 30, squash 1 gives 50.
    const double rx = side + (rect.width() / 2 - side) * squash;
    const double ry = side + (rect.height() / 2 - side) * squash;
    const QPointF centre = rect.center();
    const double step = std::numbers::pi / points;
    // The small subtraction stops rounding noise from adding a corner: 5 points give 10 corners,
    // 4.5 give 9.
    const int corners = static_cast<int>(std::ceil(points * 2 - 1e-9));

    struct Corner
    {
        QPointF at;
        double rounding;
    };
    QList<Corner> vertices;
    for (int k = 0; k < corners; ++k) {
        const double angle = rotation + k * step - std::numbers::pi / 2;
        const bool valley = (k % 2) == 1;
        const double r = valley ? innerRadiusRatio : 1.0;
        vertices.append({ QPointF(centre.x() + std::cos(angle) * rx * r, centre.y() + std::sin(angle) * ry * r),
            valley ? valleyRounding : pointRounding });
    }
    const auto lerp = [](QPointF a, QPointF b, double t) { return a + (b - a) * t; };
    const qsizetype n = vertices.size();
    for (qsizetype i = 0; i < n; ++i) {
        const Corner &c = vertices[i];
        const QPointF prev = vertices[(i + n - 1) % n].at;
        const QPointF next = vertices[(i + 1) % n].at;
        // A rounded corner starts and ends part of the way along its two edges.
        const double cut = std::clamp(c.rounding, 0.0, 1.0) * 0.5;
        // Full rounding makes cut 0.5, so the curves of neighbouring corners meet at the middle of
        // their edge and do not overlap.
        const QPointF in = lerp(c.at, prev, cut);
        const QPointF out = lerp(c.at, next, cut);
        if (i == 0)
            result.moveTo(in);
        else
            result.lineTo(in);
        if (cut > 0)
            result.quadTo(c.at, out);
        else
            result.lineTo(c.at);
    }
    result.closeSubpath();
    return result;
}
