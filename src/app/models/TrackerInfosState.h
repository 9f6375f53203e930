#pragma once

#include <QList>
#include <QString>

#include "models/Shared.h"
#include "models/TrackerInfo.h"

/// What the connections or requests page shows: its entries, keyword chips,
/// search text and whether it follows new entries.
struct TrackerInfosState
{
    SharedList<TrackerInfo> trackerInfos;
    SharedTextList keywords;
    QString query;
    bool autoScrollToEnd = true;

    /// The connections whose chain names and process together hold every
    /// keyword and where one of network, host, destination address, process
    /// or the joined chain names contains the lower-cased query, in order.
    [[nodiscard]] QList<TrackerInfo> list() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const TrackerInfosState &) const = default;
};

size_t qHash(const TrackerInfosState &state, size_t seed = 0);
