/*
 * Turns a seed colour into a full set of role colours. A single table ties each role's name to its
 * ColorScheme member and to the function that supplies its dynamic colour. generateScheme builds
 * one DynamicScheme from the seed and walks the table, storing each resolved colour through the
 * member pointer. roles() exposes the names and members of the same table, so the listing and the
 * generated values cover the same roles in the same order.
 */
#include "color/ColorScheme.h"

#include "color/DynamicScheme.h"
#include "color/MaterialDynamicColors.h"

using namespace Qt::StringLiterals;

namespace material
{
    namespace
    {
        using Member = QRgb ColorScheme::*;
        namespace M = MaterialDynamicColors;

        // One row of the table. The pointer to member lets a loop write to or read from any
        // ColorScheme object without naming the field.
        struct RoleDef
        {
            QString name;
            Member member;
            // Kept as a function, not as a resolved colour, so building the table calls none of
            // them; generateScheme makes the calls.
            const DynamicColor &(*color)();
        };

        const QList<RoleDef> &roleDefs()
        {
            // Built on the first call and kept from then on. All members share one type, and so do
            // all the colour functions, so the compiler can't notice a row that pairs the wrong
            // ones: name, member and function have to be matched by hand. A role added to
            // ColorScheme also needs a row here; without it the field keeps its initial 0 and is
            // absent from roles(). Rows follow the declaration order of the struct, which roles()
            // promises to its callers.
            static const QList<RoleDef> defs {
                { u"primary"_s, &ColorScheme::primary, M::primary },
                { u"onPrimary"_s, &ColorScheme::onPrimary, M::onPrimary },
                { u"primaryContainer"_s, &ColorScheme::primaryContainer, M::primaryContainer },
                { u"onPrimaryContainer"_s, &ColorScheme::onPrimaryContainer, M::onPrimaryContainer },
                { u"primaryFixed"_s, &ColorScheme::primaryFixed, M::primaryFixed },
                { u"primaryFixedDim"_s, &ColorScheme::primaryFixedDim, M::primaryFixedDim },
                { u"onPrimaryFixed"_s, &ColorScheme::onPrimaryFixed, M::onPrimaryFixed },
                { u"onPrimaryFixedVariant"_s, &ColorScheme::onPrimaryFixedVariant, M::onPrimaryFixedVariant },
                { u"secondary"_s, &ColorScheme::secondary, M::secondary },
                { u"onSecondary"_s, &ColorScheme::onSecondary, M::onSecondary },
                { u"secondaryContainer"_s, &ColorScheme::secondaryContainer, M::secondaryContainer },
                { u"onSecondaryContainer"_s, &ColorScheme::onSecondaryContainer, M::onSecondaryContainer },
                { u"secondaryFixed"_s, &ColorScheme::secondaryFixed, M::secondaryFixed },
                { u"secondaryFixedDim"_s, &ColorScheme::secondaryFixedDim, M::secondaryFixedDim },
                { u"onSecondaryFixed"_s, &ColorScheme::onSecondaryFixed, M::onSecondaryFixed },
                { u"onSecondaryFixedVariant"_s, &ColorScheme::onSecondaryFixedVariant, M::onSecondaryFixedVariant },
                { u"tertiary"_s, &ColorScheme::tertiary, M::tertiary },
                { u"onTertiary"_s, &ColorScheme::onTertiary, M::onTertiary },
                { u"tertiaryContainer"_s, &ColorScheme::tertiaryContainer, M::tertiaryContainer },
                { u"onTertiaryContainer"_s, &ColorScheme::onTertiaryContainer, M::onTertiaryContainer },
                { u"tertiaryFixed"_s, &ColorScheme::tertiaryFixed, M::tertiaryFixed },
                { u"tertiaryFixedDim"_s, &ColorScheme::tertiaryFixedDim, M::tertiaryFixedDim },
                { u"onTertiaryFixed"_s, &ColorScheme::onTertiaryFixed, M::onTertiaryFixed },
                { u"onTertiaryFixedVariant"_s, &ColorScheme::onTertiaryFixedVariant, M::onTertiaryFixedVariant },
                { u"error"_s, &ColorScheme::error, M::error },
                { u"onError"_s, &ColorScheme::onError, M::onError },
                { u"errorContainer"_s, &ColorScheme::errorContainer, M::errorContainer },
                { u"onErrorContainer"_s, &ColorScheme::onErrorContainer, M::onErrorContainer },
                { u"background"_s, &ColorScheme::background, M::background },
                { u"onBackground"_s, &ColorScheme::onBackground, M::onBackground },
                { u"surface"_s, &ColorScheme::surface, M::surface },
                { u"onSurface"_s, &ColorScheme::onSurface, M::onSurface },
                { u"surfaceVariant"_s, &ColorScheme::surfaceVariant, M::surfaceVariant },
                { u"onSurfaceVariant"_s, &ColorScheme::onSurfaceVariant, M::onSurfaceVariant },
                { u"surfaceDim"_s, &ColorScheme::surfaceDim, M::surfaceDim },
                { u"surfaceBright"_s, &ColorScheme::surfaceBright, M::surfaceBright },
                { u"surfaceContainerLowest"_s, &ColorScheme::surfaceContainerLowest, M::surfaceContainerLowest },
                { u"surfaceContainerLow"_s, &ColorScheme::surfaceContainerLow, M::surfaceContainerLow },
                { u"surfaceContainer"_s, &ColorScheme::surfaceContainer, M::surfaceContainer },
                { u"surfaceContainerHigh"_s, &ColorScheme::surfaceContainerHigh, M::surfaceContainerHigh },
                { u"surfaceContainerHighest"_s, &ColorScheme::surfaceContainerHighest, M::surfaceContainerHighest },
                { u"outline"_s, &ColorScheme::outline, M::outline },
                { u"outlineVariant"_s, &ColorScheme::outlineVariant, M::outlineVariant },
                { u"shadow"_s, &ColorScheme::shadow, M::shadow },
                { u"scrim"_s, &ColorScheme::scrim, M::scrim },
                { u"inverseSurface"_s, &ColorScheme::inverseSurface, M::inverseSurface },
                { u"inverseOnSurface"_s, &ColorScheme::inverseOnSurface, M::inverseOnSurface },
                { u"inversePrimary"_s, &ColorScheme::inversePrimary, M::inversePrimary },
                { u"surfaceTint"_s, &ColorScheme::surfaceTint, M::surfaceTint },
            };
            return defs;
        }
    }

