#include "models/ProxyGroup.h"

#include "common/Snowflake.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

tl::expected<ProxyGroup, QString> ProxyGroup::fromJson(const Json &json, Snowflake &ids)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        ProxyGroup group;
        group.profileId = fields.optionalId<ProfileId>("profileId");
        const std::optional<qint64> id = fields.optionalInteger("id");
        group.id = GroupId(id ? *id : ids.id());
        group.name = fields.requiredText("name");
        group.type = fields.requiredEnumeration<GroupType>("type");
        group.proxies = fields.optionalTextList("proxies");
        group.use = fields.optionalTextList("use");
        group.interval = fields.optionalInteger("interval");
        group.lazy = fields.optionalBoolean("lazy");
        group.disableUDP = fields.optionalBoolean("disable-udp");
        group.url = fields.optionalText("url");
        group.timeout = fields.optionalInteger("timeout");
        group.maxFailedTimes = fields.optionalInteger("max-failed-times");
        group.filter = fields.optionalText("filter");
        group.excludeFilter = fields.optionalText("exclude-filter");
        group.excludeType = fields.optionalText("exclude-type");
        group.expectedStatus = fields.optionalText("expected-status");
        group.includeAll = fields.optionalBoolean("include-all");
        group.includeAllProxies = fields.optionalBoolean("include-all-proxies");
        group.includeAllProviders = fields.optionalBoolean("include-all-providers");
        group.hidden = fields.optionalBoolean("hidden");
        group.icon = fields.optionalText("icon");
        group.order = fields.optionalKey<OrderKey>("order");
        return group;
    });
}

Json ProxyGroup::toJson() const
{
    return JsonObjectWriter(22)
        .add("profileId", jsonOrNull(profileId))
        .add("id", id)
        .add("name", name)
        .add("type", type)
        .add("proxies", jsonOrNull(proxies))
        .add("use", jsonOrNull(use))
        .add("interval", jsonOrNull(interval))
        .add("lazy", jsonOrNull(lazy))
        .add("disable-udp", jsonOrNull(disableUDP))
        .add("url", jsonOrNull(url))
        .add("timeout", jsonOrNull(timeout))
        .add("max-failed-times", jsonOrNull(maxFailedTimes))
        .add("filter", jsonOrNull(filter))
        .add("exclude-filter", jsonOrNull(excludeFilter))
        .add("exclude-type", jsonOrNull(excludeType))
        .add("expected-status", jsonOrNull(expectedStatus))
        .add("include-all", jsonOrNull(includeAll))
        .add("include-all-proxies", jsonOrNull(includeAllProxies))
        .add("include-all-providers", jsonOrNull(includeAllProviders))
        .add("hidden", jsonOrNull(hidden))
        .add("icon", jsonOrNull(icon))
        .add("order", jsonOrNull(order))
        .take();
}

QString ProxyGroup::toString() const
{
    return RecordText(QStringLiteral("ProxyGroup"))
        .field(u"profileId", profileId)
        .field(u"id", id)
        .field(u"name", name)
        .field(u"type", type)
        .field(u"proxies", proxies)
        .field(u"use", use)
        .field(u"interval", interval)
        .field(u"lazy", lazy)
        .field(u"disableUDP", disableUDP)
        .field(u"url", url)
        .field(u"timeout", timeout)
        .field(u"maxFailedTimes", maxFailedTimes)
        .field(u"filter", filter)
        .field(u"excludeFilter", excludeFilter)
        .field(u"excludeType", excludeType)
        .field(u"expectedStatus", expectedStatus)
        .field(u"includeAll", includeAll)
        .field(u"includeAllProxies", includeAllProxies)
        .field(u"includeAllProviders", includeAllProviders)
        .field(u"hidden", hidden)
        .field(u"icon", icon)
        .field(u"order", order)
        .str();
}

size_t qHash(const ProxyGroup &group, size_t seed)
{
    seed = recordHash(seed, group.profileId, group.id, group.name, group.type, group.proxies, group.use, group.interval,
        group.lazy, group.disableUDP, group.url, group.timeout);
    return recordHash(seed, group.maxFailedTimes, group.filter, group.excludeFilter, group.excludeType,
        group.expectedStatus, group.includeAll, group.includeAllProxies, group.includeAllProviders, group.hidden,
        group.icon, group.order);
}
