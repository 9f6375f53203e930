#pragma once

#include <QString>

#include "models/Group.h"
#include "models/Shared.h"

/// The proxy groups of the current outbound mode, or those a search matched.
struct GroupsState
{
    SharedList<Group> value;

    [[nodiscard]] QString toString() const;

    bool operator==(const GroupsState &) const = default;
};

size_t qHash(const GroupsState &state, size_t seed = 0);
