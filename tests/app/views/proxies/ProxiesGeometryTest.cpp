/*
 * Pins down the pure arithmetic behind the proxies page: card heights, scroll targets, the flat
 * list of headers, rows and gaps, and the pinned group header. No widget is needed, as the
 * functions take plain numbers and groups. The gap of 8 between items runs through most of the
 * expected values, and the header offsets of the list layout are the kind of input that the
 * interval search and the pinned header work on.
 */
#include <gtest/gtest.h>

#include "views/proxies/ProxiesGeometry.h"

using namespace Qt::StringLiterals;

namespace
{
    Group geometryGroup(const QString &name, int members)
    {
        Group group;
        group.name = name;
        QList<Proxy> all;
        for (int i = 0; i < members; ++i)
            all.append(Proxy { name + QString::number(i), u"Socks5"_s, std::nullopt });
        group.all = SharedList<Proxy>(all);
        return group;
    }
}

TEST(ProxiesGeometryTest, CardHeightsFollowTheLineHeights)
{
    const ProxyLineHeights lines { 20, 16, 16, 24 };
    EXPECT_EQ(proxyItemHeight(ProxyCardType::expand, lines), 106);
    EXPECT_EQ(proxyItemHeight(ProxyCardType::shrink, lines), 84);
    EXPECT_EQ(proxyItemHeight(ProxyCardType::min, lines), 64);
    // The sum is 70, the header height that the tests below pass in; their card height of 106 is
    // the expanded one from above.
    EXPECT_EQ(proxiesListHeaderHeight(lines), 24 + 20 + 4 + 20 + 2);
}

TEST(ProxiesGeometryTest, ScrollToSelectedRow)
{
    QList<Proxy> proxies;
    for (int i = 0; i < 12; ++i)
        proxies.append(Proxy { QString::number(i), u"Socks5"_s, std::nullopt });
    const int index = selectedProxyIndex(proxies, u"9"_s);
    EXPECT_EQ(index, 9);
    // With 4 columns, index 9 lies in row 2. A row takes 106 + 8, and the target sits one gap
    // above it: 2 * 114 - 8 = 220.
    EXPECT_EQ(scrollToSelectedOffset(index, 4, 106), 2 * 106 + 8);
    // An unknown name leads to the first row, and the same sum gives 0 * 114 - 8 = -8, so the
    // result can be negative.
    EXPECT_EQ(scrollToSelectedOffset(selectedProxyIndex(proxies, u"missing"_s), 4, 106), -8);
    EXPECT_EQ(selectedProxyIndex(proxies, std::nullopt), 0);
}

TEST(ProxiesGeometryTest, ListItemsAndExtents)
{
    const QList<Group> groups { geometryGroup(u"A"_s, 5), geometryGroup(u"B"_s, 3) };
    const double header = 70;
    const double card = 106;

    const ProxiesListLayout folded = buildProxiesListLayout(groups, TextSet(), 2, card, header);
    ASSERT_EQ(folded.items.size(), 4) << "a folded group is a header and a gap";
    // A folded group takes 70 + 8 = 78, which is where the second header starts.
    EXPECT_EQ(folded.headerOffsets, (QList<double> { 0, header + 8 }));

    TextSet unfold;
    unfold.insert(u"A"_s);
    const ProxiesListLayout open = buildProxiesListLayout(groups, unfold, 2, card, header);
    // Header, gap, then 3 rows each followed by a gap; then B folded.
    ASSERT_EQ(open.items.size(), 2 + 6 + 2);
    int rows = 0;
    for (const ProxiesListItem &item : open.items) {
        if (item.kind == ProxiesListItem::Kind::row && item.group == 0)
            ++rows;
    }
    EXPECT_EQ(rows, 3);
    // Items 0 and 1 are the header and gap of A, and its rows are items 2, 4 and 6. Two cards per
    // row make the third row start at proxy 4, the last of five.
    EXPECT_EQ(open.items.at(6).kind, ProxiesListItem::Kind::row);
    EXPECT_EQ(open.items.at(6).firstProxy, 4);
    EXPECT_EQ(open.items.at(6).count, 1) << "the last row has one card and one empty slot";
    // 78 for the header of A with its gap plus 3 * 114 for the rows: B starts at 420, and its own
    // 78 bring the total to 498.
    EXPECT_EQ(open.headerOffsets.at(1), header + 8 + 3 * (card + 8));
    EXPECT_EQ(open.totalExtent, 2 * (header + 8) + 3 * (card + 8));
    EXPECT_EQ(open.itemAt(0), 0);
    // An offset at the exact start of an item belongs to that item. One past the end gives the
    // last item instead of an invalid index.
    EXPECT_EQ(open.itemAt(header + 8), 2);
    EXPECT_EQ(open.itemAt(1e9), open.items.size() - 1);
}

