#pragma once

#include <QString>

#include "enum/Enums.h"
#include "models/Group.h"
#include "models/OrderedMap.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Shared.h"

/// The proxies page as one list.
struct ProxiesListState
{
    SharedList<Group> groups;
    /// Names of the groups shown unfolded.
    Shared<TextSet> currentUnfoldSet;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int columns = 1;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("ProxiesListState"))
            .field(u"groups", groups)
            .field(u"currentUnfoldSet", currentUnfoldSet)
            .field(u"proxyCardType", proxyCardType)
            .field(u"columns", columns)
            .str();
    }

    bool operator==(const ProxiesListState &) const = default;
    friend size_t qHash(const ProxiesListState &state, size_t seed = 0)
    {
        return recordHash(seed, state.groups, state.currentUnfoldSet, state.proxyCardType, state.columns);
    }
};
