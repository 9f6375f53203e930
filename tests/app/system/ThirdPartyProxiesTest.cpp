/*
 * Feeds fixed text to the functions that recognise other proxy and VPN programs, and compares the
 * names they return. Two tests give lines of executable paths, one gives a macOS network service
 * listing, and the last maps single names to display names. Nothing is read from the running
 * system, so the results don't depend on what is installed or running. Lists are compared whole,
 * so order and repeats count as much as the names.
 */
#include <gtest/gtest.h>

#include "system/ThirdPartyProxies.h"

using namespace Qt::StringLiterals;

// Two of the eight services remain. "Home VPN" is disconnected, the two mesh networks are dropped
// although connected, the second "Corp VPN" is a repeat, and the last two rows have an empty name
// or no quotes. "  Lab L2TP  " comes back trimmed.
TEST(ThirdPartyProxies, ConnectedVpnNamesSkipMeshNetworksAndRepeats)
{
    // A raw string ends at the first closing parenthesis directly followed by a double quote, so a
    // service name ending in a parenthesis would need a custom delimiter here.
    const QString listing = uR"(Available network connection services in the current set (*=enabled):
* (Connected)      6C1E0A0-4F2B  IPSec              "Corp VPN"                       [IPSec]
* (Disconnected)   6C1E1A0-4F2B  IPSec              "Home VPN"                       [IPSec]
* (Connected)      6C1E2A0-4F2B  VPN                "Tailscale"                      [VPN/io.tailscale.ipn.macsys]
* (Connected)      6C1E3A0-4F2B  VPN                "My ZeroTier One"                [VPN/com.zerotier]
* (Connected)      6C1E4A0-4F2B  PPP --> L2TP       "  Lab L2TP  "                   [PPP/L2TP]
* (Connected)      6C1E5A0-4F2B  IPSec              "Corp VPN"                       [IPSec]
* (Connected)      6C1E6A0-4F2B  IPSec              ""                               [IPSec]
* (Connected)      6C1E7A0-4F2B  IPSec              no quotes at all
)"_s;
    EXPECT_EQ(macConnectedVpnNames(listing), (QStringList { u"Corp VPN"_s, u"Lab L2TP"_s }));
    EXPECT_TRUE(macConnectedVpnNames(QString()).isEmpty());
}

// The directory matters as much as the file name: mihomo is "Clash Party" inside that bundle, gets
// the general Clash label in /opt/homebrew/bin, and gives nothing inside Melvora.app.
TEST(ThirdPartyProxies, TunCoreOwnersFollowTheOwnerTable)
{
    struct Case
    {
        QString line;
        // Three states: an empty value and true both leave Clash Verge's core in the result, while
        // false removes it, as the first three cases show.
        std::optional<bool> vergeTun;
        QStringList labels;
    };
    // TorvaneCore counts inside Torvane.app but not inside Other.app, and the upper-case MELVORA
    // path shows that the exclusion ignores case.
    const QList<Case> cases {
        { u"/Applications/Clash Verge.app/Contents/MacOS/verge-mihomo"_s, std::nullopt, { u"Clash Verge"_s } },
        { u"/Applications/Clash Verge.app/Contents/MacOS/verge-mihomo-alpha"_s, true, { u"Clash Verge"_s } },
        { u"/Applications/Clash Verge.app/Contents/MacOS/verge-mihomo"_s, false, {} },
        { u"/Applications/Torvane.app/Contents/MacOS/TorvaneCore"_s, std::nullopt, { u"Torvane(官方版)"_s } },
        { u"/Applications/Other.app/Contents/MacOS/TorvaneCore"_s, std::nullopt, {} },
        { u"/Applications/Clash Party.app/Contents/Resources/sidecar/mihomo"_s, std::nullopt, { u"Clash Party"_s } },
        { u"/Applications/mihomo-party.app/x/core"_s, std::nullopt, { u"Clash Party"_s } },
        { u"/Applications/ClashX.app/Contents/MacOS/ClashX"_s, std::nullopt, { u"ClashX"_s } },
        { u"/Applications/Hiddify.app/Contents/MacOS/HiddifyCli"_s, std::nullopt, { u"Hiddify"_s } },
        { u"/Applications/Karing.app/Contents/MacOS/karing"_s, std::nullopt, { u"Karing"_s } },
        { u"/Applications/nekoray.app/Contents/MacOS/nekobox_core"_s, std::nullopt, { u"NekoBox"_s } },
        { u"/Applications/v2rayN.app/Contents/MacOS/xray"_s, std::nullopt, { u"v2rayN"_s } },
        { u"/usr/local/bin/sing-box"_s, std::nullopt, { u"sing-box"_s } },
        { u"/opt/homebrew/bin/mihomo"_s, std::nullopt, { u"Clash 类代理软件"_s } },
        { u"/opt/homebrew/bin/clash-meta"_s, std::nullopt, { u"Clash 类代理软件"_s } },
        // The client itself, the other client's service and the helper never count.
        { u"/Applications/Melvora.app/Contents/MacOS/mihomo"_s, std::nullopt, {} },
        { u"/Library/PrivilegedHelperTools/MELVORA-helper/sing-box"_s, std::nullopt, {} },
        { u"/Library/PrivilegedHelperTools/clash-verge-service"_s, std::nullopt, {} },
        { u"/Library/PrivilegedHelperTools/tunwarden"_s, std::nullopt, {} },
        { u"   "_s, std::nullopt, {} },
    };
    for (const Case &c : cases) {
        // The loop shares one EXPECT line, so the trace names the path that failed.
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(macTunCoreOwners(c.line, c.vergeTun), c.labels);
    }
    // Four lines give three labels: the second sing-box is dropped and the rest keep the order of
    // first appearance.
    const QString several = u"/usr/local/bin/sing-box\n/Applications/ClashX.app/Contents/MacOS/ClashX\n"
                            u"/usr/local/bin/sing-box\n/opt/bin/mihomo\n"_s;
    EXPECT_EQ(
        macTunCoreOwners(several, std::nullopt), (QStringList { u"sing-box"_s, u"ClashX"_s, u"Clash 类代理软件"_s }));
}

