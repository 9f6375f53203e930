/*
 * Checks the dashboard's plain functions without a window, mostly through tables of input and
 * expected result. The tables sit on the edges of the rules: widths one pixel past a step,
 * addresses just outside a private range, names that look almost like a match. One test reads the
 * running process instead of a table.
 */
#include <gtest/gtest.h>

#include "views/dashboard/DashboardLogic.h"

using namespace Qt::StringLiterals;

namespace
{
    TEST(DashboardLogicTest, ColumnsGrowByFourPerStartedStepOf280)
    {
        // The count is four per started 280, with 8 as the least. 560 is exactly two steps and
        // gives 8, 561 starts a third and gives 12, and 1121 starts a fifth and gives 20. Width 0
        // still gives 8.
        const std::pair<double, int> cases[] {
            { 0, 8 },
            { 300, 8 },
            { 560, 8 },
            { 561, 12 },
            { 600, 12 },
            { 840, 12 },
            { 1120, 16 },
            { 1121, 20 },
        };
        for (const auto &[width, columns] : cases) {
            SCOPED_TRACE(width);
            EXPECT_EQ(dashboardColumns(width), columns);
        }
    }

    TEST(DashboardLogicTest, TheFixedCardsInTheirOrderWithTheirSpans)
    {
        const QList<DashboardWidget> expected {
            DashboardWidget::melvoraAccount,
            DashboardWidget::connectButton,
            DashboardWidget::currentRoute,
            DashboardWidget::outboundMode,
            DashboardWidget::trafficUsage,
            DashboardWidget::networkSpeed,
        };
        EXPECT_EQ(dashboardCards(), expected);
        // Runs parallel to the expected cards, so a new or moved card needs its span at the same
        // index. No span exceeds 8, the smallest column count, so each card fits the narrowest
        // grid.
        const QList<int> spans { 8, 8, 8, 4, 4, 8 };
        for (qsizetype i = 0; i < expected.size(); ++i)
            EXPECT_EQ(gridItem(expected[i]).crossAxisCellCount, spans[i]) << enumName(expected[i]).toStdString();
    }

    TEST(DashboardLogicTest, SpeedPointsStartAtTheOriginAndFollowTheSamples)
    {
        BoundedList<Traffic> samples(30);
        // With no samples there are still two points at zero, so the first real sample lands at x
        // = 2.
        EXPECT_EQ(speedPoints(samples), (QList<Point> { { 0, 0 }, { 1, 0 } }));
        // The y value is the sum of both traffic fields: 100 and 20 give 120, 0 and 5 give 5.
        // added() returns the new list, hence the assignment.
        samples = samples.added({ 100, 20 }).added({ 0, 5 });
        EXPECT_EQ(speedPoints(samples), (QList<Point> { { 0, 0 }, { 1, 0 }, { 2, 120 }, { 3, 5 } }));
        // Now 42 samples have gone in and the list keeps the last 30, those with values 10 to 39.
        // The two leading points make 32, so value 10 sits at x = 2 and value 39 at x = 31.
        for (int i = 0; i < 40; ++i)
            samples = samples.added({ static_cast<double>(i), 0 });
        const QList<Point> full = speedPoints(samples);
        ASSERT_EQ(full.size(), 32);
        EXPECT_EQ(full.last(), (Point { 31, 39 }));
        EXPECT_EQ(full[2], (Point { 2, 10 }));
    }

