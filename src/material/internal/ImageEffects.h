#pragma once

#include <QImage>

namespace material::ImageEffects
{
    /// An approximate Gaussian blur (three box passes) of an image, returned
    /// premultiplied; sigma in pixels, 0 returns the image unchanged.
    QImage blurred(const QImage &image, qreal sigma);

    /// How far a blur of that sigma spreads, in pixels.
    int blurExtent(qreal sigma);
}
