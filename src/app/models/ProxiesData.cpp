#include "models/ProxiesData.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<ProxiesData, QString> ProxiesData::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        ProxiesData data;
        data.proxies = fields.requiredObject("proxies");
        data.all = JsonValue::textList(fields.requiredArray("all"), "all");
        return data;
    });
}

Json ProxiesData::toJson() const
{
    return Json {
        { "proxies", *proxies },
        { "all", *all },
    };
}

QString ProxiesData::toString() const
{
    return RecordText(u"ProxiesData"_s).field(u"proxies", proxies).field(u"all", all).str();
}

size_t qHash(const ProxiesData &data, size_t seed)
{
    return recordHash(seed, data.proxies, data.all);
}
