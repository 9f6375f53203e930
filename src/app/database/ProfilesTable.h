#pragma once

#include <optional>

#include "database/RecordColumns.h"
#include "models/Profile.h"
#include "models/ProfileFields.h"

/// Profiles are stored by their field table, one row each.
template <> struct StoredRecord<Profile>
{
    static constexpr const auto &fields = profileFields;
    static constexpr const char *tableName = "profiles";
    static constexpr const char *companionName = "ProfilesCompanion";
};

/// The write record of the profiles table: each column absent or present.
using ProfilesCompanion = RecordCompanion<Profile>;

namespace ProfilesCompanionExt
{
    /// Every column from the profile; `order`, when given, replaces the profile's own.
    [[nodiscard]] ProfilesCompanion toCompanion(const Profile &profile, std::optional<qint64> order = std::nullopt);
}
