/*
 * Declares the inputs and the result of scheme generation. generateScheme takes a seed, a variant
 * and a brightness and returns a plain value that can be copied and compared, with no link back to
 * its inputs. Code that needs to go through the roles uses the member pointers from roles() in
 * place of a list of its own.
 */
#pragma once

#include <QList>
#include <QRgb>
#include <QString>

#include <utility>

namespace material
{
    /// Dynamic colour-scheme variants.
    enum class SchemeVariant
    {
        // generateScheme hands the variant on to DynamicScheme::make and does not branch on it
        // itself.
        tonalSpot,
        fidelity,
        monochrome,
        neutral,
        vibrant,
        expressive,
        content,
        rainbow,
        fruitSalad,
    };

    enum class Brightness
    {
        // Reduced to a flag by generateScheme: dark selects a dark scheme, and any other value a
        // light one.
        light,
        dark,
    };

    /// Every colour role of a scheme, as opaque 0xAARRGGBB values.
    struct ColorScheme
    {
        // The initial 0 is fully transparent black, so a default-constructed scheme is not yet
        // usable as a theme. Keep the order in step with the role table, and add a row there for
        // each new field.
        QRgb primary = 0;
        QRgb onPrimary = 0;
        QRgb primaryContainer = 0;
        QRgb onPrimaryContainer = 0;
        QRgb primaryFixed = 0;
        QRgb primaryFixedDim = 0;
        QRgb onPrimaryFixed = 0;
        QRgb onPrimaryFixedVariant = 0;
        QRgb secondary = 0;
        QRgb onSecondary = 0;
        QRgb secondaryContainer = 0;
        QRgb onSecondaryContainer = 0;
        QRgb secondaryFixed = 0;
        QRgb secondaryFixedDim = 0;
        QRgb onSecondaryFixed = 0;
        QRgb onSecondaryFixedVariant = 0;
        QRgb tertiary = 0;
        QRgb onTertiary = 0;
        QRgb tertiaryContainer = 0;
        QRgb onTertiaryContainer = 0;
        QRgb tertiaryFixed = 0;
        QRgb tertiaryFixedDim = 0;
        QRgb onTertiaryFixed = 0;
        QRgb onTertiaryFixedVariant = 0;
        QRgb error = 0;
        QRgb onError = 0;
        QRgb errorContainer = 0;
        QRgb onErrorContainer = 0;
        QRgb background = 0;
        QRgb onBackground = 0;
        QRgb surface = 0;
        QRgb onSurface = 0;
        QRgb surfaceVariant = 0;
        QRgb onSurfaceVariant = 0;
        QRgb surfaceDim = 0;
        QRgb surfaceBright = 0;
        QRgb surfaceContainerLowest = 0;
        QRgb surfaceContainerLow = 0;
        QRgb surfaceContainer = 0;
        QRgb surfaceContainerHigh = 0;
        QRgb surfaceContainerHighest = 0;
        QRgb outline = 0;
        QRgb outlineVariant = 0;
        QRgb shadow = 0;
        QRgb scrim = 0;
        QRgb inverseSurface = 0;
        QRgb inverseOnSurface = 0;
        QRgb inversePrimary = 0;
        QRgb surfaceTint = 0;

        // Being defaulted, this compares every field, so a new role is included without further
        // work.
        bool operator==(const ColorScheme &) const = default;

        /// Every role with its name, in declaration order; for tests and style sheets.
        static const QList<std::pair<QString, QRgb ColorScheme::*>> &roles();
    };

    /// Derives the full scheme for a seed colour (alpha ignored).
    ColorScheme generateScheme(QRgb seed, SchemeVariant variant, Brightness brightness);

    inline constexpr QRgb defaultSeed = 0xFF7C5CF6;
    inline constexpr SchemeVariant defaultVariant = SchemeVariant::content;
}
