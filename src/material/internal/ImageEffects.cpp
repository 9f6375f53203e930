/*
 * Approximates a Gaussian blur with three rounds of box averages, each along the rows and then the
 * columns. blurred() and blurExtent() derive the box radius from sigma in the same way, so the
 * reported extent matches the real spread.
 */
#include "internal/ImageEffects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace material
{
    namespace
    {
        // One box pass along rows (horizontal) or columns, on 4 channels.
        void boxPass(QImage &image, int radius, bool horizontal)
        {
            const int w = image.width();
            const int h = image.height();
            const int lines = horizontal ? h : w;
            const int length = horizontal ? w : h;
            const int window = 2 * radius + 1;
            // The pixels are overwritten in place while the running sum still has to subtract
            // their old values, so it reads from this copy.
            std::vector<quint32> line(static_cast<size_t>(length));
            for (int l = 0; l < lines; ++l) {
                auto pixelAt = [&](int i) -> QRgb * {
                    return horizontal ? reinterpret_cast<QRgb *>(image.scanLine(l)) + i
                                      : reinterpret_cast<QRgb *>(image.scanLine(i)) + l;
                };
                for (int i = 0; i < length; ++i)
                    line[static_cast<size_t>(i)] = *pixelAt(i);
                int sum[4] = { 0, 0, 0, 0 };
                auto add = [&](int i, int sign) {
                    // Pixels beyond the edge count as transparent, yet the divisor stays the full
                    // window. With radius 1, a line of 90, 90, 90 starts with (0 + 90 + 90) / 3 =
                    // 60.
                    if (i < 0 || i >= length)
                        return;
                    const quint32 p = line[static_cast<size_t>(i)];
                    sum[0] += sign * static_cast<int>((p >> 24) & 0xff);
                    sum[1] += sign * static_cast<int>((p >> 16) & 0xff);
                    sum[2] += sign * static_cast<int>((p >> 8) & 0xff);
                    sum[3] += sign * static_cast<int>(p & 0xff);
                };
                for (int i = -radius; i <= radius; ++i)
                    add(i, 1);
                for (int i = 0; i < length; ++i) {
                    *pixelAt(i) = (static_cast<quint32>(sum[0] / window) << 24)
                        | (static_cast<quint32>(sum[1] / window) << 16) | (static_cast<quint32>(sum[2] / window) << 8)
                        | static_cast<quint32>(sum[3] / window);
                    // Slides the window by one: with radius 2 at i = 5 the sum covers 3 to 7,
                    // drops 3 and takes in 8. The cost per pixel does not grow with the radius.
                    add(i - radius, -1);
                    add(i + radius + 1, 1);
                }
            }
        }
    }

    namespace
    {
        // Three box passes of radius r have the variance of a Gaussian with sigma² = r(r + 1).
        int boxRadius(qreal sigma)
        {
            // Solves r(r + 1) = sigma² for r. Sigma 4 gives 3.53, rounded to 4; sigma 0.5 would
            // round to 0 and is raised to 1.
            return std::max(1, qRound(std::sqrt(sigma * sigma + 0.25) - 0.5));
        }
    }

    int ImageEffects::blurExtent(qreal sigma)
    {
        return sigma <= 0 ? 0 : 3 * boxRadius(sigma);
    }

    QImage ImageEffects::blurred(const QImage &source, qreal sigma)
    {
        if (sigma <= 0 || source.isNull())
            return source;
        // boxPass() needs 32-bit pixels, and premultiplied ones keep the colour of transparent
        // pixels from bleeding into the average.
        QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const int box = boxRadius(sigma);
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(image, box, true);
            boxPass(image, box, false);
        }
        return image;
    }
}
