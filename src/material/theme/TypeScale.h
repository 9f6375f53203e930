#pragma once

#include <QFont>

namespace material
{
    /// The material type scale.
    enum class TextStyle
    {
        displayLarge,
        displayMedium,
        displaySmall,
        headlineLarge,
        headlineMedium,
        headlineSmall,
        titleLarge,
        titleMedium,
        titleSmall,
        bodyLarge,
        bodyMedium,
        bodySmall,
        labelLarge,
        labelMedium,
        labelSmall,
    };

    /// Metrics of one text style, in logical pixels.
    struct TextStyleMetrics
    {
        qreal size = 14;
        int weight = 400;
        qreal lineHeight = 20;
        qreal letterSpacing = 0;

        bool operator==(const TextStyleMetrics &) const = default;
    };

    namespace TypeScale
    {
        TextStyleMetrics metrics(TextStyle style);

        /// The style as a font of the toolkit's text families.
        QFont font(TextStyle style);

        /// The same style in the monospace families.
        QFont monoFont(TextStyle style);

        /// The line height of the style, for layouts that place text lines.
        int lineHeight(TextStyle style);
    }
}