// The last path part is compared as a whole: clash-verge matches but clash-verge-service doesn't.
// An .exe ending is ignored, and "ClashX Meta" shows that a line isn't cut at spaces.
TEST(ThirdPartyProxies, ProcessTableMatchesExecutableNames)
{
    struct Case
    {
        QString line;
        QStringList names;
    };
    const QList<Case> cases {
        { u"/Applications/ClashX.app/Contents/MacOS/ClashX"_s, { u"ClashX"_s } },
        { u"/opt/x/mihomo.exe"_s, { u"Clash Meta(mihomo)"_s } },
        { u"/Applications/Clash Verge.app/Contents/MacOS/clash-verge"_s, { u"Clash Verge"_s } },
        { u"/Applications/ClashX Meta.app/Contents/MacOS/ClashX Meta"_s, { u"ClashX Meta"_s } },
        { u"/usr/bin/xray"_s, { u"v2rayN / Xray"_s } },
        { u"/usr/bin/v2ray"_s, { u"V2Ray"_s } },
        { u"/Applications/Quantumult X.app/Contents/MacOS/Quantumult X"_s, { u"Quantumult X"_s } },
        { u"/usr/bin/daed"_s, { u"daed"_s } },
        { u"/Applications/Torvane.app/Contents/MacOS/torvane"_s, { u"Torvane(官方版)"_s } },
        { u"/Library/PrivilegedHelperTools/clash-verge-service"_s, {} },
        { u"/Applications/Safari.app/Contents/MacOS/Safari"_s, {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(matchOtherProxyProcesses(c.line), c.names);
    }
    // Line endings, blank lines and outer spaces must not spoil a match. "Surge" and "surge" share
    // one label, so it's listed once.
    EXPECT_EQ(matchOtherProxyProcesses(u"/a/Surge\r\n\r\n  /b/surge  \n/c/stash\n"_s),
        (QStringList { u"Surge"_s, u"Stash"_s }));
}

TEST(ThirdPartyProxies, DisplayNames)
{
    // A "vpn:" prefix is removed before the lookup, and a name without an entry comes back as it
    // is: "Clash Verge " keeps its trailing space.
    const QList<std::pair<QString, QString>> names {
        { u"vpn:clash verge"_s, u"Clash Verge"_s },
        { u"clash-verge"_s, u"Clash Verge"_s },
        { u"clashx"_s, u"ClashX"_s },
        { u"clash meta"_s, u"Clash Meta"_s },
        { u"mihomo-party"_s, u"Mihomo Party"_s },
        { u"singbox"_s, u"sing-box"_s },
        { u"vpn:Corp VPN"_s, u"Corp VPN"_s },
        { u"ClashX"_s, u"ClashX"_s },
        { u"Clash Verge "_s, u"Clash Verge "_s },
    };
    for (const auto &[in, out] : names)
        EXPECT_EQ(thirdPartyProxyDisplayName(in), out) << in.toStdString();

    // The service mode suffix goes with either ASCII or full-width parentheses, along with the
    // spaces before it, but stays when more text follows.
    EXPECT_EQ(userFacingProxyName(u"Clash Verge(服务模式)"_s), u"Clash Verge"_s);
    EXPECT_EQ(userFacingProxyName(u"Clash Verge  （服务模式）"_s), u"Clash Verge"_s);
    EXPECT_EQ(userFacingProxyName(u"Clash Verge(服务模式) x"_s), u"Clash Verge(服务模式) x"_s);
}
