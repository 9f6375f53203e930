#pragma once

#include <QString>

#include <optional>

#include "enum/Enums.h"
#include "models/Group.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"
#include "models/Shared.h"

/// The proxies page as one tab per group.
struct ProxiesTabState
{
    SharedList<Group> groups;
    /// The selected tab.
    std::optional<QString> currentGroupName;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int columns = 1;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("ProxiesTabState"))
            .field(u"groups", groups)
            .field(u"currentGroupName", currentGroupName)
            .field(u"proxyCardType", proxyCardType)
            .field(u"columns", columns)
            .str();
    }

    bool operator==(const ProxiesTabState &) const = default;
    friend size_t qHash(const ProxiesTabState &state, size_t seed = 0)
    {
        return recordHash(seed, state.groups, state.currentGroupName, state.proxyCardType, state.columns);
    }
};
