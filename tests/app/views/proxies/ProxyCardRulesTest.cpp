/*
 * Checks the plain functions behind a proxy card: the name it shows, notice entries, the protocol
 * text, the latency state and colour, and what a tap selects. They need no widget, so each test
 * compares results with a table or single values, and the edge values are where the rules change.
 */
#include <gtest/gtest.h>

#include "views/proxies/ProxyCardRules.h"

using namespace Qt::StringLiterals;

namespace
{
    // Two regional indicator code points side by side are drawn as one flag. They lie beyond 16
    // bits, so they are built from UCS-4 and take four units in the string.
    QString flagOf(char32_t first, char32_t second)
    {
        const char32_t codes[] = { first, second };
        return QString::fromUcs4(codes, 2);
    }
}

TEST(ProxyCardRulesTest, DisplayNames)
{
    const QString hk = flagOf(0x1F1ED, 0x1F1F0);
    const QString us = flagOf(0x1F1FA, 0x1F1F8);
    const QString cn = flagOf(0x1F1E8, 0x1F1F3);
    struct Case
    {
        QString name;
        QString shown;
    };
    // A region found in the name puts its flag in front, and the first one wins: "HK US" gets only
    // the Hong Kong flag. Letters match anywhere in the name, as the US in "AUSTRIA" shows, but
    // only in capitals. A name that already begins with a flag stays as it is.
    const QList<Case> cases {
        { u"香港 01"_s, hk + u" 香港 01"_s },
        { u"US-East"_s, us + u" US-East"_s },
        { u"HK US"_s, hk + u" HK US"_s },
        { u"台湾 02"_s, cn + u" 台湾 02"_s },
        { u"AUSTRIA"_s, us + u" AUSTRIA"_s },
        { us + u" already"_s, us + u" already"_s },
        { u"plain"_s, u"plain"_s },
        { u"hk lower"_s, u"hk lower"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(proxyDisplayName(c.name), c.shown) << c.name.toStdString();
}

TEST(ProxyCardRulesTest, NoticeBanners)
{
    const QString notice = u"━━━ 剩余流量：100GB ━━━"_s;
    EXPECT_TRUE(isProxyInfoBanner(notice));
    // The ruling and the spaces around the notice are cut off at both ends; the text between them
    // stays.
    EXPECT_EQ(proxyInfoBannerText(notice), u"剩余流量：100GB"_s);
    EXPECT_TRUE(isProxyInfoBanner(u"客服 @help"_s));
    EXPECT_FALSE(isProxyInfoBanner(u"Tokyo 01"_s));
}

TEST(ProxyCardRulesTest, ProtocolTexts)
{
    EXPECT_EQ(proxyProtocolText(u"Vless"_s), u"Vless"_s);
    EXPECT_EQ(proxyProtocolText(u"Hysteria2"_s), u"Hysteria2"_s);
    // A group type or Direct is no protocol to show, so the text is empty.
    EXPECT_EQ(proxyProtocolText(u"Selector"_s), QString());
    EXPECT_EQ(proxyProtocolText(u"Direct"_s), QString());
}

TEST(ProxyCardRulesTest, LatencyStatesAndColours)
{
    EXPECT_EQ(proxyDelayShown(std::nullopt), ProxyDelayShown::untested);
    // Zero means a test is running, not a latency of 0 ms, and a negative value means failure. A
    // missing value means no test yet.
    EXPECT_EQ(proxyDelayShown(0), ProxyDelayShown::testing);
    EXPECT_EQ(proxyDelayShown(80), ProxyDelayShown::value);
    EXPECT_EQ(proxyDelayShown(-1), ProxyDelayShown::failed);
    EXPECT_EQ(proxyDelayColor(599), proxyDelayFastColor);
    // The limit is exclusive: 599 is still fast and 600 is already slow.
    EXPECT_EQ(proxyDelayColor(600), proxyDelaySlowColor);
    EXPECT_EQ(proxyDelayColor(1), proxyDelayFastColor);
    EXPECT_EQ(proxyDelayColor(-1), proxyDelayFailedColor);
}

TEST(ProxyCardRulesTest, TapRules)
{
    struct Case
    {
        GroupType type;
        QString tapped;
        std::optional<QString> stored;
        std::optional<QString> selection;
    };
    // The last column has three outcomes: a name to store, an empty string that clears the stored
    // choice, and no value when the group takes no selection. Fallback with a stored "a" clears on
    // "a" and stores "b" on "b"; a selector stores "a" again.
    const QList<Case> cases {
        { GroupType::Fallback, u"a"_s, u"a"_s, u""_s },
        { GroupType::Fallback, u"b"_s, u"a"_s, u"b"_s },
        { GroupType::URLTest, u"a"_s, u"a"_s, u""_s },
        { GroupType::Selector, u"a"_s, u"a"_s, u"a"_s },
        { GroupType::Selector, u"b"_s, std::nullopt, u"b"_s },
        { GroupType::LoadBalance, u"a"_s, std::nullopt, std::nullopt },
        { GroupType::Relay, u"a"_s, u"a"_s, std::nullopt },
    };
    for (const Case &c : cases)
        EXPECT_EQ(proxyTapSelection(c.type, c.tapped, c.stored), c.selection) << c.tapped.toStdString();
}
