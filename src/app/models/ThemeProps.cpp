#include "models/ThemeProps.h"

#include "color/ColorScheme.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

SharedList<qint64> ThemeProps::defaultPrimaryColors()
{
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

tl::expected<ThemeProps, QString> ThemeProps::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        const ThemeProps defaults;
        ThemeProps props;
        props.primaryColor = fields.optionalInteger("primaryColor");
        if (const Json *colors = fields.find("primaryColors")) {
            if (!colors->is_array())
                JsonValue::wrongType("primaryColors", "array", *colors);
            QList<qint64> list;
            list.reserve(static_cast<qsizetype>(colors->size()));
            for (const Json &color : *colors)
                list.append(JsonValue::integer(color, "primaryColors"));
            props.primaryColors = std::move(list);
        }
        props.themeMode = fields.enumeration("themeMode", defaults.themeMode);
        props.schemeVariant = fields.enumeration("schemeVariant", defaults.schemeVariant);
        props.pureBlack = fields.boolean("pureBlack", defaults.pureBlack);
        if (const Json *scale = fields.find("textScale")) {
            if (!scale->is_object())
                JsonValue::wrongType("textScale", "object", *scale);
            props.textScale = requireDecoded(TextScale::fromJson(*scale), u"textScale"_s);
        }
        return props;
    });
}

ThemeProps ThemeProps::safeFromJson(const Json &json)
{
    if (json.is_null())
        return {};
    return fromJson(json).value_or(ThemeProps {});
}

Json ThemeProps::toJson() const
{
    return Json {
        { "primaryColor", jsonOrNull(primaryColor) },
        { "primaryColors", primaryColors.get() },
        { "themeMode", themeMode },
        { "schemeVariant", schemeVariant },
        { "pureBlack", pureBlack },
        { "textScale", textScale.toJson() },
    };
}

QString ThemeProps::toString() const
{
    return RecordText(u"ThemeProps"_s)
        .field(u"primaryColor", primaryColor)
        .field(u"primaryColors", primaryColors)
        .field(u"themeMode", themeMode)
        .field(u"schemeVariant", schemeVariant)
        .field(u"pureBlack", pureBlack)
        .field(u"textScale", textScale)
        .str();
}

size_t qHash(const ThemeProps &props, size_t seed)
{
    return recordHash(seed, props.primaryColor, props.primaryColors, props.themeMode, props.schemeVariant,
        props.pureBlack, props.textScale);
}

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
    return material::defaultVariant;
}
