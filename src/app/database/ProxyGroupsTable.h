#pragma once

#include <optional>

#include "database/RecordColumns.h"
#include "models/ProxyGroup.h"
#include "models/ProxyGroupFields.h"

/// Proxy groups are stored by their field table, one row each, the id
/// column first.
template <> struct StoredRecord<ProxyGroup>
{
    static constexpr auto fields = RecordColumns::withFirst<1>(proxyGroupFields);
    static constexpr const char *tableName = "proxy_groups";
    static constexpr const char *companionName = "ProxyGroupsCompanion";
};

/// The write record of the proxy_groups table: each column absent or present.
using ProxyGroupsCompanion = RecordCompanion<ProxyGroup>;

namespace ProxyGroupsCompanionExt
{
    /// Every column. The group's own profile id wins over `profileId`;
    /// `order`, when given, replaces the group's own key.
    [[nodiscard]] ProxyGroupsCompanion toCompanion(const ProxyGroup &group,
        std::optional<ProfileId> profileId = std::nullopt, std::optional<OrderKey> order = std::nullopt);
}
