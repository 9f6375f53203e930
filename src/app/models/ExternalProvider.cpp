#include "models/ExternalProvider.h"

#include "models/IsoDateTime.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<std::optional<SubscriptionInfo>, QString> subscriptionInfoFormCore(const Json &json)
{
    return decodeJson([&]() -> std::optional<SubscriptionInfo> {
        if (json.is_null())
            return std::nullopt;
        const JsonFields fields(json);
        return SubscriptionInfo {
            .upload = fields.integer("Upload", 0),
            .download = fields.integer("Download", 0),
            .total = fields.integer("Total", 0),
            .expire = fields.integer("Expire", 0),
        };
    });
}

tl::expected<ExternalProvider, QString> ExternalProvider::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        ExternalProvider provider;
        provider.name = fields.requiredText("name");
        provider.type = fields.requiredText("type");
        provider.path = fields.optionalText("path");
        provider.count = fields.requiredInteger("count");
        if (const Json *quota = fields.find("subscription-info"))
            provider.subscriptionInfo = requireDecoded(subscriptionInfoFormCore(*quota), u"subscription-info"_s);
        provider.vehicleType = fields.requiredText("vehicle-type");
        provider.updateAt = fields.requiredDateTime("update-at");
        return provider;
    });
}

Json ExternalProvider::toJson() const
{
    return Json {
        { "name", name },
        { "type", type },
        { "path", jsonOrNull(path) },
        { "count", count },
        { "subscription-info", subscriptionInfo ? subscriptionInfo->toJson() : Json(nullptr) },
        { "vehicle-type", vehicleType },
        { "update-at", IsoDateTime::format(updateAt) },
    };
}

QString ExternalProvider::updatingKey() const
{
    return u"provider_"_s + name;
}

QString ExternalProvider::toString() const
{
    return RecordText(u"ExternalProvider"_s)
        .field(u"name", name)
        .field(u"type", type)
        .field(u"path", path)
        .field(u"count", count)
        .field(u"subscriptionInfo", subscriptionInfo)
        .field(u"vehicleType", vehicleType)
        .field(u"updateAt", IsoDateTime::format(updateAt))
        .str();
}

size_t qHash(const ExternalProvider &provider, size_t seed)
{
    return recordHash(seed, provider.name, provider.type, provider.path, provider.count, provider.subscriptionInfo,
        provider.vehicleType, provider.updateAt);
}
