#include "motion/Easing.h"

#include <QPointF>

namespace material
{
    QEasingCurve Easing::cubic(qreal x1, qreal y1, qreal x2, qreal y2)
    {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
        return curve;
    }

    QEasingCurve Easing::emphasized()
    {
        // Two segments joined at (0.166666, 0.4): the material "emphasized" path.
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.05, 0), QPointF(0.133333, 0.06), QPointF(0.166666, 0.4));
        curve.addCubicBezierSegment(QPointF(0.208333, 0.82), QPointF(0.25, 1), QPointF(1, 1));
        return curve;
    }

    QEasingCurve Easing::emphasizedDecelerate()
    {
        return cubic(0.05, 0.7, 0.1, 1.0);
    }
    QEasingCurve Easing::emphasizedAccelerate()
    {
        return cubic(0.3, 0.0, 0.8, 0.15);
    }
    QEasingCurve Easing::standard()
    {
        return cubic(0.2, 0.0, 0.0, 1.0);
    }
    QEasingCurve Easing::standardDecelerate()
    {
        return cubic(0.0, 0.0, 0.0, 1.0);
    }
    QEasingCurve Easing::standardAccelerate()
    {
        return cubic(0.3, 0.0, 1.0, 1.0);
    }

    QEasingCurve Easing::linear()
    {
        return QEasingCurve(QEasingCurve::Linear);
    }
    QEasingCurve Easing::ease()
    {
        return cubic(0.25, 0.1, 0.25, 1.0);
    }
    QEasingCurve Easing::easeIn()
    {
        return cubic(0.42, 0.0, 1.0, 1.0);
    }
    QEasingCurve Easing::easeOut()
    {
        return cubic(0.0, 0.0, 0.58, 1.0);
    }
    QEasingCurve Easing::easeInOut()
    {
        return cubic(0.42, 0.0, 0.58, 1.0);
    }
    QEasingCurve Easing::fastOutSlowIn()
    {
        return cubic(0.4, 0.0, 0.2, 1.0);
    }
    QEasingCurve Easing::decelerate()
    {
        return cubic(0.0, 0.0, 0.2, 1.0);
    }
    QEasingCurve Easing::easeOutBack()
    {
        return cubic(0.175, 0.885, 0.32, 1.275);
    }
    QEasingCurve Easing::easeInBack()
    {
        return cubic(0.6, -0.28, 0.735, 0.045);
    }
}
