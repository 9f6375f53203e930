#include "models/TextScale.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<TextScale, QString> TextScale::fromJson(const Json &json)
{
    if (json.is_null())
        return TextScale {};
    return decodeJson([&] {
        const JsonFields fields(json);
        TextScale textScale;
        textScale.enable = fields.boolean("enable", textScale.enable);
        if (const Json *scale = fields.find("scale")) {
            if (!scale->is_number())
                JsonValue::wrongType("scale", "number", *scale);
            textScale.scale = scale->get<double>();
        }
        return textScale;
    });
}

Json TextScale::toJson() const
{
    return Json { { "enable", enable }, { "scale", scale } };
}

QString TextScale::toString() const
{
    return RecordText(u"TextScale"_s).field(u"enable", enable).field(u"scale", scale).str();
}

size_t qHash(const TextScale &scale, size_t seed)
{
    return recordHash(seed, scale.enable, scale.scale);
}
