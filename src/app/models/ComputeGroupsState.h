#pragma once

#include <QString>

#include "enum/Enums.h"
#include "models/AppState.h"
#include "models/OrderedMap.h"
#include "models/ProxiesData.h"
#include "models/Shared.h"

/// Everything the group computation needs, handed to a background worker.
struct ComputeGroupsState
{
    ProxiesData proxiesData;
    ProxiesSortType sortType = ProxiesSortType::none;
    /// Last delays: test URL to proxy name to milliseconds.
    DelayMap delayMap;
    /// The proxy selected in each group of the current profile.
    Shared<TextMap> selectedMap;
    /// Test URL of groups that name none of their own.
    QString defaultTestUrl;

    [[nodiscard]] QString toString() const;

    bool operator==(const ComputeGroupsState &) const = default;
};

size_t qHash(const ComputeGroupsState &state, size_t seed = 0);