// The result is the last index whose offset is not greater than the value: 99.5 is still in
// interval 0, while 100 opens interval 1. A value before the first offset, or an empty list, gives
// -1, so callers must check before using it as an index.
TEST(ProxiesGeometryTest, FindInterval)
{
    const QList<double> offsets { 10, 100, 200 };
    EXPECT_EQ(findInterval({}, 5), -1);
    EXPECT_EQ(findInterval(offsets, 5), -1);
    EXPECT_EQ(findInterval(offsets, 10), 0);
    EXPECT_EQ(findInterval(offsets, 99.5), 0);
    EXPECT_EQ(findInterval(offsets, 100), 1);
    EXPECT_EQ(findInterval(offsets, 500), 2);
}

TEST(ProxiesGeometryTest, StickyHeaderIsPushedUpByTheNextHeader)
{
    const double header = 70;
    const QList<double> offsets { 0, 500, 900 };
    // 500 - 70 - 8 = 422 is where the next header, with its gap, touches the pinned one. From
    // there the push grows with the scroll offset: 30 at 452 and 77 at 499, until the next group
    // takes over at 500 with no push. The state holds the push first and the group index second.
    const double start = 500 - header - 8;
    EXPECT_EQ(stickyHeaderState(offsets, 0, header), (StickyHeaderState { 0, 0 }));
    EXPECT_EQ(stickyHeaderState(offsets, start, header), (StickyHeaderState { 0, 0 })) << "at the boundary";
    EXPECT_EQ(stickyHeaderState(offsets, start + 30, header), (StickyHeaderState { 30, 0 }));
    EXPECT_EQ(stickyHeaderState(offsets, 499, header), (StickyHeaderState { header + 7, 0 }));
    EXPECT_EQ(stickyHeaderState(offsets, 500, header), (StickyHeaderState { 0, 1 })) << "the next group pins";
    // The last group has no header after it, so nothing pushes it.
    EXPECT_EQ(stickyHeaderState(offsets, 2000, header), (StickyHeaderState { 0, 2 }));
    EXPECT_EQ(stickyHeaderState({}, 10, header), (StickyHeaderState { 0, -1 }));
}

TEST(ProxiesGeometryTest, ScrollToMakeAHeaderVisible)
{
    // Viewport [100, 500).
    EXPECT_EQ(scrollToMakeVisible(200, 270, 100, 400), std::nullopt) << "fully visible";
    EXPECT_EQ(scrollToMakeVisible(0, 70, 100, 400), 0) << "above";
    // The target puts the bottom edge 24 above the end of the viewport: 670 - 400 + 24 = 294 shows
    // [294, 694). Scrolling up instead aligns the top edge exactly, without a margin.
    EXPECT_EQ(scrollToMakeVisible(600, 670, 100, 400), 670 - 400 + 24) << "below";
    EXPECT_EQ(scrollToMakeVisible(80, 150, 100, 400), 80) << "partly hidden above";
    EXPECT_EQ(scrollToMakeVisible(480, 550, 100, 400), 550 - 400 + 24) << "partly hidden below";
}
