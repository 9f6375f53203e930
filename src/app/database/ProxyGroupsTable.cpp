#include "database/ProxyGroupsTable.h"

#include "database/ColumnConverters.h"
#include "database/Schema.h"
#include "database/SqlSession.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

const TableInfo ProxyGroupsCompanion::table {
    Tables::proxyGroups,
    { u"id"_s },
    { u"name"_s, u"type"_s },
    { u"id"_s, u"name"_s, u"type"_s },
};

namespace
{
    std::optional<QStringList> listFromSql(const std::optional<QString> &text)
    {
        if (!text)
            return std::nullopt;
        return orFail(ColumnConverters::stringListFromSql(*text));
    }

    QVariant listToSql(const std::optional<QStringList> &list)
    {
        return ColumnBinder::sqlValue(
            list ? std::optional(ColumnConverters::stringListToSql(*list)) : std::optional<QString>());
    }

    // The row and its companion list the same columns under the same names.
    template <class Columns> QString proxyGroupColumnsText(const QString &recordName, const Columns &columns)
    {
        return RecordText(recordName)
            .field(u"id", columns.id)
            .field(u"profileId", columns.profileId)
            .field(u"name", columns.name)
            .field(u"type", columns.type)
            .field(u"proxies", columns.proxies)
            .field(u"use", columns.use)
            .field(u"url", columns.url)
            .field(u"interval", columns.interval)
            .field(u"timeout", columns.timeout)
            .field(u"maxFailedTimes", columns.maxFailedTimes)
            .field(u"lazy", columns.lazy)
            .field(u"disableUDP", columns.disableUDP)
            .field(u"filter", columns.filter)
            .field(u"excludeFilter", columns.excludeFilter)
            .field(u"excludeType", columns.excludeType)
            .field(u"expectedStatus", columns.expectedStatus)
            .field(u"includeAll", columns.includeAll)
            .field(u"includeAllProxies", columns.includeAllProxies)
            .field(u"includeAllProviders", columns.includeAllProviders)
            .field(u"hidden", columns.hidden)
            .field(u"icon", columns.icon)
            .field(u"order", columns.order)
            .str();
    }
}

QString RawProxyGroup::selectColumns()
{
    return uR"("id", "profile_id", "name", "type", "proxies", "use", "url", "interval", "timeout", )"
           uR"("max_failed_times", "lazy", "disable_u_d_p", "filter", "exclude_filter", "exclude_type", )"
           uR"("expected_status", "include_all", "include_all_proxies", "include_all_providers", "hidden", )"
           uR"("icon", "order")"_s;
}

RawProxyGroup RawProxyGroup::fromRow(const SqlRow &row)
{
    RawProxyGroup raw;
    raw.id = GroupId(row.int64(0));
    if (const auto profile = row.optInt64(1))
        raw.profileId = ProfileId(*profile);
    raw.name = row.text(2);
    raw.type = row.text(3);
    raw.proxies = listFromSql(row.optText(4));
    raw.use = listFromSql(row.optText(5));
    raw.url = row.optText(6);
    raw.interval = row.optInt64(7);
    raw.timeout = row.optInt64(8);
    raw.maxFailedTimes = row.optInt64(9);
    raw.lazy = row.optBoolean(10);
    raw.disableUDP = row.optBoolean(11);
    raw.filter = row.optText(12);
    raw.excludeFilter = row.optText(13);
    raw.excludeType = row.optText(14);
    raw.expectedStatus = row.optText(15);
    raw.includeAll = row.optBoolean(16);
    raw.includeAllProxies = row.optBoolean(17);
    raw.includeAllProviders = row.optBoolean(18);
    raw.hidden = row.optBoolean(19);
    raw.icon = row.optText(20);
    if (auto order = row.optText(21))
        raw.order = OrderKey(std::move(*order));
    return raw;
}

Json RawProxyGroup::toJson() const
{
    return JsonObjectWriter(22)
        .add("id", id)
        .add("profileId", jsonOrNull(profileId))
        .add("name", name)
        .add("type", type)
        .add("proxies", jsonOrNull(proxies))
        .add("use", jsonOrNull(use))
        .add("url", jsonOrNull(url))
        .add("interval", jsonOrNull(interval))
        .add("timeout", jsonOrNull(timeout))
        .add("maxFailedTimes", jsonOrNull(maxFailedTimes))
        .add("lazy", jsonOrNull(lazy))
        .add("disableUDP", jsonOrNull(disableUDP))
        .add("filter", jsonOrNull(filter))
        .add("excludeFilter", jsonOrNull(excludeFilter))
        .add("excludeType", jsonOrNull(excludeType))
        .add("expectedStatus", jsonOrNull(expectedStatus))
        .add("includeAll", jsonOrNull(includeAll))
        .add("includeAllProxies", jsonOrNull(includeAllProxies))
        .add("includeAllProviders", jsonOrNull(includeAllProviders))
        .add("hidden", jsonOrNull(hidden))
        .add("icon", jsonOrNull(icon))
        .add("order", jsonOrNull(order))
        .take();
}

