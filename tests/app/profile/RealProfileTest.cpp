/*
 * Checks how RealProfile::make combines a profile's raw configuration with the client's settings
 * into one YAML text and its MD5 digest. Most tests fill a MakeRealProfileState, change the fields
 * of interest, build the text and read it back as Json, so they judge what was really written. Key
 * order counts as part of the result, because it changes the text and with it the digest. The last
 * two tests run the same work and the preview writer as tasks.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include <string>
#include <vector>

#include "RunTask.h"
#include "YamlReadBack.h"
#include "profile/RealProfile.h"
#include "profile/Yaml.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // The path and the id 42 are fixed because they show up in the output, as in
    // /data/profiles/providers/42/. Settings not assigned here keep the defaults of the state, and
    // the whole-file test spells many of them out.
    MakeRealProfileState realProfileState(const char *rawJson)
    {
        MakeRealProfileState state;
        state.profilesPath = QStringLiteral("/data/profiles");
        state.profileId = ProfileId(42);
        state.rawConfig = Shared<Json>(Json::parse(rawJson));
        state.defaultUA = QStringLiteral("melvora/1.0");
        return state;
    }

    // A failed build is recorded as a test failure, and an empty text is returned so that the
    // error is not read as a value.
    std::string builtText(const MakeRealProfileState &state)
    {
        const auto result = RealProfile::make(state);
        EXPECT_TRUE(result.has_value()) << (result ? std::string() : result.error().toStdString());
        return result ? result->a.toStdString() : std::string();
    }

    Json built(const MakeRealProfileState &state)
    {
        return yamlTextToJson(builtText(state));
    }

    // Returns the keys in the order the Json object iterates them, which the tests treat as the
    // order in the file.
    std::vector<std::string> topKeys(const Json &config)
    {
        std::vector<std::string> keys;
        for (const auto &[key, value] : config.items())
            keys.push_back(key);
        return keys;
    }

    // The parse result is dereferenced unchecked, so callers must pass a line that Rule::parse
    // accepts. All rules get the id 1, as no test here looks at it.
    Rule realProfileRule(const char *line)
    {
        return *Rule::parse(QString::fromUtf8(line), RuleId(1));
    }
}

TEST(RealProfile, WritesTheWholeFileForAnEmptyProfile)
{
    MakeRealProfileState state = realProfileState("{}");
    state.realPatchConfig.dns.nameserverPolicy
        = TextMap { { QStringLiteral("+.lan"), QStringLiteral("1.1.1.1, 8.8.8.8") } };
    state.realPatchConfig.dns.nameserver = QStringList { QStringLiteral("https://dns.example/dns-query") };
    state.realPatchConfig.dns.defaultNameserver = QStringList { QStringLiteral("223.5.5.5") };
    // Set to empty on purpose, so that the defaults do not appear; an empty list is written as []
    // and its key is not left out.
    state.realPatchConfig.dns.fakeIpFilter = QStringList {};
    state.realPatchConfig.dns.proxyServerNameserver = QStringList {};
    state.realPatchConfig.geoXUrl
        = GeoXUrl { QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("i"), QStringLiteral("s") };
    // The text begins right after the opening parenthesis, because the comparison starts at the
    // first byte. It stops at fallback-filter, and what follows is left open apart from the last
    // line.
    const std::string expected = R"(external-controller: ""
external-ui: ""
interface-name: ""
external-ui-url: ""
tcp-concurrent: true
unified-delay: true
ipv6: false
log-level: "info"
port: 0
socks-port: 0
keep-alive-interval: 30
mixed-port: 27890
redir-port: 0
tproxy-port: 0
find-process-mode: "always"
allow-lan: false
mode: "rule"
tun:
  enable: false
  device: "美沃 melvora"
  dns-hijack:
    - "any:53"
  stack: "mixed"
  route-address: []
  auto-route: false
geodata-loader: "memconservative"
profile:
  store-selected: false
geox-url:
  mmdb: "m"
  asn: "a"
  geoip: "i"
  geosite: "s"
global-ua: "melvora/1.0"
hosts: {}
dns:
  enable: true
  listen: "0.0.0.0:1053"
  prefer-h3: false
  use-hosts: true
  use-system-hosts: true
  respect-rules: false
  ipv6: false
  default-nameserver:
    - "223.5.5.5"
  enhanced-mode: "fake-ip"
  fake-ip-range: "198.18.0.1/16"
  fake-ip-filter: []
  nameserver-policy:
    +.lan:
      - "1.1.1.1"
      - "8.8.8.8"
  nameserver:
    - "https://dns.example/dns-query"
    - "system://"
  fallback: []
  proxy-server-nameserver: []
  fallback-filter:
)";
    const std::string text = builtText(state);
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    // "rules: []" and its line end are exactly ten bytes, so this pins the end of the file.
    EXPECT_EQ(text.substr(text.size() - 10), "rules: []\n");
    const auto result = RealProfile::make(state);
    ASSERT_TRUE(result);
    // The digest is the lower-case hex MD5 of exactly the bytes of the text, so a change of a
    // single byte gives another digest.
    const QByteArray md5 = QCryptographicHash::hash(result->a, QCryptographicHash::Md5).toHex();
    EXPECT_EQ(result->b, QString::fromLatin1(md5));
}

TEST(RealProfile, OverlaysTheSettingsInTheProfilesOrder)
{
    MakeRealProfileState state
        = realProfileState(R"({"mixed-port": 7890, "proxies": [], "log-level": "debug", "mode": "global",
            "tun": {"strict-route": true, "enable": true, "stack": "system"}})");
    state.realPatchConfig.port = 7891;
    state.realPatchConfig.socksPort = 7892;
    // All three levels must give the same line: error and silent are written as "warning" too, and
    // the profile's own "debug" is overwritten.
    for (LogLevel level : { LogLevel::error, LogLevel::silent, LogLevel::warning }) {
        state.realPatchConfig.logLevel = level;
        const Json config = built(state);
        EXPECT_EQ(config["log-level"], "warning");
        const std::vector<std::string> keys = topKeys(config);
        // The first five keys are the profile's, in its own order. The client's keys follow in the
        // order of the whole-file test, without mixed-port, log-level, mode and tun, which only
        // get new values where they already are.
        const std::vector<std::string> expectedStart { "mixed-port", "proxies", "log-level", "mode", "tun",
            "external-controller", "external-ui", "interface-name", "external-ui-url", "tcp-concurrent",
            "unified-delay", "ipv6", "port", "socks-port", "keep-alive-interval", "redir-port", "tproxy-port",
            "find-process-mode", "allow-lan", "geodata-loader" };
        EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 20), expectedStart);
        EXPECT_EQ(config["port"], 7891);
        EXPECT_EQ(config["socks-port"], 7892);
        EXPECT_EQ(config["mixed-port"], 27890);
        EXPECT_EQ(config["mode"], "rule");
        // The profile's TUN keys stay where they were; the client's follow.
        EXPECT_EQ(config["tun"], Json::parse(R"({"strict-route": true, "enable": false, "stack": "mixed",
            "device": "美沃 melvora", "dns-hijack": ["any:53"], "route-address": [], "auto-route": false})"));
        EXPECT_EQ(topKeys(config["tun"]).front(), "strict-route");
    }
}

TEST(RealProfile, PointsRemoteProvidersAtPerProfileCaches)
{
    // Only a provider of type http with a URL gets a new path. The file provider and the http one
    // without a URL keep the path they came with.
    MakeRealProfileState state = realProfileState(R"({
        "proxy-providers": {"remote": {"type": "http", "url": "https://sub.example/a", "path": "./x.yaml"},
                            "local": {"type": "file", "path": "./local.yaml"},
                            "nourl": {"type": "http", "path": "./keep.yaml"}},
        "rule-providers": {"r": {"type": "http", "url": "https://sub.example/a", "behavior": "domain"}},
        "sniffer": {"enable": true, "sniff": {"HTTP": {"ports": [80, "8080-8880"]}, "TLS": {"override": true}}}})");
    // The cache file is named after the MD5 of the URL. The proxy and the rule provider share one
    // URL here, so only the proxies and rules folders keep their files apart.
    const QString urlMd5 = QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayLiteral("https://sub.example/a"), QCryptographicHash::Md5).toHex());
    Json config = built(state);
    EXPECT_EQ(config["proxy-providers"]["remote"]["path"],
        QString(u"/data/profiles/providers/42/proxies/"_qs + urlMd5).toStdString());
    EXPECT_EQ(config["proxy-providers"]["local"]["path"], "./local.yaml");
    EXPECT_EQ(config["proxy-providers"]["nourl"]["path"], "./keep.yaml");
    EXPECT_EQ(config["rule-providers"]["r"]["path"],
        QString(u"/data/profiles/providers/42/rules/"_qs + urlMd5).toStdString());
    // Port numbers become text, so 80 turns into "80", while the range already is text. The TLS
    // entry has no ports and passes through as it is.
    EXPECT_EQ(config["sniffer"]["sniff"]["HTTP"]["ports"], Json::parse(R"(["80", "8080-8880"])"));
    EXPECT_EQ(config["sniffer"]["sniff"]["TLS"], Json::parse(R"({"override": true})"));

    // The same URL under another id gives another path, so two profiles with the same provider do
    // not write to one file.
    state.profileId = ProfileId(43);
    config = built(state);
    EXPECT_EQ(config["proxy-providers"]["remote"]["path"],
        QString(u"/data/profiles/providers/43/proxies/"_qs + urlMd5).toStdString());
}

TEST(RealProfile, SplitsHostValues)
{
    MakeRealProfileState state = realProfileState(R"({"hosts": {"own.lan": "10.0.0.1", "b.lan": "x"}})");
    state.realPatchConfig.hosts = TextMap { { QStringLiteral("b.lan"), QStringLiteral("1.1.1.1, 2.2.2.2") },
        { QStringLiteral("c.lan"), QStringLiteral("3.3.3.3") },
        { QStringLiteral("d.lan"), QStringLiteral("4.4.4.4;") } };
    const Json config = built(state);
    EXPECT_EQ(config["hosts"], Json::parse(R"({"own.lan": "10.0.0.1", "b.lan": ["1.1.1.1", "2.2.2.2"],
        "c.lan": "3.3.3.3", "d.lan": "4.4.4.4;"})"));
}

TEST(RealProfile, ChoosesTheDnsBlock)
{
    struct DnsCase
    {
        const char *name;
        const char *raw;
        bool overrideDns;
        bool appendSystemDns;
        Json expectedNameserver;
        // Judged by the listen key, which the client's DNS block writes and none of these profiles
        // contains.
        bool profileKept;
    };
    const std::vector<DnsCase> cases {
        { "enabled profile DNS stays", R"({"dns": {"enable": true, "nameserver": ["9.9.9.9"]}})", false, false,
            Json::parse(R"(["9.9.9.9"])"), true },
        { "system resolver appended", R"({"dns": {"enable": true, "nameserver": ["9.9.9.9"]}})", false, true,
            Json::parse(R"(["9.9.9.9", "system://"])"), true },
        { "system resolver not doubled", R"({"dns": {"enable": true, "nameserver": ["system://"]}})", false, true,
            Json::parse(R"(["system://"])"), true },
        { "enabled as text does not count", R"({"dns": {"enable": "true", "nameserver": ["9.9.9.9"]}})", false, false,
            Json::parse(R"(["1.0.0.1", "system://"])"), false },
        { "no DNS", R"({})", false, false, Json::parse(R"(["1.0.0.1", "system://"])"), false },
        { "no DNS, override on", R"({})", true, true, Json::parse(R"(["1.0.0.1", "system://"])"), false },
        { "override", R"({"dns": {"enable": true, "nameserver": ["9.9.9.9"]}})", true, false,
            Json::parse(R"(["1.0.0.1"])"), false },
    };
    for (const DnsCase &c : cases) {
        SCOPED_TRACE(c.name);
        MakeRealProfileState state = realProfileState(c.raw);
        state.realPatchConfig.dns.nameserver = QStringList { QStringLiteral("1.0.0.1") };
        state.overrideDns = c.overrideDns;
        state.appendSystemDns = c.appendSystemDns;
        const Json config = built(state);
        EXPECT_EQ(config["dns"]["nameserver"], c.expectedNameserver);
        EXPECT_EQ(config["dns"].contains("listen"), !c.profileKept);
    }
}

TEST(RealProfile, MergesAddedRules)
{
    // The text "junk" and the group without a name offer nothing a rule could point to, and the
    // build has to pass over them without failing.
    const char *raw = R"({"proxies": [{"name": "hk"}, "junk"], "proxy-groups": [{"name": "Proxy"}, {"type": "x"}],
        "rules": ["DOMAIN,a.com,hk", "MATCH,Proxy"]})";
    struct RulesCase
    {
        const char *name;
        const char *raw;
        std::vector<const char *> added;
        Json expected;
    };
    // Added rules go in front of the profile's. The target "match" is replaced by that of the
    // profile's MATCH rule, so "DOMAIN,x.com,match" becomes "DOMAIN,x.com,Proxy"; without a MATCH
    // rule it is dropped, as is a rule with an unknown target such as Nowhere. DIRECT and REJECT
    // need no entry in the profile.
    const std::vector<RulesCase> cases {
        { "match takes the profile's fallback", raw, { "DOMAIN,x.com,match" },
            Json::parse(R"(["DOMAIN,x.com,Proxy", "DOMAIN,a.com,hk", "MATCH,Proxy"])") },
        { "unknown targets dropped, built-ins and names kept", raw,
            { "DOMAIN,x.com,Nowhere", "DOMAIN,y.com,DIRECT", "DOMAIN,z.com,hk" },
            Json::parse(R"(["DOMAIN,y.com,DIRECT", "DOMAIN,z.com,hk", "DOMAIN,a.com,hk", "MATCH,Proxy"])") },
        { "no fallback: match is not a target",
            R"({"proxy-groups": [{"name": "Proxy"}], "rules": ["DOMAIN,a.com,Proxy"]})", { "DOMAIN,x.com,match" },
            Json::parse(R"(["DOMAIN,a.com,Proxy"])") },
        { "no profile rules", R"({})", { "DOMAIN,x.com,REJECT" }, Json::parse(R"(["DOMAIN,x.com,REJECT"])") },
    };
    for (const RulesCase &c : cases) {
        SCOPED_TRACE(c.name);
        MakeRealProfileState state = realProfileState(c.raw);
        QList<Rule> added;
        for (const char *line : c.added)
            added.append(realProfileRule(line));
        state.addedRules = SharedList<Rule>(added);
        EXPECT_EQ(built(state)["rules"], c.expected);
    }
}

TEST(RealProfile, CustomRulesAndGroupsReplaceTheProfiles)
{
    MakeRealProfileState state
        = realProfileState(R"({"proxy-groups": [{"name": "Old"}], "rules": ["MATCH,Old"], "dns": {"enable": true}})");
    // Custom rules replace the profile's list entirely, and the added rules set next to them are
    // then ignored.
    state.rules = SharedList<Rule>(QList<Rule> { realProfileRule("DOMAIN-SUFFIX,b.com,Mine") });
    state.addedRules = SharedList<Rule>(QList<Rule> { realProfileRule("DOMAIN,ignored.com,DIRECT") });
    ProxyGroup group;
    group.id = GroupId(7);
    group.name = QStringLiteral("Mine");
    group.proxies = QStringList { QStringLiteral("DIRECT") };
    state.proxyGroups = SharedList<ProxyGroup>(QList<ProxyGroup> { group });
    const std::string text = builtText(state);
    const Json config = yamlTextToJson(text);
    EXPECT_EQ(config["rules"], Json::parse(R"(["DOMAIN-SUFFIX,b.com,Mine"])"));
    ASSERT_EQ(config["proxy-groups"].size(), 1u);
    EXPECT_EQ(config["proxy-groups"][0]["name"], "Mine");
    EXPECT_EQ(config["proxy-groups"][0]["id"], 7);
    // Fields that were not set are written as null and not left out.
    EXPECT_TRUE(config["proxy-groups"][0]["profileId"].is_null());
    EXPECT_TRUE(config["proxy-groups"][0]["order"].is_null());
    // Checks the raw text, since field order and indentation are lost once it is read back. The
    // type "select" was not set above, so it is the group's default.
    EXPECT_NE(text.find("proxy-groups:\n  - profileId: null\n    id: 7\n    name: \"Mine\"\n    type: \"select\""),
        std::string::npos);
    // Position of the profile's keys kept.
    EXPECT_EQ(topKeys(config).front(), "proxy-groups");
}

TEST(RealProfile, DigestFollowsTheText)
{
    // The same input must give the same digest. Swapping two keys gives another one, although the
    // values are equal, because key order is carried into the text. The length 32 is MD5's 16
    // bytes in hex.
    const auto first = RealProfile::make(realProfileState(R"({"a": 1, "b": 2})"));
    const auto again = RealProfile::make(realProfileState(R"({"a": 1, "b": 2})"));
    const auto swapped = RealProfile::make(realProfileState(R"({"b": 2, "a": 1})"));
    ASSERT_TRUE(first && again && swapped);
    EXPECT_EQ(first->b, again->b);
    EXPECT_EQ(first->b.size(), 32);
    EXPECT_NE(first->b, swapped->b);
}

TEST(RealProfile, ValuesOfTheWrongKindFailTheBuild)
{
    // The added rule targets MATCH, so the profile's own list has to be searched for its fallback.
    // The entry "DOMAIN" in that list has a type and nothing after it.
    MakeRealProfileState matchWanted = realProfileState(R"({"rules": ["MATCH,Proxy", "DOMAIN"]})");
    matchWanted.addedRules = SharedList<Rule>(QList<Rule> { realProfileRule("DOMAIN,x.com,MATCH") });
    // Each state holds a value of the wrong kind, such as text where a mapping belongs or a list
    // as the whole configuration. The build has to return an error with a message instead of
    // throwing.
    const std::vector<MakeRealProfileState> broken { realProfileState(R"({"dns": "on"})"),
        realProfileState(R"({"hosts": []})"), realProfileState(R"({"profile": 1})"),
        realProfileState(R"({"sniffer": {"sniff": {"HTTP": 80}}})"),
        realProfileState(R"({"proxy-providers": {"a": "x"}})"), realProfileState(R"({"tun": "on"})"),
        realProfileState(R"([])"), matchWanted };
    for (const MakeRealProfileState &state : broken) {
        SCOPED_TRACE(state.rawConfig->dump());
        const auto result = RealProfile::make(state);
        ASSERT_FALSE(result.has_value());
        EXPECT_FALSE(result.error().isEmpty());
    }
    // Custom rules do not read the profile's own list.
    MakeRealProfileState rulesNotList = realProfileState(R"({"rules": "x"})");
    // The same raw configuration fails here and passes below; the only difference is that custom
    // rules are set in between.
    EXPECT_FALSE(RealProfile::make(rulesNotList).has_value());
    rulesNotList.rules = SharedList<Rule>(QList<Rule> { realProfileRule("DOMAIN,x.com,DIRECT") });
    EXPECT_TRUE(RealProfile::make(rulesNotList).has_value());
}

TEST(RealProfile, RunsInABackgroundWorker)
{
    const auto result = awaitTask(RealProfile::makeRealProfileTask(realProfileState(R"({"a": 1})")));
    ASSERT_TRUE(result.has_value());
    // The outer layer tells whether the task delivered a result at all, the inner one whether the
    // build succeeded.
    ASSERT_TRUE(result->has_value());
    // Six bytes cover the profile's own line and the first letter of external-controller, which
    // shows that the client's keys come right after it.
    EXPECT_EQ((*result)->a.left(6), "a: 1\ne");
}

TEST(RealProfile, PreviewTextComesFromTheSameWriter)
{
    // The number 1 is written bare and the text "2" in quotes, so each reads back as the kind it
    // was. Non-ASCII keys and values are written as they are, without escapes.
    const auto text = awaitTask(Yaml::encodeTextTask(Json::parse(R"({"名": "値", "list": [1, "2"]})")));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, u"名: \"値\"\nlist:\n  - 1\n  - \"2\"\n"_s);
}
