/*
 * Gives access to one DynamicColor for each colour role of a scheme. The functions take no
 * argument, so a caller gets the description of a role, to be combined with a scheme elsewhere,
 * and not a finished colour. They return const references, so callers cannot alter a role through
 * them.
 */
#pragma once

#include "color/DynamicColor.h"

/// The colour roles of a material scheme and how each picks its tone.
namespace material::MaterialDynamicColors
{
    const DynamicColor &background();
    // In Material Design an "on" role colours the text and icons drawn on the role it is named
    // after. The two form a pair, so a new tone for one changes the contrast of both.
    const DynamicColor &onBackground();
    const DynamicColor &surface();
    const DynamicColor &surfaceDim();
    const DynamicColor &surfaceBright();
    const DynamicColor &surfaceContainerLowest();
    const DynamicColor &surfaceContainerLow();
    const DynamicColor &surfaceContainer();
    const DynamicColor &surfaceContainerHigh();
    const DynamicColor &surfaceContainerHighest();
    const DynamicColor &onSurface();
    const DynamicColor &surfaceVariant();
    const DynamicColor &onSurfaceVariant();
    const DynamicColor &inverseSurface();
    const DynamicColor &inverseOnSurface();
    const DynamicColor &outline();
    const DynamicColor &outlineVariant();
    const DynamicColor &shadow();
    const DynamicColor &scrim();
    const DynamicColor &surfaceTint();
    const DynamicColor &primary();
    const DynamicColor &onPrimary();
    const DynamicColor &primaryContainer();
    const DynamicColor &onPrimaryContainer();
    const DynamicColor &inversePrimary();
    const DynamicColor &secondary();
    const DynamicColor &onSecondary();
    const DynamicColor &secondaryContainer();
    const DynamicColor &onSecondaryContainer();
    const DynamicColor &tertiary();
    const DynamicColor &onTertiary();
    const DynamicColor &tertiaryContainer();
    const DynamicColor &onTertiaryContainer();
    const DynamicColor &error();
    const DynamicColor &onError();
    const DynamicColor &errorContainer();
    const DynamicColor &onErrorContainer();
    // By Material Design convention the fixed roles keep the same tone in light and dark schemes,
    // unlike the container roles above.
    const DynamicColor &primaryFixed();
    const DynamicColor &primaryFixedDim();
    const DynamicColor &onPrimaryFixed();
    const DynamicColor &onPrimaryFixedVariant();
    const DynamicColor &secondaryFixed();
    const DynamicColor &secondaryFixedDim();
    const DynamicColor &onSecondaryFixed();
    const DynamicColor &onSecondaryFixedVariant();
    const DynamicColor &tertiaryFixed();
    const DynamicColor &tertiaryFixedDim();
    const DynamicColor &onTertiaryFixed();
    const DynamicColor &onTertiaryFixedVariant();
}
