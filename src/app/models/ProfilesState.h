#pragma once

#include <QString>

#include <optional>

#include "models/Ids.h"
#include "models/Profile.h"
#include "models/Shared.h"

/// The profiles page: every profile, the current one and the grid columns.
struct ProfilesState
{
    SharedList<Profile> profiles;
    std::optional<ProfileId> currentProfileId;
    int columns = 1;

    [[nodiscard]] QString toString() const;

    bool operator==(const ProfilesState &) const = default;
};

size_t qHash(const ProfilesState &state, size_t seed = 0);
