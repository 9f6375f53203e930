/*
 * Builds a proxy group's write record with every column present, using the given profile id only
 * when the group has none.
 */
#include "database/ProxyGroupsTable.h"

ProxyGroupsCompanion ProxyGroupsCompanionExt::toCompanion(
    const ProxyGroup &group, std::optional<ProfileId> profileId, std::optional<OrderKey> order)
{
    ProxyGroupsCompanion companion(group);
    if (!group.profileId)
        companion.set(&ProxyGroup::profileId, profileId);
    if (order)
        companion.set(&ProxyGroup::order, std::move(order));
    return companion;
}
