/*
 * Supplies the theme record's default palette, its JSON, text and hash through one field table,
 * and the translation of its scheme variant for the colour toolkit. Lenient loading goes through
 * recordOrDefaults.
 */
#include "models/ThemeProps.h"

#include "color/ColorScheme.h"

#include "models/FieldTable.h"
#include "models/RecordDefaults.h"

using namespace Qt::StringLiterals;

SharedList<qint64> ThemeProps::defaultPrimaryColors()
{
    // Built once; each caller's copy shares this collection, so untouched defaults also compare
    // equal by identity. The sixth entry equals defaultPrimaryColor.
    static const SharedList<qint64> colors {
        0xFF795548,
        0xFF03A9F4,
        0xFFFFFF00,
        0xFFBBC9CC,
        0xFFABD397,
        0xFF7C5CF6,
        0xFF665390,
    };
    return colors;
}

namespace
{
    // Only primaryColor is marked emptyWhenAbsent, because its member default is a colour and
    // absence must stay distinguishable from it.
    const auto themeFields = std::tuple(
        field(&ThemeProps::primaryColor, "primaryColor", FieldPresence::emptyWhenAbsent),
        field(&ThemeProps::primaryColors, "primaryColors"),
        field<NamedEnumCodec<ThemeMode>>(&ThemeProps::themeMode, "themeMode"),
        field<NamedEnumCodec<SchemeVariant>>(&ThemeProps::schemeVariant, "schemeVariant"),
        field(&ThemeProps::pureBlack, "pureBlack"), field<ObjectCodec<TextScale>>(&ThemeProps::textScale, "textScale"));
}

MELVORA_RECORD_JSON(ThemeProps, themeFields)
MELVORA_RECORD_TEXT_AND_HASH(ThemeProps, themeFields)

ThemeProps ThemeProps::safeFromJson(const Json &json)
{
    return recordOrDefaults<ThemeProps>(json);
}

// Maps name by name instead of casting, so the two enums need not agree in their numeric values or
// order.
material::SchemeVariant toMaterial(SchemeVariant variant)
{
    switch (variant) {
    case SchemeVariant::tonalSpot:
        return material::SchemeVariant::tonalSpot;
    case SchemeVariant::fidelity:
        return material::SchemeVariant::fidelity;
    case SchemeVariant::monochrome:
        return material::SchemeVariant::monochrome;
    case SchemeVariant::neutral:
        return material::SchemeVariant::neutral;
    case SchemeVariant::vibrant:
        return material::SchemeVariant::vibrant;
    case SchemeVariant::expressive:
        return material::SchemeVariant::expressive;
    case SchemeVariant::content:
        return material::SchemeVariant::content;
    case SchemeVariant::rainbow:
        return material::SchemeVariant::rainbow;
    case SchemeVariant::fruitSalad:
        return material::SchemeVariant::fruitSalad;
    }
    // Reached only by a value outside the enumerators above, such as one cast from an integer.
    return material::defaultVariant;
}
