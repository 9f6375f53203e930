#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "enum/Enums.h"
#include "models/Group.h"
#include "models/OrderedMap.h"
#include "models/Proxy.h"

/// One-line heights of the text styles the proxy cards and group headers
/// are built from, at the current text scale.
struct ProxyLineHeights
{
    double bodyMedium = 20;
    double bodySmall = 16;
    double labelSmall = 16;
    double titleMedium = 24;

    bool operator==(const ProxyLineHeights &) const = default;
};

/// Gap between cards, rows and list items.
inline constexpr double proxiesGap = 8;

/// Height of one proxy card of `cardType`.
[[nodiscard]] double proxyItemHeight(ProxyCardType cardType, const ProxyLineHeights &lines);
/// Height of one group header of the list presentation.
[[nodiscard]] double proxiesListHeaderHeight(const ProxyLineHeights &lines);
/// Position of the first proxy named `selected`; 0 when none is.
[[nodiscard]] int selectedProxyIndex(const QList<Proxy> &proxies, const std::optional<QString> &selected);
/// Where the row of the card at `index` starts: row × height + (row - 1) × 8
/// (so -8 for the first row; callers add their padding and clamp).
[[nodiscard]] double scrollToSelectedOffset(int index, int columns, double itemHeight);

/// The interval of `offsets` holding `value`: -1 when empty or below the
/// first, the last index at or past the last, else i with
/// offsets[i] <= value < offsets[i + 1].
[[nodiscard]] int findInterval(const QList<double> &offsets, double value);

/// What the pinned header of the list shows.
struct StickyHeaderState
{
    /// How far the pinned header is pushed up (at least 0).
    double offset = 0;
    /// The group whose header is pinned; -1 before the first header.
    int currentIndex = -1;

    bool operator==(const StickyHeaderState &) const = default;
};

/// The pinned header at `scrollOffset`: pushed up once the next header comes
/// within a header height plus the gap of the top.
[[nodiscard]] StickyHeaderState stickyHeaderState(
    const QList<double> &headerOffsets, double scrollOffset, double headerHeight);

/// The scroll position that makes [start, end) visible with 24 to spare at
/// the bottom; nothing when it is fully visible already. Unclamped.
[[nodiscard]] std::optional<double> scrollToMakeVisible(double start, double end, double pixels, double viewport);

/// One item of the list presentation.
struct ProxiesListItem
{
    enum class Kind
    {
        header,
        gap,
        row,
    };
    Kind kind = Kind::gap;
    /// Index of the group among the shown groups.
    int group = -1;
    /// For a row: the first proxy of the group it shows, and how many.
    int firstProxy = 0;
    int count = 0;
    double extent = proxiesGap;
    /// Start of the item in the list's content (padding excluded).
    double start = 0;

    bool operator==(const ProxiesListItem &) const = default;
};

/// The items of the list presentation with their exact extents.
struct ProxiesListLayout
{
    QList<ProxiesListItem> items;
    /// Start offset of every group header.
    QList<double> headerOffsets;
    double totalExtent = 0;

    /// The item covering content offset `y` (the last when past the end);
    /// -1 when there are no items.
    [[nodiscard]] int itemAt(double y) const;
};

[[nodiscard]] ProxiesListLayout buildProxiesListLayout(
    const QList<Group> &groups, const TextSet &unfoldSet, int columns, double itemHeight, double headerHeight);
