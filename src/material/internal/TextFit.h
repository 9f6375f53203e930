#pragma once

#include <QFontMetricsF>
#include <QString>

#include <cmath>

namespace material
{
    /// The text as is when it fits the width (with a pixel of slack for the
    /// rounding of letter spacing), otherwise elided at the end.
    inline QString fitText(const QFontMetricsF &metrics, const QString &text, qreal width)
    {
        if (metrics.horizontalAdvance(text) <= width + 1.0)
            return text;
        return metrics.elidedText(text, Qt::ElideRight, std::max<qreal>(0, width));
    }

    /// Width a text needs, rounded up.
    inline int textWidth(const QFontMetricsF &metrics, const QString &text)
    {
        return static_cast<int>(std::ceil(metrics.horizontalAdvance(text)));
    }
}
