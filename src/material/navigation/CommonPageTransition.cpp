/*
 * Supplies the curves, opacities and edge shadow for sliding and fading page transitions. The
 * functions are stateless apart from curves cached in function statics, so a caller passes in
 * progress and gets a position, opacity or colour list back. For the shadow, the colour list and
 * page box go to the painting function, which blends neighbouring colours across a narrow strip.
 */
#include "navigation/CommonPageTransition.h"

#include "motion/Easing.h"

#include <QPainter>
#include <QRectF>

namespace material
{
    QEasingCurve CommonSlide::primaryCurve()
    {
        return Easing::twoCubics(
            { 0.056, 0.024 }, { 0.108, 0.3085 }, { 0.198, 0.541 }, { 0.3655, 1.0 }, { 0.5465, 0.989 });
    }

    QEasingCurve CommonSlide::secondaryCurve()
    {
        return Easing::cubic(0.35, 0.91, 0.33, 0.97);
    }

    QEasingCurve CommonSlide::secondaryReverseCurve()
    {
        // The forward curve turned by half a turn: (1 - 0.33, 1 - 0.97) gives (0.67, 0.03), and (1
        // - 0.35, 1 - 0.91) gives (0.65, 0.09).
        return Easing::cubic(0.67, 0.03, 0.65, 0.09);
    }

    QEasingCurve CommonSlide::shadowCurve()
    {
        return Easing::cubic(0.35, 0.91, 0.33, 0.97);
    }

    qreal CommonSlide::primaryValue(qreal t, bool reverse)
    {
        static const QEasingCurve curve = primaryCurve();
        // At t = 0.25 in reverse this is 1 - f(0.75), so the way back mirrors the way in.
        return reverse ? 1.0 - curve.valueForProgress(1.0 - t) : curve.valueForProgress(t);
    }

    qreal CommonSlide::secondaryValue(qreal t, bool reverse)
    {
        static const QEasingCurve forward = secondaryCurve();
        static const QEasingCurve backward = secondaryReverseCurve();
        return reverse ? backward.valueForProgress(t) : forward.valueForProgress(t);
    }

    QList<QColor> CommonSlide::shadowColors(qreal value)
    {
        if (value < 0.5)
            return {};
        return { QColor(0, 0, 0, 4), QColor(0, 0, 0, 0) };
    }

    qreal CommonSlide::shadowWidth(qreal pageWidth)
    {
        return 0.05 * pageWidth;
    }

    void CommonSlide::paintEdgeShadow(
        QPainter &painter, const QRectF &box, const QList<QColor> &colors, Qt::LayoutDirection direction)
    {
        if (colors.isEmpty())
            return;
        const qreal width = shadowWidth(box.width());
        // N colours span N - 1 bands. A 400 px page with two colours has one band of 20 px.
        const qreal bandWidth = colors.size() > 1 ? width / (colors.size() - 1) : width;
        const bool rtl = direction == Qt::RightToLeft;
        const qreal dir = rtl ? 1.0 : -1.0;
        const qreal start = rtl ? box.x() + box.width() : box.x();
        int bandIndex = 0;
        for (int d = 0; d < width; ++d) {
            const int band = bandWidth > 0 ? static_cast<int>(d / bandWidth) : 0;
            if (band != bandIndex)
                bandIndex = band;
            // Clamping both indices keeps a single colour, or the last band, inside the list.
            const int first = std::min(bandIndex, static_cast<int>(colors.size()) - 1);
            const int second = std::min(bandIndex + 1, static_cast<int>(colors.size()) - 1);
            // Position inside the band from 0 to 1: column 5 of a 20 px band gives 0.25, so alpha
            // 4 fading to 0 becomes 3.
            const qreal within = bandWidth > 0 ? std::fmod(d, bandWidth) / bandWidth : 0;
            const QColor &a = colors.at(first);
            const QColor &b = colors.at(second);
            const QColor color = QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * within,
                a.greenF() + (b.greenF() - a.greenF()) * within, a.blueF() + (b.blueF() - a.blueF()) * within,
                a.alphaF() + (b.alphaF() - a.alphaF()) * within);
            painter.fillRect(QRectF(start + dir * d - 1, box.y(), 1, box.height()), color);
        }
    }

    qreal FadeAndSlide::primaryOpacity(qreal t)
    {
        static const QEasingCurve curve = Easing::cubic(0.95, 0.05, 0.795, 0.035);
        // Bounds the progress, so an overshooting input cannot leave the curve's range.
        return curve.valueForProgress(qBound(0.0, t, 1.0));
    }

    qreal FadeAndSlide::secondaryOpacity(qreal t)
    {
        static const QEasingCurve curve = Easing::cubic(0.19, 1.0, 0.22, 1.0);
        return 1.0 - curve.valueForProgress(qBound(0.0, t, 1.0));
    }
}