QString RawProxyGroup::toString() const
{
    return proxyGroupColumnsText(u"RawProxyGroup"_s, *this);
}

size_t qHash(const RawProxyGroup &row, size_t seed)
{
    seed = recordHash(seed, row.id, row.profileId, row.name, row.type, row.proxies, row.use, row.url, row.interval,
        row.timeout, row.maxFailedTimes, row.lazy);
    return recordHash(seed, row.disableUDP, row.filter, row.excludeFilter, row.excludeType, row.expectedStatus,
        row.includeAll, row.includeAllProxies, row.includeAllProviders, row.hidden, row.icon, row.order);
}

ProxyGroupsCompanion ProxyGroupsCompanion::insert(QString name, QString type)
{
    ProxyGroupsCompanion companion;
    companion.name = std::move(name);
    companion.type = std::move(type);
    return companion;
}

SqlColumns ProxyGroupsCompanion::toColumns() const
{
    return ColumnBinder()
        .add(u"id"_s, id)
        .add(u"profile_id"_s, profileId)
        .add(u"name"_s, name)
        .add(u"type"_s, type)
        .add(u"proxies"_s, proxies, listToSql)
        .add(u"use"_s, use, listToSql)
        .add(u"url"_s, url)
        .add(u"interval"_s, interval)
        .add(u"timeout"_s, timeout)
        .add(u"max_failed_times"_s, maxFailedTimes)
        .add(u"lazy"_s, lazy)
        .add(u"disable_u_d_p"_s, disableUDP)
        .add(u"filter"_s, filter)
        .add(u"exclude_filter"_s, excludeFilter)
        .add(u"exclude_type"_s, excludeType)
        .add(u"expected_status"_s, expectedStatus)
        .add(u"include_all"_s, includeAll)
        .add(u"include_all_proxies"_s, includeAllProxies)
        .add(u"include_all_providers"_s, includeAllProviders)
        .add(u"hidden"_s, hidden)
        .add(u"icon"_s, icon)
        .add(u"order"_s, order)
        .take();
}

QString ProxyGroupsCompanion::toString() const
{
    return proxyGroupColumnsText(u"ProxyGroupsCompanion"_s, *this);
}

tl::expected<ProxyGroup, QString> RawProxyGroupExt::toProxyGroup(const RawProxyGroup &row)
{
    const auto type = groupTypeParse(row.type);
    if (!type)
        return tl::unexpected(u"unknown group type \"%1\""_s.arg(row.type));
    ProxyGroup group;
    group.id = row.id;
    group.profileId = row.profileId;
    group.name = row.name;
    group.type = *type;
    group.proxies = row.proxies;
    group.use = row.use;
    group.url = row.url;
    group.interval = row.interval;
    group.timeout = row.timeout;
    group.maxFailedTimes = row.maxFailedTimes;
    group.lazy = row.lazy;
    group.disableUDP = row.disableUDP;
    group.filter = row.filter;
    group.excludeFilter = row.excludeFilter;
    group.excludeType = row.excludeType;
    group.expectedStatus = row.expectedStatus;
    group.includeAll = row.includeAll;
    group.includeAllProxies = row.includeAllProxies;
    group.includeAllProviders = row.includeAllProviders;
    group.hidden = row.hidden;
    group.icon = row.icon;
    group.order = row.order;
    return group;
}

ProxyGroupsCompanion ProxyGroupsCompanionExt::toCompanion(
    const ProxyGroup &group, std::optional<ProfileId> profileId, std::optional<OrderKey> order)
{
    ProxyGroupsCompanion companion;
    companion.id = group.id;
    companion.profileId = group.profileId ? group.profileId : profileId;
    companion.name = group.name;
    companion.type = coreType(group.type);
    companion.proxies = group.proxies;
    companion.use = group.use;
    companion.url = group.url;
    companion.interval = group.interval;
    companion.timeout = group.timeout;
    companion.maxFailedTimes = group.maxFailedTimes;
    companion.lazy = group.lazy;
    companion.disableUDP = group.disableUDP;
    companion.filter = group.filter;
    companion.excludeFilter = group.excludeFilter;
    companion.excludeType = group.excludeType;
    companion.expectedStatus = group.expectedStatus;
    companion.includeAll = group.includeAll;
    companion.includeAllProxies = group.includeAllProxies;
    companion.includeAllProviders = group.includeAllProviders;
    companion.hidden = group.hidden;
    companion.icon = group.icon;
    companion.order = order ? std::move(order) : group.order;
    return companion;
}
