/*
 * Computes sizes, scroll positions and hit tests for the proxies page as plain arithmetic, without
 * touching a widget. The list layout places headers, rows and gaps one after another and records
 * where each header starts. Those header offsets are the input from which the sticky header is
 * found, while item lookup searches the item starts.
 */
#include "views/proxies/ProxiesGeometry.h"

#include <algorithm>
#include <cmath>

double proxyItemHeight(ProxyCardType cardType, const ProxyLineHeights &lines)
{
    // With the default line heights the base is 40 + 16 + 16 + 8 + 4 = 84. An expanded card is
    // then 84 + 16 + 6 = 106 high, and the smallest one, with one body line less, 64.
    const double base = 2 * lines.bodyMedium + 16 + lines.bodySmall + 8 + 4;
    switch (cardType) {
    case ProxyCardType::expand:
        return base + lines.labelSmall + 6;
    case ProxyCardType::shrink:
        return base;
    case ProxyCardType::min:
        return base - lines.bodyMedium;
    }
    return base;
}

double proxiesListHeaderHeight(const ProxyLineHeights &lines)
{
    return lines.titleMedium + 20 + 4 + lines.bodyMedium + 2;
}

int selectedProxyIndex(const QList<Proxy> &proxies, const std::optional<QString> &selected)
{
    if (!selected)
        return 0;
    for (int i = 0; i < proxies.size(); ++i) {
        if (proxies.at(i).name == *selected)
            return i;
    }
    return 0;
}

double scrollToSelectedOffset(int index, int columns, double itemHeight)
{
    const int row = index / std::max(columns, 1);
    // Index 5 in 2 columns is row 2; at a height of 84 that gives 168 + 8 = 176.
    return row * itemHeight + (row - 1) * proxiesGap;
}

int findInterval(const QList<double> &offsets, double value)
{
    if (offsets.isEmpty() || value < offsets.first())
        return -1;
    if (value >= offsets.last())
        return static_cast<int>(offsets.size()) - 1;
    // Finds the first offset above the value, so a value equal to an offset belongs to the
    // interval starting there: 78 in {0, 78, 340} gives 1.
    const auto after = std::upper_bound(offsets.cbegin(), offsets.cend(), value);
    return static_cast<int>(after - offsets.cbegin()) - 1;
}

StickyHeaderState stickyHeaderState(const QList<double> &headerOffsets, double scrollOffset, double headerHeight)
{
    const int index = findInterval(headerOffsets, scrollOffset);
    double pushUp = 0;
    // Before the first header the index is -1, and the next header is then the first one.
    if (index + 1 < headerOffsets.size()) {
        const double next = headerOffsets.at(index + 1);
        // With a next header at 200, a height of 70 and the gap of 8, pushing starts at 122. A
        // scroll offset of 150 pushes by 28, and at 200 the next header takes over with no push.
        const double start = next - headerHeight - proxiesGap;
        if (start < scrollOffset && scrollOffset < next)
            pushUp = scrollOffset - start;
    }
    return StickyHeaderState { std::max(pushUp, 0.0), index };
}

std::optional<double> scrollToMakeVisible(double start, double end, double pixels, double viewport)
{
    if (start >= pixels && end <= pixels + viewport)
        return std::nullopt;
    if (end <= pixels)
        return start;
    if (start >= pixels + viewport)
        return end - viewport + 24;
    // Partly visible or covering the viewport: the smaller scroll wins. For 500 to 584 in a
    // viewport of 400 scrolled to 150, 434 against 50 picks the bottom edge, 584 - 400 + 24 = 208.
    return std::abs(end - pixels) < std::abs(pixels + viewport - start) ? start : end - viewport + 24;
}

int ProxiesListLayout::itemAt(double y) const
{
    if (items.isEmpty())
        return -1;
    const auto after = std::upper_bound(
        items.cbegin(), items.cend(), y, [](double value, const ProxiesListItem &item) { return value < item.start; });
    // A position above the first item is clamped to item 0.
    return std::max(0, static_cast<int>(after - items.cbegin()) - 1);
}

ProxiesListLayout buildProxiesListLayout(
    const QList<Group> &groups, const TextSet &unfoldSet, int columns, double itemHeight, double headerHeight)
{
    ProxiesListLayout layout;
    columns = std::max(columns, 1);
    double offset = 0;
    const auto add = [&layout, &offset](ProxiesListItem item) {
        item.start = offset;
        offset += item.extent;
        layout.items.append(item);
    };
    for (int g = 0; g < groups.size(); ++g) {
        const Group &group = groups.at(g);
        // Recorded for folded groups too, so an index into the offsets is also the group's index.
        layout.headerOffsets.append(offset);
        add(ProxiesListItem { ProxiesListItem::Kind::header, g, 0, 0, headerHeight, 0 });
        add(ProxiesListItem { ProxiesListItem::Kind::gap, g, 0, 0, proxiesGap, 0 });
        if (!unfoldSet.contains(group.name))
            continue;
        const int count = static_cast<int>(group.all.size());
        for (int first = 0; first < count; first += columns) {
            // Five proxies in 2 columns give rows starting at 0, 2 and 4 that hold 2, 2 and 1
            // cards.
            add(ProxiesListItem {
                ProxiesListItem::Kind::row, g, first, std::min(columns, count - first), itemHeight, 0 });
            add(ProxiesListItem { ProxiesListItem::Kind::gap, g, 0, 0, proxiesGap, 0 });
        }
    }
    // Includes the gap after the last item.
    layout.totalExtent = offset;
    return layout;
}
