/*
 * Turns a text style into concrete numbers and fonts. Each request looks up one table row of size,
 * weight, line height and letter spacing; the font functions hand that row to a shared builder
 * with either the text or the monospace families. Nothing is stored here, so a call works its
 * result out anew.
 */
#include "theme/TypeScale.h"

#include "theme/Fonts.h"

#include <QtMath>

namespace material
{
    TextStyleMetrics TypeScale::metrics(TextStyle style)
    {
        switch (style) {
        case TextStyle::displayLarge:
            return { 57, 400, 64, -0.25 };
        case TextStyle::displayMedium:
            return { 45, 400, 52, 0 };
        case TextStyle::displaySmall:
            return { 36, 400, 44, 0 };
        case TextStyle::headlineLarge:
            return { 32, 400, 40, 0 };
        case TextStyle::headlineMedium:
            return { 28, 400, 36, 0 };
        case TextStyle::headlineSmall:
            return { 24, 400, 32, 0 };
        case TextStyle::titleLarge:
            return { 22, 400, 28, 0 };
        case TextStyle::titleMedium:
            return { 16, 500, 24, 0.15 };
        case TextStyle::titleSmall:
            return { 14, 500, 20, 0.1 };
        case TextStyle::bodyLarge:
            return { 16, 400, 24, 0.5 };
        case TextStyle::bodyMedium:
            return { 14, 400, 20, 0.25 };
        case TextStyle::bodySmall:
            return { 12, 400, 16, 0.4 };
        case TextStyle::labelLarge:
            return { 14, 500, 20, 0.1 };
        case TextStyle::labelMedium:
            return { 12, 500, 16, 0.5 };
        case TextStyle::labelSmall:
            return { 11, 500, 16, 0.5 };
        }
        // Reached only by a value outside the enumeration; the struct's defaults then give 14 px,
        // weight 400 and a 20 px line.
        return {};
    }

    namespace
    {
        QFont makeFont(const QStringList &families, const TextStyleMetrics &m)
        {
            QFont font;
            font.setFamilies(families);
            // QFont takes whole pixels here, so the size is rounded, while the absolute letter
            // spacing below keeps its fraction, such as 0.25 px for bodyMedium.
            font.setPixelSize(qRound(m.size));
            font.setWeight(static_cast<QFont::Weight>(m.weight));
            font.setLetterSpacing(QFont::AbsoluteSpacing, m.letterSpacing);
            return font;
        }
    }

    QFont TypeScale::font(TextStyle style)
    {
        return makeFont(Fonts::textFamilies(), metrics(style));
    }

    QFont TypeScale::monoFont(TextStyle style)
    {
        auto m = metrics(style);
        // Drops the style's tracking, such as the 0.5 px of bodyLarge; size and weight stay those
        // of the text font.
        m.letterSpacing = 0;
        return makeFont(Fonts::monoFamilies(), m);
    }

    int TypeScale::lineHeight(TextStyle style)
    {
        // Rounds up, so a fractional height would gain part of a pixel and not lose it.
        return qCeil(metrics(style).lineHeight);
    }
}
