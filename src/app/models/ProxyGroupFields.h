#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <string_view>
#include <tuple>

#include "enum/Enums.h"
#include "models/FieldTable.h"
#include "models/JsonFields.h"
#include "models/ProxyGroup.h"
#include "json/JsonFwd.h"

/// The type by its core text ("url-test"): exactly that text in JSON; in the
/// database also any spelling groupTypeParse accepts, and a text naming no
/// type fails the read.
struct ProxyGroupTypeCodec : FieldCodec<GroupType>
{
    using ColumnForm = QString;

    static GroupType decode(const Json &value, std::string_view key)
    {
        return JsonValue::enumeration<GroupType>(value, key);
    }
    static QString toColumnForm(GroupType type) { return coreType(type); }
    static tl::expected<GroupType, QString> fromColumnForm(const QString &text);
};

/// The group's fields in JSON and text order (the core's keys; the text form
/// names them as the members), with their columns in the proxy_groups table.
inline constexpr auto proxyGroupFields = std::tuple(field(&ProxyGroup::profileId, "profileId").column("profile_id"),
    field(&ProxyGroup::id, "id").column("id"), field(&ProxyGroup::name, "name", FieldPresence::required).column("name"),
    field<ProxyGroupTypeCodec>(&ProxyGroup::type, "type", FieldPresence::required).column("type"),
    field(&ProxyGroup::proxies, "proxies").column("proxies"), field(&ProxyGroup::use, "use").column("use"),
    field(&ProxyGroup::interval, "interval").column("interval"), field(&ProxyGroup::lazy, "lazy").column("lazy"),
    field(&ProxyGroup::disableUDP, "disable-udp").shownAs("disableUDP").column("disable_u_d_p"),
    field(&ProxyGroup::url, "url").column("url"), field(&ProxyGroup::timeout, "timeout").column("timeout"),
    field(&ProxyGroup::maxFailedTimes, "max-failed-times").shownAs("maxFailedTimes").column("max_failed_times"),
    field(&ProxyGroup::filter, "filter").column("filter"),
    field(&ProxyGroup::excludeFilter, "exclude-filter").shownAs("excludeFilter").column("exclude_filter"),
    field(&ProxyGroup::excludeType, "exclude-type").shownAs("excludeType").column("exclude_type"),
    field(&ProxyGroup::expectedStatus, "expected-status").shownAs("expectedStatus").column("expected_status"),
    field(&ProxyGroup::includeAll, "include-all").shownAs("includeAll").column("include_all"),
    field(&ProxyGroup::includeAllProxies, "include-all-proxies")
        .shownAs("includeAllProxies")
        .column("include_all_proxies"),
    field(&ProxyGroup::includeAllProviders, "include-all-providers")
        .shownAs("includeAllProviders")
        .column("include_all_providers"),
    field(&ProxyGroup::hidden, "hidden").column("hidden"), field(&ProxyGroup::icon, "icon").column("icon"),
    field(&ProxyGroup::order, "order").column("order"));
