#pragma once

#include <QString>

#include "enum/Enums.h"
#include "models/Group.h"
#include "models/OrderedMap.h"
#include "models/Shared.h"

/// The proxies page as one list.
struct ProxiesListState
{
    SharedList<Group> groups;
    /// Names of the groups shown unfolded.
    Shared<TextSet> currentUnfoldSet;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int columns = 1;

    [[nodiscard]] QString toString() const;

    bool operator==(const ProxiesListState &) const = default;
};

size_t qHash(const ProxiesListState &state, size_t seed = 0);