    TEST(DashboardLogicTest, RouteRateFromNodeNames)
    {
        // A rate in 【】 wins over a bare one before 中转, so 【2x】 with 5x中转 gives 2. A bare 10x, an
        // upper-case X, an empty name and a number too large for an int all fall back to 1.
        const std::pair<QString, int> cases[] {
            { u"🇯🇵 Tokyo 【3x】"_s, 3 },
            { u"HK 2x中转 01"_s, 2 },
            { u"【1x】 Osaka"_s, 1 },
            { u"US 【2x】 5x中转"_s, 2 },
            { u"SG 10x fast"_s, 1 },
            { u"【3X】 upper-case x"_s, 1 },
            { u""_s, 1 },
            { u"【99999999999x】"_s, 1 },
        };
        for (const auto &[name, rate] : cases) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(melvoraRouteRate(name), rate);
        }
    }

    TEST(DashboardLogicTest, PrivateAddressRule)
    {
        // The second octet decides for 172: 16 and 31 are inside, 15 and 32 outside. The malformed
        // rows must be rejected although they start with 10: three or five parts, an empty part, a
        // letter, a sign, and 256, which is above an octet's range.
        const std::pair<QString, bool> cases[] {
            { u"10.0.0.7"_s, true },
            { u"172.16.0.1"_s, true },
            { u"172.31.255.1"_s, true },
            { u"172.32.0.4"_s, false },
            { u"172.15.0.4"_s, false },
            { u"192.168.1.5"_s, true },
            { u"192.169.1.5"_s, false },
            { u"8.8.8.8"_s, false },
            { u"10.0.0"_s, false },
            { u"10.0.0.256"_s, false },
            { u"10.0.0.x"_s, false },
            { u"10..0.1"_s, false },
            { u"10.0.0.1.2"_s, false },
            { u"10.0.0.-1"_s, false },
        };
        for (const auto &[address, isPrivate] : cases) {
            SCOPED_TRACE(address.toStdString());
            EXPECT_EQ(isPrivateLanAddress(address), isPrivate);
        }
    }

    TEST(DashboardLogicTest, LanCandidatesKeepPhysicalInterfacesOfEveryPlatform)
    {
        struct Case
        {
            QString name;
            QString address;
            bool listed;
        };
        // Name and address must both pass. docker0 has a private address and is dropped for its
        // name; en1 has an accepted kind of name and is dropped for 172.32.0.4.
        const Case cases[] {
            // macOS and Windows names.
            { u"en0"_s, u"192.168.1.5"_s, true },
            { u"Wi-Fi 2"_s, u"10.1.2.3"_s, true },
            { u"Ethernet"_s, u"10.1.2.4"_s, true },
            { u"utun3"_s, u"10.8.0.2"_s, false },
            { u"bridge100"_s, u"192.168.64.1"_s, false },
            { u"awdl0"_s, u"10.9.9.9"_s, false },
            // Linux predictable and classic names.
            { u"enp3s0"_s, u"192.168.1.20"_s, true },
            { u"eno1"_s, u"10.0.0.20"_s, true },
            { u"ens33"_s, u"172.16.5.5"_s, true },
            { u"enx00e04c680001"_s, u"192.168.8.2"_s, true },
            { u"eth0"_s, u"10.0.0.30"_s, true },
            { u"wlp2s0"_s, u"192.168.1.40"_s, true },
            { u"wlan0"_s, u"192.168.1.41"_s, true },
            // Linux virtual devices, even with private addresses.
            { u"docker0"_s, u"172.17.0.1"_s, false },
            { u"virbr0"_s, u"192.168.122.1"_s, false },
            { u"veth1a2b3c"_s, u"172.18.0.1"_s, false },
            { u"tun0"_s, u"10.8.0.1"_s, false },
            { u"tap0"_s, u"10.8.1.1"_s, false },
            { u"wg0"_s, u"10.66.0.1"_s, false },
            { u"br-0a1b2c3d"_s, u"172.19.0.1"_s, false },
            { u"lo"_s, u"10.0.0.1"_s, false },
            // Physical, but not private.
            { u"en1"_s, u"172.32.0.4"_s, false },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name.toStdString());
            const QStringList entries = melvoraLanCandidates({ { c.name, { c.address } } });
            EXPECT_EQ(entries, c.listed ? QStringList { c.name + u" · "_s + c.address } : QStringList {});
        }
    }

    TEST(DashboardLogicTest, LanCandidatesKeepOrderAndDropRepeats)
    {
        const LanInterfaces interfaces {
            { u"en0"_s, { u"192.168.1.5"_s, u"8.8.8.8"_s, u"192.168.1.5"_s, u"10.0.0.2"_s } },
            { u"docker0"_s, { u"172.17.0.1"_s } },
            { u"eth1"_s, { u"172.31.255.1"_s } },
        };
        EXPECT_EQ(melvoraLanCandidates(interfaces),
            (QStringList { u"en0 · 192.168.1.5"_s, u"en0 · 10.0.0.2"_s, u"eth1 · 172.31.255.1"_s }));
        EXPECT_EQ(lanEntryAddress(u"en0 · 10.0.0.7"_s), u"10.0.0.7"_s);
        EXPECT_EQ(lanEntryAddress(u"Wi-Fi · 2 · 10.0.0.8"_s), u"10.0.0.8"_s);
    }

    TEST(DashboardLogicTest, CountryFlags)
    {
        // Each letter maps to a regional indicator symbol, counted from U+1F1E6 for A. U is 20
        // letters on, which gives U+1F1FA, and the lower-case input gives the same flag letters as
        // upper case.
        EXPECT_EQ(countryCodeToEmoji(u"us"_s), QString::fromUcs4(U"\U0001F1FA\U0001F1F8"));
        EXPECT_EQ(countryCodeToEmoji(u"JP"_s), QString::fromUcs4(U"\U0001F1EF\U0001F1F5"));
        // Codes that are not two letters long come back unchanged, with their case kept.
        EXPECT_EQ(countryCodeToEmoji(u"GBR"_s), u"GBR"_s);
        EXPECT_EQ(countryCodeToEmoji(u"gbr"_s), u"gbr"_s);
        EXPECT_EQ(countryCodeToEmoji(u""_s), u""_s);
    }

    TEST(DashboardLogicTest, OwnResidentMemoryIsRead)
    {
        const auto bytes = ownResidentBytes();
        ASSERT_TRUE(bytes.has_value());
        // One mebibyte is a low bar for a test process in bytes, but a count of pages or kilobytes
        // would usually fall below it.
        EXPECT_GT(*bytes, 1024 * 1024);
    }
}
