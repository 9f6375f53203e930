#pragma once

#include <QEasingCurve>
#include <QPointF>

#include <chrono>

namespace material
{
    /// The material easing curves, as Qt easing curves.
    namespace Easing
    {
        /// A cubic Bézier from (0, 0) to (1, 1) with control points (x1, y1) and (x2, y2).
        /// The y values may leave [0, 1] for curves that overshoot.
        QEasingCurve cubic(qreal x1, qreal y1, qreal x2, qreal y2);
        /// Two cubic Bézier segments from (0, 0) to (1, 1) meeting at join: the first with
        /// control points c1 and c2, the second with c3 and c4.
        QEasingCurve twoCubics(QPointF c1, QPointF c2, QPointF join, QPointF c3, QPointF c4);

        // Material 3 tokens.
        QEasingCurve emphasized();
        QEasingCurve emphasizedDecelerate();
        QEasingCurve emphasizedAccelerate();
        QEasingCurve standard();
        QEasingCurve standardDecelerate();
        QEasingCurve standardAccelerate();

        // The classic curves.
        QEasingCurve linear();
        QEasingCurve ease(); ///< 0.25, 0.1, 0.25, 1
        QEasingCurve easeIn(); ///< 0.42, 0, 1, 1
        QEasingCurve easeOut(); ///< 0, 0, 0.58, 1
        QEasingCurve easeInOut(); ///< 0.42, 0, 0.58, 1
        QEasingCurve fastOutSlowIn(); ///< 0.4, 0, 0.2, 1
        QEasingCurve decelerate(); ///< 0, 0, 0.2, 1
        QEasingCurve easeOutBack(); ///< 0.175, 0.885, 0.32, 1.275 (overshoots)
        QEasingCurve easeInBack(); ///< 0.6, -0.28, 0.735, 0.045 (undershoots)
    }

    /// The material duration tokens.
    namespace Duration
    {
        using std::chrono::milliseconds;
        inline constexpr milliseconds short1 { 50 };
        inline constexpr milliseconds short2 { 100 };
        inline constexpr milliseconds short3 { 150 };
        inline constexpr milliseconds short4 { 200 };
        inline constexpr milliseconds medium1 { 250 };
        inline constexpr milliseconds medium2 { 300 };
        inline constexpr milliseconds medium3 { 350 };
        inline constexpr milliseconds medium4 { 400 };
        inline constexpr milliseconds long1 { 450 };
        inline constexpr milliseconds long2 { 500 };
        inline constexpr milliseconds long3 { 550 };
        inline constexpr milliseconds long4 { 600 };
        inline constexpr milliseconds extraLong1 { 700 };
        inline constexpr milliseconds extraLong2 { 800 };
        inline constexpr milliseconds extraLong3 { 900 };
        inline constexpr milliseconds extraLong4 { 1000 };
    }
}
