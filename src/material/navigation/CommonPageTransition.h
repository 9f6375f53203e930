#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QList>

class QPainter;
class QRectF;

namespace material
{
    /// The slide-in-from-the-right page transition with a thin shadow at the
    /// incoming page's leading edge: its curves and its edge shadow.
    namespace CommonSlide
    {
        /// Position of the incoming page, forward: two cubic segments joined
        /// at (0.198, 0.541).
        QEasingCurve primaryCurve();
        /// Position of the covered page, forward and in reverse.
        QEasingCurve secondaryCurve();
        QEasingCurve secondaryReverseCurve();
        /// The shadow's curve.
        QEasingCurve shadowCurve();

        /// The incoming page's progress at `t`; in reverse the forward curve
        /// flipped (1 − f(1 − t)).
        qreal primaryValue(qreal t, bool reverse);
        qreal secondaryValue(qreal t, bool reverse);

        /// The shadow's colours at shadow value `value`: none below 0.5, then
        /// black at alpha 4 fading to transparent (the decoration does not
        /// interpolate).
        QList<QColor> shadowColors(qreal value);

        /// Width of the shadow band for a page `pageWidth` wide (5 %).
        qreal shadowWidth(qreal pageWidth);

        /// Paints the band outside the leading edge of `box` (left of it in a
        /// left-to-right layout, right of it otherwise), one pixel column at a
        /// time, fading from the first colour next to the page to the last.
        void paintEdgeShadow(
            QPainter &painter, const QRectF &box, const QList<QColor> &colors, Qt::LayoutDirection direction);
    }

    /// The fades that paged sheets add around the common slide.
    namespace FadeAndSlide
    {
        /// Opacity of the incoming page at primary value t: exponential
        /// ease-in (0.95, 0.05) (0.795, 0.035), so it shows only near the end.
        qreal primaryOpacity(qreal t);
        /// Opacity of the covered page at secondary value t: 1 minus the
        /// exponential ease-out (0.19, 1.0) (0.22, 1.0), so it fades out quickly.
        qreal secondaryOpacity(qreal t);
    }
}
