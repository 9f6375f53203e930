#include "models/Delay.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<Delay, QString> Delay::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        return Delay {
            .name = fields.requiredText("name"),
            .url = fields.requiredText("url"),
            .value = fields.optionalInteger("value"),
        };
    });
}

Json Delay::toJson() const
{
    return Json {
        { "name", name },
        { "url", url },
        { "value", jsonOrNull(value) },
    };
}

QString Delay::toString() const
{
    return RecordText(u"Delay"_s).field(u"name", name).field(u"url", url).field(u"value", value).str();
}

size_t qHash(const Delay &delay, size_t seed)
{
    return recordHash(seed, delay.name, delay.url, delay.value);
}