    const QList<std::pair<QString, QRgb ColorScheme::*>> &ColorScheme::roles()
    {
        // The lambda runs once, when the static is initialised, so later calls return the same
        // list and references to it stay valid between calls. The colour function is dropped from
        // each row because RoleDef is private to this source file.
        static const QList<std::pair<QString, Member>> list = [] {
            QList<std::pair<QString, Member>> result;
            for (const RoleDef &def : roleDefs())
                result.append({ def.name, def.member });
            return result;
        }();
        return list;
    }

    ColorScheme generateScheme(QRgb seed, SchemeVariant variant, Brightness brightness)
    {
        // Forcing the alpha bits makes seeds that differ only in alpha equal: 0x007C5CF6 and
        // 0xFF7C5CF6 lead to the same scheme. No contrast level is passed, so the one that make()
        // sets applies to all roles.
        const DynamicScheme dynamic
            = DynamicScheme::make(Hct::fromArgb(seed | 0xFF000000), variant, brightness == Brightness::dark);
        ColorScheme scheme;
        // Each role is resolved on its own from the same constant DynamicScheme. A role that
        // depends on a background works out that background's tone itself and doesn't read it from
        // the partly filled result, so the order of the rows has no effect on the colours.
        for (const RoleDef &def : roleDefs())
            scheme.*def.member = def.color().argb(dynamic);
        return scheme;
    }
}
