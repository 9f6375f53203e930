/*
 * Builds easing curves as Bézier splines from (0, 0) to (1, 1), with x as time and y as progress.
 * The macro at the end defines one function per row of control values, each calling cubic();
 * emphasized() needs two segments and linear() uses Qt's built-in type.
 */
#include "motion/Easing.h"

#include <QPointF>

namespace material
{
    QEasingCurve Easing::cubic(qreal x1, qreal y1, qreal x2, qreal y2)
    {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        // The start at (0, 0) is implied by Qt, and a valid easing spline has to end at (1, 1).
        curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
        return curve;
    }

    QEasingCurve Easing::twoCubics(QPointF c1, QPointF c2, QPointF join, QPointF c3, QPointF c4)
    {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        // The order matters: the second segment begins where the first one ends, at join. All
        // points are absolute, so c3 and c4 are not offsets from join.
        curve.addCubicBezierSegment(c1, c2, join);
        curve.addCubicBezierSegment(c3, c4, QPointF(1, 1));
        return curve;
    }

    // The join puts 40 % of the progress into the first sixth of the time: 100 ms of a 600 ms
    // animation. The control points on either side of it give slopes of about 10.2 and 10.1, so
    // the speed does not visibly jump there.
    QEasingCurve Easing::emphasized()
    {
        // Two segments joined at (0.166666, 0.4): the material "emphasized" path.
        return twoCubics({ 0.05, 0 }, { 0.133333, 0.06 }, { 0.166666, 0.4 }, { 0.208333, 0.82 }, { 0.25, 1 });
    }

    QEasingCurve Easing::linear()
    {
        return QEasingCurve(QEasingCurve::Linear);
    }

    // Every other curve is one cubic segment; only its control points differ.
#define MATERIAL_CUBIC_CURVE(name, x1, y1, x2, y2)                                                                     \
    QEasingCurve Easing::name()                                                                                        \
    {                                                                                                                  \
        return cubic(x1, y1, x2, y2);                                                                                  \
    }

    // Material 3 tokens.
    MATERIAL_CUBIC_CURVE(emphasizedDecelerate, 0.05, 0.7, 0.1, 1.0)
    MATERIAL_CUBIC_CURVE(emphasizedAccelerate, 0.3, 0.0, 0.8, 0.15)
    MATERIAL_CUBIC_CURVE(standard, 0.2, 0.0, 0.0, 1.0)
    MATERIAL_CUBIC_CURVE(standardDecelerate, 0.0, 0.0, 0.0, 1.0)
    MATERIAL_CUBIC_CURVE(standardAccelerate, 0.3, 0.0, 1.0, 1.0)

    // The classic curves.
    MATERIAL_CUBIC_CURVE(ease, 0.25, 0.1, 0.25, 1.0)
    MATERIAL_CUBIC_CURVE(easeIn, 0.42, 0.0, 1.0, 1.0)
    MATERIAL_CUBIC_CURVE(easeOut, 0.0, 0.0, 0.58, 1.0)
    MATERIAL_CUBIC_CURVE(easeInOut, 0.42, 0.0, 0.58, 1.0)
    MATERIAL_CUBIC_CURVE(fastOutSlowIn, 0.4, 0.0, 0.2, 1.0)
    MATERIAL_CUBIC_CURVE(decelerate, 0.0, 0.0, 0.2, 1.0)
    MATERIAL_CUBIC_CURVE(easeOutBack, 0.175, 0.885, 0.32, 1.275)
    MATERIAL_CUBIC_CURVE(easeInBack, 0.6, -0.28, 0.735, 0.045)

#undef MATERIAL_CUBIC_CURVE
}
