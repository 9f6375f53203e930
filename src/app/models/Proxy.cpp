#include "models/Proxy.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

tl::expected<Proxy, QString> Proxy::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        return Proxy {
            .name = fields.requiredText("name"),
            .type = fields.requiredText("type"),
            .now = fields.optionalText("now"),
        };
    });
}

Json Proxy::toJson() const
{
    return JsonObjectWriter(3).add("name", name).add("type", type).add("now", jsonOrNull(now)).take();
}

QString Proxy::toString() const
{
    return RecordText(QStringLiteral("Proxy")).field(u"name", name).field(u"type", type).field(u"now", now).str();
}

size_t qHash(const Proxy &proxy, size_t seed)
{
    return recordHash(seed, proxy.name, proxy.type, proxy.now);
}
