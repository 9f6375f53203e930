#pragma once

#include <QString>

#include <optional>

#include "models/IpInfo.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

/// Whether a public-IP lookup is running, and its last result.
struct NetworkDetectionState
{
    bool isLoading = false;
    std::optional<IpInfo> ipInfo;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("NetworkDetectionState"))
            .field(u"isLoading", isLoading)
            .field(u"ipInfo", ipInfo)
            .str();
    }

    bool operator==(const NetworkDetectionState &) const = default;
    friend size_t qHash(const NetworkDetectionState &state, size_t seed = 0)
    {
        return recordHash(seed, state.isLoading, state.ipInfo);
    }
};
