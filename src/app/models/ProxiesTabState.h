#pragma once

#include <QString>

#include <optional>

#include "enum/Enums.h"
#include "models/Group.h"
#include "models/Shared.h"

/// The proxies page as one tab per group.
struct ProxiesTabState
{
    SharedList<Group> groups;
    /// The selected tab.
    std::optional<QString> currentGroupName;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int columns = 1;

    [[nodiscard]] QString toString() const;

    bool operator==(const ProxiesTabState &) const = default;
};

size_t qHash(const ProxiesTabState &state, size_t seed = 0);
