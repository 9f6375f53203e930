#pragma once

#include <QString>

#include <optional>

#include "enum/Enums.h"
#include "models/Ids.h"

/// Ties a stored rule to a profile's added, disabled or custom rule list.
struct ProfileRuleLink
{
    std::optional<ProfileId> profileId;
    RuleId ruleId;
    std::optional<RuleScene> scene;
    /// Fractional order key of the rule within its list.
    std::optional<OrderKey> order;

    /// The identity under which the link is stored: profileId, ruleId and the
    /// scene's name, each only when present, joined by "_" ("17_42_added").
    [[nodiscard]] QString key() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const ProfileRuleLink &) const = default;
};

size_t qHash(const ProfileRuleLink &link, size_t seed = 0);
