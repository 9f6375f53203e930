#pragma once

#include <QString>

#include "models/Group.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Shared.h"

/// The proxy groups of the current outbound mode, or those a search matched.
struct GroupsState
{
    SharedList<Group> value;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("GroupsState")).field(u"value", value).str();
    }

    bool operator==(const GroupsState &) const = default;
    friend size_t qHash(const GroupsState &state, size_t seed = 0) { return recordHash(seed, state.value); }
};
