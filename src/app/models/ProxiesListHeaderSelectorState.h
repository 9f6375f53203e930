#pragma once

#include <QString>

#include "models/FieldTable.h"

/// Scroll position of the proxies list and the group whose header is pinned.
struct ProxiesListHeaderSelectorState
{
    double offset = 0;
    int currentIndex = 0;

    [[nodiscard]] QString toString() const;

    bool operator==(const ProxiesListHeaderSelectorState &) const = default;
};

size_t qHash(const ProxiesListHeaderSelectorState &state, size_t seed = 0);

inline constexpr auto proxiesListHeaderSelectorStateFields
    = std::tuple(field(&ProxiesListHeaderSelectorState::offset, "offset"),
        field(&ProxiesListHeaderSelectorState::currentIndex, "currentIndex"));
