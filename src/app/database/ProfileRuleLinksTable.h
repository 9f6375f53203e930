#pragma once

#include <optional>
#include <tuple>

#include "database/RecordColumns.h"
#include "models/ProfileRuleLink.h"
#include "models/ProfileRuleLinkFields.h"

/// Links are stored by their field table under their key, which is
/// recomputed whenever the link is written and never read back.
template <> struct StoredRecord<ProfileRuleLink>
{
    static constexpr auto fields
        = std::tuple_cat(std::tuple(derivedColumn(&ProfileRuleLink::key, "id", "id")), profileRuleLinkFields);
    static constexpr const char *tableName = "profile_rule_mapping";
    static constexpr const char *companionName = "ProfileRuleLinksCompanion";
};

/// The write record of the profile_rule_mapping table: each column absent or present.
using ProfileRuleLinksCompanion = RecordCompanion<ProfileRuleLink>;

namespace ProfileRuleLinksCompanionExt
{
    /// Every column, keyed by the link key; `order`, when given, replaces the link's own.
    [[nodiscard]] ProfileRuleLinksCompanion toCompanion(
        const ProfileRuleLink &link, std::optional<OrderKey> order = std::nullopt);
}
