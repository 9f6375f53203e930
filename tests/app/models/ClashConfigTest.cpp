/*
 * Checks how ClashConfig and the groups, rules and proxies inside it are read from JSON, written
 * back, compared and printed. Several tests decode one shared document and the others use small
 * snippets; groups without an id, and each rule, take a new one from the id source. A single bad
 * entry fails the whole decode, with an error that starts with the path to it. Provider sections
 * are read as objects but written as lists of names, so encoding does not mirror decoding there.
 * The last test covers CustomOverwriteDate, which compares its names as sets.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QSet>

#include <string>
#include <vector>

#include "CaseNames.h"
#include "FreshIds.h"
#include "RecordTestSupport.h"
#include "models/ClashConfig.h"
#include "models/CustomOverwriteDate.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{

    // Shared input with deliberate traps: an id above 2^53, a fractional interval, both a "rule"
    // and a "rules" key, provider names out of alphabetical order, and proxy fields that the model
    // does not keep.
    const char *const documentText = R"({
        "proxy-groups": [
            {"name": "Auto", "type": "url-test", "id": 9007199254740993, "proxies": ["hk", "jp"],
             "interval": 300.9, "lazy": true, "url": "https://www.gstatic.com/generate_204",
             "expected-status": "204", "hidden": false},
            {"name": "Select", "type": "select", "proxies": ["Auto", "DIRECT"], "use": ["provider-a"]}
        ],
        "rule": ["MATCH,Select"],
        "rules": ["DOMAIN-SUFFIX,example.com,Select", "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve", "MATCH,Select"],
        "proxies": [
            {"name": "hk", "type": "Shadowsocks", "server": "1.2.3.4", "port": 443},
            {"name": "Auto", "type": "URLTest", "now": "hk"}
        ],
        "proxy-providers": {"provider-b": {"type": "http"}, "provider-a": {"type": "file", "path": 1}},
        "rule-providers": {"ads": {}},
        "sub-rules": {"sub1": ["MATCH,DIRECT"]},
        "proxyTypeMap": {"hk": "Shadowsocks", "Auto": "URLTest"},
        "dns": {"enable": true}
    })";
}

TEST(ClashConfigTest, EmptyObjectGivesEmptyLists)
{
    EXPECT_EQ(decodedAs<ClashConfig>(Json::object()), ClashConfig {});
    // An explicit null counts the same as a missing key.
    const auto nulls = decodedAs<ClashConfig>(Json::parse(R"({"proxy-groups": null, "rules": null, "proxies": null,
        "proxy-providers": null, "rule-providers": null, "sub-rules": null, "proxyTypeMap": null})"));
    EXPECT_EQ(nulls, ClashConfig {});
}

TEST(ClashConfigTest, DecodesTheParsedDocument)
{
    const ClashConfig config = decodedAs<ClashConfig>(Json::parse(documentText));

    ASSERT_EQ(config.proxyGroups.size(), 2);
    const ProxyGroup &autoGroup = config.proxyGroups.at(0);
    // This is 2^53 + 1, which a double cannot hold; an id passed through one would come back as
    // 9007199254740992.
    EXPECT_EQ(autoGroup.id, GroupId(9007199254740993));
    EXPECT_EQ(autoGroup.name, u"Auto"_s);
    EXPECT_EQ(autoGroup.type, GroupType::URLTest);
    EXPECT_EQ(autoGroup.proxies, (QStringList { u"hk"_s, u"jp"_s }));
    // The fraction is cut off, not rounded: 300.9 gives 300 and not 301.
    EXPECT_EQ(autoGroup.interval, qint64 { 300 });
    EXPECT_EQ(autoGroup.lazy, true);
    EXPECT_EQ(autoGroup.hidden, false);
    EXPECT_EQ(autoGroup.expectedStatus, u"204"_s);
    // A key that is absent stays unset, which is not the same as an empty list.
    EXPECT_FALSE(autoGroup.use.has_value());
    EXPECT_FALSE(autoGroup.timeout.has_value());
    EXPECT_FALSE(autoGroup.profileId.has_value());
    EXPECT_EQ(config.proxyGroups.at(1).type, GroupType::Selector);
    EXPECT_EQ(config.proxyGroups.at(1).use, QStringList { u"provider-a"_s });

    ASSERT_EQ(config.rules.size(), 3) << "rules come from \"rules\" only";
    EXPECT_EQ(config.rules.at(0).ruleAction, RuleAction::DOMAIN_SUFFIX);
    // The raw text keeps the whole line, the trailing "no-resolve" included.
    EXPECT_EQ(config.rules.at(1).rawValue(), u"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"_s);
    EXPECT_EQ(config.rules.at(2).ruleAction, RuleAction::MATCH);

    ASSERT_EQ(config.proxies.size(), 2);
    // The server and port in the document leave no trace: a Proxy with just a name and type
    // compares equal.
    EXPECT_EQ(config.proxies.at(0), (Proxy { .name = u"hk"_s, .type = u"Shadowsocks"_s }));
    EXPECT_EQ(config.proxies.at(1).now, u"hk"_s);

    // Only the names are kept, in document order; a JSON object that sorted its keys would put
    // provider-a first.
    EXPECT_EQ(config.proxyProviders, (QStringList { u"provider-b"_s, u"provider-a"_s }));
    EXPECT_EQ(config.ruleProviders, QStringList { u"ads"_s });
    EXPECT_EQ(config.subRules, QStringList { u"sub1"_s });
    EXPECT_EQ(config.proxyTypeMap, (TextMap { { u"Auto"_s, u"URLTest"_s }, { u"hk"_s, u"Shadowsocks"_s } }));
}

TEST(ClashConfigTest, RulesUnderTheCoreKeyAreNotRead)
{
    EXPECT_TRUE(decodedAs<ClashConfig>(Json::parse(R"({"rule": ["MATCH,DIRECT"]})")).rules.isEmpty());
}

TEST(ClashConfigTest, EveryRuleGetsANewIdAndNoOrder)
{
    // The two lines are identical on purpose, so different ids cannot come from the rule text.
    const Json json = Json::parse(R"({"rules": ["DOMAIN,a.com,DIRECT", "DOMAIN,a.com,DIRECT"]})");
    const ClashConfig first = decodedAs<ClashConfig>(json);
    const ClashConfig second = decodedAs<ClashConfig>(json);
    ASSERT_EQ(first.rules.size(), 2);
    QSet<RuleId> ids;
    for (const auto *config : { &first, &second })
        for (const Rule &rule : config->rules) {
            ids.insert(rule.id);
            EXPECT_GT(rule.id, RuleId(0));
            EXPECT_FALSE(rule.order.has_value());
        }
    // Two rules decoded twice make four ids, so decoding the same JSON again does not reuse any.
    EXPECT_EQ(ids.size(), 4);
    // Ids rise in list order within one decode.
    EXPECT_LT(first.rules.at(0).id, first.rules.at(1).id);
}

TEST(ClashConfigTest, GroupWithoutIdGetsANewIdAtEveryDecode)
{
    const Json json = Json::parse(R"({"name": "G", "type": "fallback"})");
    const auto first = ProxyGroup::fromJson(json, freshIds());
    const auto second = ProxyGroup::fromJson(json, freshIds());
    ASSERT_TRUE(first && second);
    EXPECT_GT(first->id, GroupId(qint64 { 1 } << 53)) << "time-ordered ids are far above 2^53";
    EXPECT_NE(first->id, second->id);
    // The id takes part in equality, so two decodes of the same group without an id are not equal.
    EXPECT_NE(*first, *second);

    const auto kept = ProxyGroup::fromJson(Json::parse(R"({"name": "G", "type": "relay", "id": 42})"), freshIds());
    ASSERT_TRUE(kept);
    // An id present in the JSON is kept, even one as small as 42, and the id source does not
    // replace it.
    EXPECT_EQ(kept->id, GroupId(42));
    EXPECT_EQ(kept->type, GroupType::Relay);
}

TEST(ClashConfigTest, GroupTypeMustBeTheCoreText)
{
    // Going over the enum's values means that a new group type is checked here without a change to
    // the test.
    for (const GroupType type : enumValues<GroupType>()) {
        const auto group
            = ProxyGroup::fromJson(Json { { "name", "G" }, { "type", coreType(type).toStdString() } }, freshIds());
        ASSERT_TRUE(group) << coreType(type).toStdString();
        EXPECT_EQ(group->type, type);
    }
    // Near misses: the enum's own names, the wrong case, a missing hyphen and empty text. The
    // match is exact, so "url-test" is read but "URL-TEST" is not.
    for (const char *text : { "URLTest", "Selector", "URL-TEST", "urltest", "" }) {
        const auto group = ProxyGroup::fromJson(Json { { "name", "G" }, { "type", text } }, freshIds());
        ASSERT_FALSE(group.has_value()) << text;
        EXPECT_TRUE(group.error().startsWith(u"type:"_s)) << group.error().toStdString();
    }
}

TEST(ClashConfigTest, GroupEncodingWritesAllKeysAndRoundTrips)
{
    ProxyGroup group;
    group.id = GroupId(9007199254740995);
    group.name = u"节点选择"_s;
    group.type = GroupType::LoadBalance;
    const Json json = group.toJson();
    // The order is part of the check: ElementsAre fails if a key moves, even when all 22 are
    // present.
    EXPECT_THAT(keysOf(json),
        testing::ElementsAre("profileId", "id", "name", "type", "proxies", "use", "interval", "lazy", "disable-udp",
            "url", "timeout", "max-failed-times", "filter", "exclude-filter", "exclude-type", "expected-status",
            "include-all", "include-all-proxies", "include-all-providers", "hidden", "icon", "order"));
    int nulls = 0;
    for (const auto &[key, value] : json.items())
        nulls += value.is_null() ? 1 : 0;
    // Of the 22 keys only id, name and type are set, which leaves 19 nulls; unset fields are
    // written and not left out.
    EXPECT_EQ(nulls, 19);
    EXPECT_EQ(json["id"].get<qint64>(), 9007199254740995);
    EXPECT_EQ(json["type"], "load-balance");
    // Going through dump() and parse() tests the real text form, including the non-ASCII name and
    // an id that a double could not hold.
    EXPECT_EQ(ProxyGroup::fromJson(Json::parse(json.dump()), freshIds()), group);

    ProxyGroup full = group;
    full.profileId = ProfileId(9007199254740997);
    // An empty list, the interval 0 and the false flags below are set values; after a round trip
    // they must not turn into unset ones.
    full.proxies = QStringList {};
    full.use = QStringList { u"p"_s };
    full.interval = 0;
    full.lazy = false;
    full.disableUDP = true;
    full.url = u"u"_s;
    full.timeout = 5000;
    full.maxFailedTimes = 5;
    full.filter = u"(?i)hk"_s;
    full.excludeFilter = u"x"_s;
    full.excludeType = u"Direct"_s;
    full.expectedStatus = u"200/204"_s;
    full.includeAll = true;
    full.includeAllProxies = false;
    full.includeAllProviders = true;
    full.hidden = true;
    full.icon = u"https://example.com/i.png"_s;
    full.order = OrderKey(u"a0V"_s);
    const Json fullJson = full.toJson();
    EXPECT_EQ(fullJson["proxies"], Json::array());
    EXPECT_EQ(fullJson["profileId"].get<qint64>(), 9007199254740997);
    EXPECT_EQ(ProxyGroup::fromJson(Json::parse(fullJson.dump()), freshIds()), full);
    // Equal groups must also have equal hashes after a round trip.
    EXPECT_EQ(qHash(full), qHash(*ProxyGroup::fromJson(fullJson, freshIds())));
}

TEST(ClashConfigTest, ProxyEncoding)
{
    const Proxy proxy { .name = u"hk"_s, .type = u"Vmess"_s };
    // The unset "now" is written as null, and the keys keep the order name, type, now.
    EXPECT_EQ(proxy.toJson().dump(), R"({"name":"hk","type":"Vmess","now":null})");
    EXPECT_EQ(Proxy::fromJson(proxy.toJson()), proxy);
    EXPECT_EQ(proxy.toString(), u"Proxy(name: hk, type: Vmess, now: null)"_s);
}

// The errorStart is the expected beginning of the error: the path to the bad value up to and
// including ": ". The wording after it is free to change.
struct DocumentFailure
{
    const char *name;
    const char *json;
    const char *errorStart;
};

class ClashConfigFailureTest : public testing::TestWithParam<DocumentFailure>
{
};

TEST_P(ClashConfigFailureTest, FailsAsAWhole)
{
    // Decodes directly instead of through decodedAs, because the error text is what is being
    // checked.
    const auto result = ClashConfig::fromJson(Json::parse(GetParam().json), freshIds());
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().startsWith(QString::fromUtf8(GetParam().errorStart))) << result.error().toStdString();
}

// Indexes in the paths count from 0, so "rules[1]" is the second line, a "MATCH" without a target.
// Text and numbers do not stand in for each other: a status of 204 as a number, an id of "1" as
// text and a member given as 1 each fail.
INSTANTIATE_TEST_SUITE_P(Cases, ClashConfigFailureTest,
    testing::Values(
        DocumentFailure { "RuleLineThatDoesNotParse", R"({"rules": ["DOMAIN,a.com,DIRECT", "MATCH"]})", "rules[1]: " },
        DocumentFailure { "RuleNotText", R"({"rules": [{"type": "MATCH"}]})", "rules[0]: " },
        DocumentFailure { "RulesNotArray", R"({"rules": "MATCH,DIRECT"})", "rules: " },
        DocumentFailure { "GroupWithoutName", R"({"proxy-groups": [{"type": "select"}]})", "proxy-groups[0]: name: " },
        DocumentFailure { "GroupWithoutType", R"({"proxy-groups": [{"name": "G"}]})", "proxy-groups[0]: type: " },
        DocumentFailure { "GroupTypeByValueName", R"({"proxy-groups": [{"name": "G", "type": "URLTest"}]})",
            "proxy-groups[0]: type: " },
        DocumentFailure { "ExpectedStatusAsNumber",
            R"({"proxy-groups": [{"name": "G", "type": "select"},
                            {"name": "H", "type": "select", "expected-status": 204}]})",
            "proxy-groups[1]: expected-status: " },
        DocumentFailure { "MemberNotText", R"({"proxy-groups": [{"name": "G", "type": "select", "proxies": [1]}]})",
            "proxy-groups[0]: proxies: " },
        DocumentFailure { "GroupIdAsText", R"({"proxy-groups": [{"name": "G", "type": "select", "id": "1"}]})",
            "proxy-groups[0]: id: " },
        DocumentFailure { "GroupNotObject", R"({"proxy-groups": ["G"]})", "proxy-groups[0]: " },
        DocumentFailure { "ProxyWithoutType", R"({"proxies": [{"name": "hk"}]})", "proxies[0]: type: " },
        DocumentFailure {
            "ProxyNowAsNumber", R"({"proxies": [{"name": "hk", "type": "Direct", "now": 1}]})", "proxies[0]: now: " },
        DocumentFailure { "ProviderSectionAsArray", R"({"proxy-providers": ["a"]})", "proxy-providers: " },
        DocumentFailure { "SubRulesAsText", R"({"sub-rules": "x"})", "sub-rules: " },
        DocumentFailure { "TypeMapValueNotText", R"({"proxyTypeMap": {"hk": 1}})", "proxyTypeMap: " }),
    CaseName());

TEST(ClashConfigTest, EncodingWritesSevenKeysInOrder)
{
    const ClashConfig config = decodedAs<ClashConfig>(Json::parse(documentText));
    const Json json = config.toJson();
    EXPECT_THAT(keysOf(json),
        testing::ElementsAre(
            "proxy-groups", "rules", "proxies", "proxy-providers", "rule-providers", "sub-rules", "proxyTypeMap"));
    EXPECT_EQ(json["proxy-groups"][0]["id"].get<qint64>(), 9007199254740993);
    // A rule inside the document is encoded just as it is on its own.
    EXPECT_EQ(json["rules"][1], config.rules.at(1).toJson());
    EXPECT_EQ(json["proxies"][1]["now"], "hk");
    // The input was an object with settings for each provider; the output is an array of the names
    // alone, in the same order.
    EXPECT_EQ(json["proxy-providers"], Json::parse(R"(["provider-b", "provider-a"])"));
    // Compared as text because the order matters here: hk comes before Auto, as in the document.
    EXPECT_EQ(json["proxyTypeMap"].dump(), R"({"hk":"Shadowsocks","Auto":"URLTest"})");
}

TEST(ClashConfigTest, EqualityAndHash)
{
    const ClashConfig config = decodedAs<ClashConfig>(Json::parse(documentText));
    ClashConfig same = config;
    // The same two entries the other way round.
    same.proxyTypeMap = { { u"Auto"_s, u"URLTest"_s }, { u"hk"_s, u"Shadowsocks"_s } };
    EXPECT_EQ(same, config) << "map order does not matter";
    // The hash must ignore map order as well, since equal values need equal hashes.
    EXPECT_EQ(qHash(same), qHash(config));

    ClashConfig reordered = config;
    std::swap(reordered.proxyProviders[0], reordered.proxyProviders[1]);
    EXPECT_NE(reordered, config) << "list order matters";

    ClashConfig changedGroup = config;
    // A change inside one nested group is enough to make the whole documents differ.
    changedGroup.proxyGroups[1].hidden = true;
    EXPECT_NE(changedGroup, config);
}

TEST(ClashConfigTest, TextForm)
{
    ClashConfig config;
    config.proxies = { Proxy { .name = u"a"_s, .type = u"Direct"_s, .now = u"b"_s } };
    config.proxyProviders = { u"p"_s };
    config.proxyTypeMap = { { u"a"_s, u"Direct"_s } };
    EXPECT_EQ(config.toString(),
        u"ClashConfig(proxyGroups: [], rules: [], proxies: [Proxy(name: a, type: Direct, "
        u"now: b)], proxyProviders: [p], ruleProviders: [], subRules: [], "
        u"proxyTypeMap: {a: Direct})"_s);

    ProxyGroup group;
    group.id = GroupId(7);
    group.name = u"G"_s;
    group.type = GroupType::URLTest;
    // Only the start and end of the text are checked; unset fields print as null instead of being
    // left out.
    EXPECT_TRUE(group.toString().startsWith(
        u"ProxyGroup(profileId: null, id: 7, name: G, type: GroupType.URLTest, proxies: null, "_s));
    EXPECT_TRUE(group.toString().endsWith(u", icon: null, order: null)"_s));
}

TEST(ClashConfigTest, OverrideNamesCompareAsSets)
{
    CustomOverwriteDate a;
    a.proxies = { Proxy { .name = u"hk"_s, .type = u"Vmess"_s } };
    a.proxyProviders = { u"p1"_s, u"p2"_s };
    a.ruleTargets = { u"DIRECT"_s, u"Proxy"_s };
    a.subRules = { u"s"_s };

    CustomOverwriteDate b = a;
    b.proxyProviders = { u"p2"_s, u"p1"_s };
    // Provider order does not matter here, unlike in ClashConfig, where swapping two providers
    // makes the values unequal.
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    // Membership still counts: one more target makes the two differ.
    b.ruleTargets.insert(u"REJECT"_s);
    EXPECT_NE(a, b);

    EXPECT_EQ(a.toString(),
        u"CustomOverwriteDate(proxies: [Proxy(name: hk, type: Vmess, now: null)], "
        u"proxyGroups: [], proxyProviders: [p1, p2], ruleTargets: [DIRECT, Proxy], "
        u"subRules: [s])"_s);
}
