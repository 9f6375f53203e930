#pragma once

#include <QString>

/// Scroll position of the proxies list and the group whose header is pinned.
struct ProxiesListHeaderSelectorState
{
    double offset = 0;
    int currentIndex = 0;

    [[nodiscard]] QString toString() const;

    bool operator==(const ProxiesListHeaderSelectorState &) const = default;
};

size_t qHash(const ProxiesListHeaderSelectorState &state, size_t seed = 0);
