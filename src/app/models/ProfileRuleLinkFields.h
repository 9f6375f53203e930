#pragma once

#include <tuple>

#include "models/FieldTable.h"
#include "models/ProfileRuleLink.h"

/// The link's fields in text order, with their columns in the
/// profile_rule_mapping table (whose key column is derived from them).
inline constexpr auto profileRuleLinkFields = std::tuple(
    field(&ProfileRuleLink::profileId, "profileId").column("profile_id"),
    field(&ProfileRuleLink::ruleId, "ruleId").column("rule_id"),
    field(&ProfileRuleLink::scene, "scene").column("scene"), field(&ProfileRuleLink::order, "order").column("order"));
