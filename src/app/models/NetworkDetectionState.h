#pragma once

#include <QString>

#include <optional>

#include "models/IpInfo.h"

/// Whether a public-IP lookup is running, and its last result.
struct NetworkDetectionState
{
    bool isLoading = false;
    std::optional<IpInfo> ipInfo;

    [[nodiscard]] QString toString() const;

    bool operator==(const NetworkDetectionState &) const = default;
};

size_t qHash(const NetworkDetectionState &state, size_t seed = 0);
