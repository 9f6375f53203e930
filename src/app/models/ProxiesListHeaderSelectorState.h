#pragma once

#include <QString>

#include "models/RecordHash.h"
#include "models/RecordText.h"

/// Scroll position of the proxies list and the group whose header is pinned.
struct ProxiesListHeaderSelectorState
{
    double offset = 0;
    int currentIndex = 0;

    [[nodiscard]] QString toString() const
    {
        return RecordText(QStringLiteral("ProxiesListHeaderSelectorState"))
            .field(u"offset", offset)
            .field(u"currentIndex", currentIndex)
            .str();
    }

    bool operator==(const ProxiesListHeaderSelectorState &) const = default;
    friend size_t qHash(const ProxiesListHeaderSelectorState &state, size_t seed = 0)
    {
        return recordHash(seed, state.offset, state.currentIndex);
    }
};
