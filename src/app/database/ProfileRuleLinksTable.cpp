/*
 * Builds a link's write record with every column present, optionally under another order key.
 */
#include "database/ProfileRuleLinksTable.h"

ProfileRuleLinksCompanion ProfileRuleLinksCompanionExt::toCompanion(
    const ProfileRuleLink &link, std::optional<OrderKey> order)
{
    ProfileRuleLinksCompanion companion(link);
    if (order)
        companion.set(&ProfileRuleLink::order, std::move(order));
    return companion;
}
