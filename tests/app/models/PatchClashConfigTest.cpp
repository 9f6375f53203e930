/*
 * Checks how PatchClashConfig and its nested records are decoded from JSON, encoded back,
 * compared, hashed, copied and printed. Decoding has two levels of strictness, and the tests fix
 * the border between them: some bad values make the whole decode fail with an error that starts
 * with the key, while others are replaced by a default. One case table covers each side. Expected
 * records start from the defaults with the log level set to error, because a missing log-level key
 * decodes to a different value than a newly built record holds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "RecordTestSupport.h"
#include "models/PatchClashConfig.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{

    // A record where every field differs from its default.
    PatchClashConfig changedConfig()
    {
        PatchClashConfig config;
        config.mixedPort = 7890;
        config.socksPort = 7891;
        config.port = 7892;
        config.redirPort = 7893;
        // This is 2^62 + 1, which needs more digits than a double has, so the round trip fails if
        // a port ever passes through floating point.
        config.tproxyPort = (qint64 { 1 } << 62) + 1;
        config.mode = Mode::global;
        config.allowLan = true;
        config.logLevel = LogLevel::debug;
        config.ipv6 = true;
        config.findProcessMode = FindProcessMode::off;
        config.keepAliveInterval = 15;
        config.unifiedDelay = false;
        config.tcpConcurrent = false;
        config.tun = Tun { .enable = true,
            .device = u"utun9"_s,
            .autoRoute = true,
            .stack = TunStack::gvisor,
            .dnsHijack = { u"198.18.0.2:53"_s, u"tcp://any:53"_s },
            .routeAddress = { u"0.0.0.0/1"_s },
            .strictRoute = true };
        // The edited record is the return value, so it has to be assigned back for the change to
        // reach config.dns.
        config.dns = config.dns.copyWithFallbackFilter([](FallbackFilter &filter) {
            filter.geoip = false;
            filter.geosite = { u"gfw"_s };
        });
        config.dns.enhancedMode = DnsMode::redirHost;
        config.dns.nameserverPolicy.insert(u"+.example.org"_s, u"1.1.1.1"_s);
        config.dns.fallback = { u"tls://8.8.4.4"_s };
        config.geoXUrl.asn = u"https://example.com/asn.mmdb"_s;
        config.geodataLoader = GeodataLoader::standard;
        config.globalUa = u"agent/1.0 (测试)"_s;
        config.externalController = ExternalControllerStatus::open;
        // The names are deliberately not in alphabetical order, which lets the encoding and text
        // tests see whether insertion order is kept.
        config.hosts = { { u"z.example"_s, u"10.0.0.2"_s }, { u"a.example"_s, u"10.0.0.1"_s } };
        return config;
    }
}

TEST(PatchClashConfigTest, EmptyObjectDecodesToDefaultsWithLogLevelError)
{
    // A new record logs at info, but decoding without the key gives error. Both values are fixed
    // here, so the two defaults must not be merged.
    EXPECT_EQ(PatchClashConfig {}.logLevel, LogLevel::info);

    PatchClashConfig expected;
    expected.logLevel = LogLevel::error;
    EXPECT_EQ(decodedAs<PatchClashConfig>(Json::object()), expected);
}

TEST(PatchClashConfigTest, NullValuesTakeDefaultsAndUnknownKeysAreIgnored)
{
    // A null counts as a missing key, for nested records as well as plain values, and log-level
    // again becomes error. Unknown keys are skipped whatever type they hold.
    const auto json = Json::parse(R"({"mixed-port": null, "mode": null, "tun": null, "dns": null,
        "geox-url": null, "hosts": null, "global-ua": null, "log-level": null, "find-process-mode": null,
        "unknown-key": "ignored", "rules": [1, 2]})");
    PatchClashConfig expected;
    expected.logLevel = LogLevel::error;
    EXPECT_EQ(decodedAs<PatchClashConfig>(json), expected);
}

TEST(PatchClashConfigTest, DefaultEncodingWritesEveryKeyInOrder)
{
    const Json json = PatchClashConfig {}.toJson();
    // ElementsAre compares positions too, so this fixes the order of the keys and not just their
    // presence.
    EXPECT_THAT(keysOf(json),
        testing::ElementsAre("mixed-port", "socks-port", "port", "redir-port", "tproxy-port", "mode", "allow-lan",
            "log-level", "ipv6", "find-process-mode", "keep-alive-interval", "unified-delay", "tcp-concurrent", "tun",
            "dns", "geox-url", "geodata-loader", "global-ua", "external-controller", "secret", "hosts"));
    EXPECT_EQ(json["mixed-port"], 27890);
    EXPECT_EQ(json["mode"], "rule");
    EXPECT_EQ(json["log-level"], "info");
    EXPECT_EQ(json["geodata-loader"], "memconservative");
    // A text that is not set is written as null instead of being left out, so the set of keys
    // stays the same for every record.
    EXPECT_TRUE(json["global-ua"].is_null());
    EXPECT_EQ(json["external-controller"], "");
    EXPECT_TRUE(json["secret"].is_null());
    EXPECT_EQ(json["hosts"], Json::object());

    EXPECT_THAT(keysOf(json["tun"]),
        testing::ElementsAre("enable", "device", "auto-route", "stack", "dns-hijack", "route-address", "strict-route"));
    // The literal is compared as UTF-8, so this also covers the encoding of non-ASCII text.
    EXPECT_EQ(json["tun"]["device"], "美沃 melvora");
    EXPECT_EQ(json["tun"]["dns-hijack"], Json::parse(R"(["any:53"])"));
    EXPECT_THAT(keysOf(json["dns"]),
        testing::ElementsAre("enable", "listen", "prefer-h3", "use-hosts", "use-system-hosts", "respect-rules", "ipv6",
            "default-nameserver", "enhanced-mode", "fake-ip-range", "fake-ip-filter", "nameserver-policy", "nameserver",
            "fallback", "proxy-server-nameserver", "fallback-filter"));
    EXPECT_EQ(json["dns"]["enhanced-mode"], "fake-ip");
    EXPECT_THAT(keysOf(json["dns"]["fallback-filter"]),
        testing::ElementsAre("geoip", "geoip-code", "geosite", "ipcidr", "domain"));
    EXPECT_THAT(keysOf(json["geox-url"]), testing::ElementsAre("mmdb", "asn", "geoip", "geosite"));
}

TEST(PatchClashConfigTest, DefaultDnsHasTheDocumentedShape)
{
    const Dns dns;
    ASSERT_EQ(dns.nameserver.size(), 2);
    // The servers are checked by shape, not by address, so replacing one with another address of
    // the same form keeps this loop passing.
    for (const QString &server : dns.nameserver)
        EXPECT_TRUE(server.startsWith(u"https://"_s) && server.endsWith(u"/dns-query"_s)) << server.toStdString();
    EXPECT_EQ(dns.proxyServerNameserver, QStringList { dns.nameserver.first() });
    EXPECT_EQ(dns.defaultNameserver.size(), 1);
    ASSERT_EQ(dns.fakeIpFilter.size(), 2);
    EXPECT_EQ(dns.fakeIpFilter.first(), u"*.lan"_s);

    ASSERT_EQ(dns.nameserverPolicy.size(), 10);
    QStringList keys;
    for (const auto &[key, value] : dns.nameserverPolicy)
        keys.append(key);
    EXPECT_EQ(keys.at(2), u"geosite:cn"_s);
    EXPECT_EQ(keys.at(3), u"geosite:apple"_s);
    EXPECT_TRUE(keys.at(1).startsWith(u"+."_s));
    // From the third entry on, every policy must point to the first default server. The first two
    // entries are left out of this check.
    for (qsizetype i = 2; i < keys.size(); ++i)
        EXPECT_EQ(dns.nameserverPolicy.value(keys.at(i)), dns.nameserver.first());
    for (qsizetype i = 4; i < keys.size(); ++i)
        EXPECT_TRUE(keys.at(i).startsWith(u"+."_s));

    const FallbackFilter filter;
    EXPECT_EQ(filter.ipcidr, QStringList { u"240.0.0.0/4"_s });
    EXPECT_EQ(filter.domain.size(), 3);

    const GeoXUrl urls;
    EXPECT_TRUE(urls.mmdb.endsWith(u"/geoip.metadb"_s));
    EXPECT_TRUE(urls.asn.endsWith(u"/GeoLite2-ASN.mmdb"_s));
    EXPECT_TRUE(urls.geoip.endsWith(u"/geoip.dat"_s));
    EXPECT_TRUE(urls.geosite.endsWith(u"/geosite.dat"_s));
    // "geoip.metadb" has 12 characters and "geoip.dat" has 9, so cutting them off leaves what
    // comes before the file name, which must be the same for both.
    EXPECT_EQ(urls.mmdb.chopped(12), urls.geoip.chopped(9));
}

TEST(PatchClashConfigTest, EncodeThenDecodeGivesAnEqualRecord)
{
    // The default record comes back equal, log level included, because toJson writes "info"
    // explicitly; the error default applies when the key is missing or null.
    for (const PatchClashConfig &config : { PatchClashConfig {}, changedConfig() }) {
        // Through text, as the settings store keeps it.
        const Json json = Json::parse(config.toJson().dump());
        EXPECT_EQ(decodedAs<PatchClashConfig>(json), config);
    }
    const Json json = changedConfig().toJson();
    EXPECT_EQ(json["tproxy-port"].get<qint64>(), (qint64 { 1 } << 62) + 1);
    EXPECT_EQ(json["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(json["dns"]["enhanced-mode"], "redir-host");
    EXPECT_EQ(json["hosts"].dump(), R"({"z.example":"10.0.0.2","a.example":"10.0.0.1"})");
}

TEST(PatchClashConfigTest, HostsKeepDocumentOrder)
{
    // The order b, a, c is neither ascending nor descending, so a sorted map could not pass by
    // chance, and it must survive both decoding and encoding.
    const auto config = decodedAs<PatchClashConfig>(Json::parse(R"({"hosts": {"b": "2", "a": "1", "c": "3"}})"));
    QStringList keys;
    for (const auto &[key, value] : config.hosts)
        keys.append(key);
    EXPECT_EQ(keys, (QStringList { u"b"_s, u"a"_s, u"c"_s }));
    EXPECT_EQ(config.toJson()["hosts"].dump(), R"({"b":"2","a":"1","c":"3"})");
}

struct LenientCase
{
    const char *name;
    const char *json;
    // A plain function pointer, so the expected record is built when the test runs and not while
    // the cases are being registered.
    PatchClashConfig (*expected)();
};

class PatchClashConfigLenientTest : public testing::TestWithParam<LenientCase>
{
};

TEST_P(PatchClashConfigLenientTest, Decodes)
{
    EXPECT_EQ(decodedAs<PatchClashConfig>(Json::parse(GetParam().json)), GetParam().expected());
}

namespace
{
    // What decoding gives when no key changes anything: the defaults, with the log level that a
    // missing key stands for.
    PatchClashConfig decodedDefaults()
    {
        PatchClashConfig config;
        config.logLevel = LogLevel::error;
        return config;
    }

    // Member and value are template arguments, so each use is an ordinary function without
    // captures that fits the pointer in LenientCase. defaultsWith<&PatchClashConfig::port, qint64
    // { 5 }>, for example, returns the decoded defaults with port set to 5. The value must be of a
    // type allowed as a template argument, which rules out QString.
    template <auto Field, auto Value> PatchClashConfig defaultsWith()
    {
        PatchClashConfig config = decodedDefaults();
        config.*Field = Value;
        return config;
    }
}

// Fractions are cut toward zero: 7890.5 gives 7890 and -12.9 gives -12, not -13. An unknown
// find-process-mode falls back to its default. One bad field inside tun, dns or geox-url resets
// that whole nested record, so the valid device "utun3" is lost too, while mixed-port beside it is
// still read as 1234. The same holds one level deeper: a bad geoip in fallback-filter resets all
// of dns, including enable.
INSTANTIATE_TEST_SUITE_P(Cases, PatchClashConfigLenientTest,
    testing::Values(LenientCase { "FractionTruncated", R"({"mixed-port": 7890.5})",
                        defaultsWith<&PatchClashConfig::mixedPort, qint64 { 7890 }> },
        LenientCase { "NegativeFractionTowardZero", R"({"socks-port": -12.9})",
            defaultsWith<&PatchClashConfig::socksPort, qint64 { -12 }> },
        LenientCase { "IntegerAboveDoublePrecision", R"({"port": 9007199254740993})",
            defaultsWith<&PatchClashConfig::port, qint64 { 9007199254740993 }> },
        LenientCase { "UnknownFindProcessModeIsAlways", R"({"find-process-mode": "strict"})", decodedDefaults },
        LenientCase { "NonTextFindProcessModeIsAlways", R"({"find-process-mode": 3})", decodedDefaults },
        LenientCase { "FindProcessModeOff", R"({"find-process-mode": "off"})",
            defaultsWith<&PatchClashConfig::findProcessMode, FindProcessMode::off> },
        LenientCase { "LogLevelGiven", R"({"log-level": "silent"})",
            defaultsWith<&PatchClashConfig::logLevel, LogLevel::silent> },
        LenientCase { "ExternalControllerOpen", R"({"external-controller": "127.0.0.1:9090"})",
            defaultsWith<&PatchClashConfig::externalController, ExternalControllerStatus::open> },
        LenientCase { "TunWithBadFieldIsDefaultTun", R"({"tun": {"enable": "yes", "device": "utun3"},
                    "mixed-port": 1234})",
            defaultsWith<&PatchClashConfig::mixedPort, qint64 { 1234 }> },
        LenientCase {
            "TunWithUnknownStackIsDefaultTun", R"({"tun": {"enable": true, "stack": "lwip"}})", decodedDefaults },
        LenientCase { "DnsWithBadFallbackFilterIsDefaultDns",
            R"({"dns": {"enable": false, "fallback-filter": {"geoip": 1}}})", decodedDefaults },
        LenientCase { "DnsWithBadPolicyValueIsDefaultDns",
            R"({"dns": {"ipv6": true, "nameserver-policy": {"a": ["1.1.1.1"]}}})", decodedDefaults },
        LenientCase { "DnsWithUnknownModeIsDefaultDns", R"({"dns": {"enhanced-mode": "fakeIp"}})", decodedDefaults },
        LenientCase { "GeoXUrlWithBadFieldIsDefault", R"({"geox-url": {"mmdb": 5, "asn": "x"}})", decodedDefaults }),
    CaseName());

TEST(PatchClashConfigTest, NestedObjectsDecodeField)
{
    const auto config = decodedAs<PatchClashConfig>(Json::parse(R"({"tun": {"enable": true, "stack": "system"},
        "dns": {"listen": "127.0.0.1:53", "fallback-filter": {"geoip-code": "US"}},
        "geox-url": {"asn": "https://example.com/asn"}})"));
    // Inner keys that are not given keep the defaults of their own record, so the expected values
    // name just the fields present in the text.
    EXPECT_EQ(config.tun, (Tun { .enable = true, .stack = TunStack::system }));
    Dns dns;
    dns.listen = u"127.0.0.1:53"_s;
    dns.fallbackFilter.geoipCode = u"US"_s;
    EXPECT_EQ(config.dns, dns);
    EXPECT_EQ(config.geoXUrl, (GeoXUrl { .asn = u"https://example.com/asn"_s }));
}

struct PatchFailureCase
{
    const char *name;
    // Held as a value and not as text, because NaN and infinity cannot be written in JSON.
    Json json;
    const char *key;
};

class PatchClashConfigFailureTest : public testing::TestWithParam<PatchFailureCase>
{
};

TEST_P(PatchClashConfigFailureTest, FailsNamingTheKey)
{
    const auto result = PatchClashConfig::fromJson(GetParam().json);
    ASSERT_FALSE(result.has_value());
    // The colon belongs to the check: without it, an error about a longer key that merely begins
    // with the same letters would pass.
    EXPECT_TRUE(result.error().startsWith(QString::fromUtf8(GetParam().key) + u':')) << result.error().toStdString();
}

// Names are matched with their case, so "Rule" is refused though "rule" is valid. The number
// 9223372036854775808 is 2^63, one more than qint64 can hold. For tun, dns and geox-url the border
// is the JSON type: text, an array or a number fails the whole decode, whereas an object with a
// bad field falls back to defaults, as in the lenient cases.
INSTANTIATE_TEST_SUITE_P(Cases, PatchClashConfigFailureTest,
    testing::Values(PatchFailureCase { "PortAsText", Json::parse(R"({"mixed-port": "7890"})"), "mixed-port" },
        PatchFailureCase { "PortAsBool", Json::parse(R"({"port": true})"), "port" },
        PatchFailureCase { "PortBeyondInt64", Json::parse(R"({"redir-port": 9223372036854775808})"), "redir-port" },
        PatchFailureCase { "PortHugeFloat", Json::parse(R"({"tproxy-port": 1e300})"), "tproxy-port" },
        PatchFailureCase {
            "PortNaN", Json { { "mixed-port", std::numeric_limits<double>::quiet_NaN() } }, "mixed-port" },
        PatchFailureCase {
            "PortInfinity", Json { { "mixed-port", -std::numeric_limits<double>::infinity() } }, "mixed-port" },
        PatchFailureCase { "UnknownMode", Json::parse(R"({"mode": "Rule"})"), "mode" },
        PatchFailureCase { "ModeAsNumber", Json::parse(R"({"mode": 0})"), "mode" },
        PatchFailureCase { "UnknownLogLevel", Json::parse(R"({"log-level": "verbose"})"), "log-level" },
        PatchFailureCase { "UnknownGeodataLoader", Json::parse(R"({"geodata-loader": "fast"})"), "geodata-loader" },
        PatchFailureCase { "UnknownControllerAddress", Json::parse(R"({"external-controller": "0.0.0.0:9090"})"),
            "external-controller" },
        PatchFailureCase { "AllowLanAsNumber", Json::parse(R"({"allow-lan": 1})"), "allow-lan" },
        PatchFailureCase { "UserAgentAsNumber", Json::parse(R"({"global-ua": 5})"), "global-ua" },
        PatchFailureCase { "HostsAsArray", Json::parse(R"({"hosts": ["a"]})"), "hosts" },
        PatchFailureCase { "HostValueAsNumber", Json::parse(R"({"hosts": {"a": 1}})"), "hosts" },
        PatchFailureCase { "TunAsText", Json::parse(R"({"tun": "on"})"), "tun" },
        PatchFailureCase { "DnsAsArray", Json::parse(R"({"dns": []})"), "dns" },
        PatchFailureCase { "GeoXUrlAsNumber", Json::parse(R"({"geox-url": 1})"), "geox-url" }),
    CaseName());

TEST(PatchClashConfigTest, NotAnObjectFails)
{
    EXPECT_FALSE(PatchClashConfig::fromJson(Json::array()).has_value());
    EXPECT_FALSE(PatchClashConfig::fromJson(Json("text")).has_value());
    // Null is accepted as the value of a key but not as the whole document.
    EXPECT_FALSE(PatchClashConfig::fromJson(Json()).has_value());
}

// The nested fromJson functions are strict; the fallback to defaults comes in when the parent
// decodes them.
TEST(PatchClashConfigTest, NestedDecodersFailWhenCalledDirectly)
{
    const auto tun = Tun::fromJson(Json::parse(R"({"dns-hijack": ["any:53", 53]})"));
    ASSERT_FALSE(tun.has_value());
    EXPECT_TRUE(tun.error().startsWith(u"dns-hijack:"_s)) << tun.error().toStdString();

    const auto dns = Dns::fromJson(Json::parse(R"({"fallback-filter": {"geoip": 1}})"));
    ASSERT_FALSE(dns.has_value());
    // Each level puts its key in front of the inner error, so the message reads as a path from the
    // outer key to the inner one.
    EXPECT_TRUE(dns.error().startsWith(u"fallback-filter: geoip:"_s)) << dns.error().toStdString();

    EXPECT_FALSE(FallbackFilter::fromJson(Json::parse(R"({"domain": "+.a.com"})")).has_value());
    EXPECT_FALSE(GeoXUrl::fromJson(Json::parse(R"({"geosite": false})")).has_value());
}

// Unlike decoding through the parent, these accept any input: null and plain text also give the
// defaults. Valid input is still read field by field, so strict-route alone changes one field.
TEST(PatchClashConfigTest, SafeDecodersFallBackToDefaults)
{
    EXPECT_EQ(Tun::safeFormJson(Json()), Tun {});
    EXPECT_EQ(Tun::safeFormJson(Json("x")), Tun {});
    EXPECT_EQ(Tun::safeFormJson(Json::parse(R"({"strict-route": true})")), (Tun { .strictRoute = true }));
    EXPECT_EQ(Dns::safeDnsFromJson(Json::parse(R"({"listen": 53})")), Dns {});
    EXPECT_EQ(GeoXUrl::safeFormJson(Json()), GeoXUrl {});
    EXPECT_EQ(GeoXUrl::safeFormJson(Json::parse(R"({"mmdb": "m"})")), (GeoXUrl { .mmdb = u"m"_s }));
}

TEST(PatchClashConfigTest, RealTunRoutesAutomaticallyForEveryRouteMode)
{
    const Tun tun { .enable = true,
        .device = u"utun7"_s,
        .autoRoute = false,
        .stack = TunStack::system,
        .dnsHijack = { u"any:53"_s, u"tcp://any:53"_s },
        .routeAddress = { u"10.0.0.0/8"_s, u"fd00::/8"_s },
        .strictRoute = true };
    // Whatever the route mode, automatic routing is switched on, the route addresses are emptied
    // and strict routing is switched off. The remaining fields pass through unchanged.
    const Tun expected { .enable = true,
        .device = u"utun7"_s,
        .autoRoute = true,
        .stack = TunStack::system,
        .dnsHijack = { u"any:53"_s, u"tcp://any:53"_s },
        .routeAddress = {},
        .strictRoute = false };
    for (const RouteMode mode : enumValues<RouteMode>())
        EXPECT_EQ(tun.getRealTun(mode), expected) << enumName(mode).toStdString();
}

TEST(PatchClashConfigTest, EqualityAndHash)
{
    Dns a;
    Dns b;
    b.nameserverPolicy = {};
    QList<std::pair<QString, QString>> entries;
    // Prepending reverses the default entries, so b ends up with the same pairs as a in the
    // opposite order. Equality and hash must both ignore that, or equal records would land in
    // different hash buckets.
    for (const auto &[key, value] : a.nameserverPolicy)
        entries.prepend({ key, value });
    for (const auto &[key, value] : entries)
        b.nameserverPolicy.insert(key, value);
    EXPECT_EQ(a, b) << "policy order must not matter";
    EXPECT_EQ(qHash(a), qHash(b));

    Dns c;
    // Plain lists are compared by position, unlike the policy map, so the same two servers in
    // reverse order make a different record.
    std::reverse(c.nameserver.begin(), c.nameserver.end());
    EXPECT_NE(a, c) << "resolver order matters";
    EXPECT_NE(qHash(a), qHash(c));

    Dns d;
    // The default policy already holds "geosite:cn", so this replaces a value instead of adding a
    // key, and a changed value alone must make the records differ.
    d.nameserverPolicy.insert(u"geosite:cn"_s, u"223.6.6.6"_s);
    EXPECT_NE(a, d);

    // The two records are built separately, so equal hashes must come from equal contents.
    EXPECT_EQ(qHash(changedConfig()), qHash(changedConfig()));
    EXPECT_NE(qHash(changedConfig()), qHash(PatchClashConfig {}));
    EXPECT_NE(PatchClashConfig {}, changedConfig());
}

TEST(PatchClashConfigTest, CopiesChangeOnlyWhatIsGiven)
{
    const PatchClashConfig base = changedConfig();

    // The callback edits a copy of the nested record, and fields it does not touch, such as the
    // device, keep their values.
    const auto tunOn = PatchClashConfig {}.copyWithTun([](Tun &tun) { tun.enable = true; });
    EXPECT_TRUE(tunOn.tun.enable);
    EXPECT_EQ(tunOn.tun.device, Tun {}.device);

    const auto dnsOff = base.copyWithDns([](Dns &dns) { dns.enable = false; });
    EXPECT_FALSE(dnsOff.dns.enable);
    // A nested record inside the edited one and the fields outside it must both carry over from
    // base.
    EXPECT_EQ(dnsOff.dns.fallbackFilter, base.dns.fallbackFilter);
    EXPECT_EQ(dnsOff.hosts, base.hosts);

    PatchClashConfig cleared = base;
    // Clearing the user agent in the copy must leave base as it was, and the cleared value is
    // encoded as null.
    cleared.globalUa = std::nullopt;
    EXPECT_FALSE(cleared.globalUa.has_value());
    EXPECT_TRUE(base.globalUa.has_value());
    EXPECT_TRUE(cleared.toJson()["global-ua"].is_null());
}

TEST(PatchClashConfigTest, TextForm)
{
    // The text uses the member names, not the JSON keys, and prints an enum with its type in
    // front, as in TunStack.mixed.
    EXPECT_EQ(Tun {}.toString(),
        u"Tun(enable: false, device: 美沃 melvora, autoRoute: false, stack: TunStack.mixed, "
        u"dnsHijack: [any:53], routeAddress: [], strictRoute: false)"_s);
    EXPECT_EQ((GeoXUrl { .mmdb = u"m"_s, .asn = u"a"_s, .geoip = u"i"_s, .geosite = u"s"_s }).toString(),
        u"GeoXUrl(mmdb: m, asn: a, geoip: i, geosite: s)"_s);

    const QString text = changedConfig().toString();
    // For the large record just the start, the end and a few places in between are checked, so
    // other fields can change their text without breaking this test.
    EXPECT_TRUE(text.startsWith(u"PatchClashConfig(mixedPort: 7890, socksPort: 7891, "_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u", tun: Tun(enable: true, "_s));
    EXPECT_TRUE(text.contains(u", fallbackFilter: FallbackFilter(geoip: false, "_s));
    EXPECT_TRUE(text.contains(u", globalUa: agent/1.0 (测试), externalController: ExternalControllerStatus.open, "_s));
    EXPECT_TRUE(text.endsWith(u"hosts: {z.example: 10.0.0.2, a.example: 10.0.0.1})"_s)) << text.toStdString();
    // An unset text prints as null, which keeps it apart from an empty one.
    EXPECT_TRUE(PatchClashConfig {}.toString().contains(u"globalUa: null"_s));
}
