#pragma once

#include <QString>

#include <optional>

#include "models/Ids.h"
#include "models/Profile.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Shared.h"

/// The profiles page: every profile, the current one and the grid columns.
struct ProfilesState
{
    SharedList<Profile> profiles;
    std::optional<ProfileId> currentProfileId;
    int columns = 1;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("ProfilesState"))
            .field(u"profiles", profiles)
            .field(u"currentProfileId", currentProfileId)
            .field(u"columns", columns)
            .str();
    }

    bool operator==(const ProfilesState &) const = default;
    friend size_t qHash(const ProfilesState &state, size_t seed = 0)
    {
        return recordHash(seed, state.profiles, state.currentProfileId, state.columns);
    }
};
