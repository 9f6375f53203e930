/*
 * Checks how JSON payloads become records: log lines, connections, proxy groups and traffic
 * counters. Decoding goes through fromJson, which must give an error for bad input rather than a
 * half-filled record, while missing or null optional keys fall back to defaults or stay unset.
 * Encoding back is pinned as exact text or key order where it matters. The log tests take their
 * time from a fake clock, and the connection tests share one JSON sample that the failure table
 * alters by one key per case.
 */
#include "CaseNames.h"
#include "models/Group.h"
#include "models/Log.h"
#include "models/TrackerInfo.h"
#include "models/Traffic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimeZone>

#include "FakeClock.h"
#include "RecordTestSupport.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using testing::HasSubstr;

namespace
{
    // --- Log ----------------------------------------------------------------

    class LogTest : public testing::Test
    {
    protected:
        // A local time, so the expected text is the same in whatever zone the tests run. The
        // single-digit parts show that the output pads with zeros: 8, 5 and 9 are written
        // 08:05:09.
        FakeClock m_clock { QDateTime(QDate(2024, 1, 31), QTime(8, 5, 9), Qt::LocalTime) };
    };

    TEST_F(LogTest, DecodesWithTheTimeOfDecoding)
    {
        const auto log
            = Log::fromJson(json(R"({"LogLevel":"warning","Payload":"x","dateTime":"2000-01-01 00:00:00"})"), m_clock);
        ASSERT_TRUE(log.has_value()) << log.error().toStdString();
        // The outer parentheses are needed: without them the macro would split the braced list at
        // its commas.
        EXPECT_EQ(*log, (Log { LogLevel::warning, u"x"_s, u"2024-01-31 08:05:09"_s }));

        const auto empty = Log::fromJson(json("{}"), m_clock);
        ASSERT_TRUE(empty.has_value());
        EXPECT_EQ(*empty, (Log { LogLevel::info, QString(), u"2024-01-31 08:05:09"_s }));

        const auto nulls = Log::fromJson(json(R"({"LogLevel":null,"Payload":null})"), m_clock);
        ASSERT_TRUE(nulls.has_value());
        EXPECT_EQ(*nulls, *empty);

        // The payload's own time is never read, whatever its type.
        const auto numericTime = Log::fromJson(json(R"({"dateTime":5})"), m_clock);
        ASSERT_TRUE(numericTime.has_value()) << numericTime.error().toStdString();
        EXPECT_EQ(*numericTime, *empty);
    }

    TEST_F(LogTest, RejectsUnknownLevelsAndWrongTypes)
    {
        // Level names match exactly: neither another case nor the short form "warn" is accepted,
        // and a number is not taken as an index.
        for (const char *bad : { R"({"LogLevel":"WARNING"})", R"({"LogLevel":2})", R"({"LogLevel":"warn"})" }) {
            const auto log = Log::fromJson(json(bad), m_clock);
            ASSERT_FALSE(log.has_value()) << bad;
            EXPECT_THAT(log.error().toStdString(), HasSubstr("debug, info, warning, error, silent")) << bad;
        }
        EXPECT_FALSE(Log::fromJson(json(R"({"Payload":5})"), m_clock).has_value());
        EXPECT_FALSE(Log::fromJson(json(R"("text")"), m_clock).has_value());
    }

    TEST_F(LogTest, AppLineJsonAndText)
    {
        const Log log = Log::app(u"[APP] started"_s, m_clock);
        EXPECT_EQ(log, (Log { LogLevel::info, u"[APP] started"_s, u"2024-01-31 08:05:09"_s }));
        // The time is written out but not read in, so decoding this text would stamp the line with
        // a new time.
        EXPECT_EQ(
            log.toJson().dump(), R"({"LogLevel":"info","Payload":"[APP] started","dateTime":"2024-01-31 08:05:09"})");
        EXPECT_EQ(
            log.toString(), u"Log(logLevel: LogLevel.info, payload: [APP] started, dateTime: 2024-01-31 08:05:09)"_s);
    }

    // --- TrackerInfo ----------------------------------------------------------

    // A connection as the core reports it, with keys the client does not read.
    const char *connectionJson = R"({
        "id": "5f0c1a9e-3c1d-4a53-9e1f-0d9c2b7e8a11",
        "metadata": {
            "network": "tcp", "type": "HTTPS", "sourceIP": "127.0.0.1", "destinationIP": "203.0.113.10",
            "sourcePort": "53124", "destinationPort": "443", "inboundIP": "127.0.0.1", "inboundPort": "7890",
            "inboundName": "DEFAULT-MIXED", "host": "www.example.com", "dnsMode": "fake-ip", "uid": 501,
            "process": "Safari", "processPath": "/Applications/Safari.app/Contents/MacOS/Safari",
            "specialProxy": "", "specialRules": "", "remoteDestination": "198.51.100.4:443", "dscp": 0,
            "sourceGeoIP": null, "destinationGeoIP": ["US"], "sourceIPASN": "", "destinationIPASN": "AS64500 Example"
        },
        "upload": 1532.9,
        "download": 88211,
        "start": "2024-01-31T08:05:09.123456789+08:00",
        "chains": ["HK 01", "Proxy"],
        "rule": "DomainSuffix",
        "rulePayload": "example.com",
        "downloadSpeed": 2048
    })";

    TEST(TrackerInfoTest, DecodesConnection)
    {
        const auto info = TrackerInfo::fromJson(json(connectionJson));
        ASSERT_TRUE(info.has_value()) << info.error().toStdString();
        EXPECT_EQ(info->id, u"5f0c1a9e-3c1d-4a53-9e1f-0d9c2b7e8a11"_s);
        // The fraction is cut off, not rounded; rounding 1532.9 would give 1533.
        EXPECT_EQ(info->upload, 1532);
        EXPECT_EQ(info->download, 88211);
        // 08:05:09 at +08:00 is 00:05:09 UTC. QDateTime holds milliseconds, so .123456789 keeps
        // just .123.
        EXPECT_EQ(info->start, QDateTime(QDate(2024, 1, 31), QTime(0, 5, 9, 123), QTimeZone::utc()));
        EXPECT_EQ(*info->chains, (QStringList { u"HK 01"_s, u"Proxy"_s }));
        EXPECT_EQ(info->rule, u"DomainSuffix"_s);
        EXPECT_EQ(info->rulePayload, u"example.com"_s);
        EXPECT_EQ(info->downloadSpeed, 2048);
        // An absent speed stays unset, so it can be told from a measured zero; an absent upload
        // total becomes 0 instead, as the minimal connection shows.
        EXPECT_EQ(info->uploadSpeed, std::nullopt);

        const Metadata &m = info->metadata;
        EXPECT_EQ(m.uid, 501);
        EXPECT_EQ(m.network, u"tcp"_s);
        EXPECT_EQ(m.sourcePort, u"53124"_s);
        EXPECT_EQ(m.host, u"www.example.com"_s);
        EXPECT_EQ(m.dnsMode, DnsMode::fakeIp);
        EXPECT_EQ(m.process, u"Safari"_s);
        EXPECT_TRUE(m.sourceGeoIP.isEmpty());
        EXPECT_EQ(*m.destinationGeoIP, QStringList { u"US"_s });
        EXPECT_EQ(m.destinationIPASN, u"AS64500 Example"_s);
        EXPECT_EQ(m.specialProxy, QString());
    }

    TEST(TrackerInfoTest, JsonRoundTrip)
    {
        const TrackerInfo info = TrackerInfo::fromJson(json(connectionJson)).value();
        const Json encoded = info.toJson();
        // The offset and the finer digits are gone after the first decode, so the text differs
        // from the sample but the record reads back equal.
        EXPECT_EQ(encoded["start"], "2024-01-31T00:05:09.123Z");
        EXPECT_EQ(encoded["metadata"]["dnsMode"], "fake-ip");
        EXPECT_EQ(encoded["uploadSpeed"], nullptr);
        std::vector<std::string> keys;
        for (const auto &[key, value] : encoded.items())
            keys.push_back(key);
        // The order is the encoder's own: metadata comes second in the sample and fifth here.
        EXPECT_THAT(keys,
            testing::ElementsAre("id", "upload", "download", "start", "metadata", "chains", "rule", "rulePayload",
                "downloadSpeed", "uploadSpeed"));
        // The sample's metadata has 22 keys, so five of them are not carried through.
        EXPECT_EQ(encoded["metadata"].size(), 17u);

        const auto decoded = TrackerInfo::fromJson(Json::parse(encoded.dump()));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
        EXPECT_EQ(*decoded, info);
        EXPECT_EQ(qHash(*decoded), qHash(info));
    }

    TEST(TrackerInfoTest, MinimalConnectionWithEmptyMetadata)
    {
        // Metadata may be empty but must be there: the failure table rejects a missing one. Year 1
        // is a valid start, not an error.
        const auto info = TrackerInfo::fromJson(json(
            R"({"id":"1","start":"0001-01-01T00:00:00Z","metadata":{},"chains":[],"rule":"Match","rulePayload":""})"));
        ASSERT_TRUE(info.has_value()) << info.error().toStdString();
        EXPECT_EQ(info->upload, 0);
        EXPECT_EQ(info->downloadSpeed, std::nullopt);
        EXPECT_EQ(info->metadata, Metadata {});
        EXPECT_EQ(info->metadata.dnsMode, std::nullopt);
    }

    // One change to the shared sample and a fragment of the error it must cause. Matching a
    // fragment lets the rest of the wording change.
    struct BadConnectionCase
    {
        const char *name;
        const char *path; // "key" or "metadata.key"
        Json value; // discarded removes the key
        const char *messagePart;
    };

    class TrackerInfoFailureTest : public testing::TestWithParam<BadConnectionCase>
    {
    };

    TEST_P(TrackerInfoFailureTest, FailsAsAWhole)
    {
        // Parsed anew for each case, so an edit cannot leak into the next one.
        Json input = json(connectionJson);
        const std::string path = GetParam().path;
        Json *target = &input;
        std::string key = path;
        // Splits at the first dot, so one level of nesting is supported: "metadata.uid" moves
        // target to the metadata object and leaves uid as the key.
        if (const auto dot = path.find('.'); dot != std::string::npos) {
            target = &input[path.substr(0, dot)];
            key = path.substr(dot + 1);
        }
        if (GetParam().value.is_discarded())
            target->erase(key);
        else
            (*target)[key] = GetParam().value;
        const auto info = TrackerInfo::fromJson(input);
        ASSERT_FALSE(info.has_value());
        EXPECT_THAT(info.error().toStdString(), HasSubstr(GetParam().messagePart));
    }

    // A marker that no parsed payload contains. Null cannot mean removal, because an explicit null
    // is itself one of the inputs under test.
    const Json removed = Json(Json::value_t::discarded);

    // The rows remove a required key, put null where a value is required, or use a wrong type or
    // an unknown name. Numbers sent as text are not converted, so "12" fails for upload.
    // "2024-99-01" has the shape of a date but no valid month and must fail as well. Both dnsMode
    // rows expect accepted names in the message. Case names must be unique and free of spaces and
    // punctuation, because googletest builds test names from them.
    INSTANTIATE_TEST_SUITE_P(Failures, TrackerInfoFailureTest,
        testing::Values(BadConnectionCase { "uploadAsText", "upload", "12", "upload" },
            BadConnectionCase { "idMissing", "id", removed, "id" }, BadConnectionCase { "idNull", "id", nullptr, "id" },
            BadConnectionCase { "metadataMissing", "metadata", removed, "metadata" },
            BadConnectionCase { "metadataNotObject", "metadata", Json::array(), "metadata" },
            BadConnectionCase { "chainsMissing", "chains", removed, "chains" },
            BadConnectionCase { "chainElementNotText", "chains", Json::array({ "a", 1 }), "chains" },
            BadConnectionCase { "ruleMissing", "rule", removed, "rule" },
            BadConnectionCase { "rulePayloadNull", "rulePayload", nullptr, "rulePayload" },
            BadConnectionCase { "startMissing", "start", removed, "start" },
            BadConnectionCase { "startNotDate", "start", "2024-99-01", "invalid date format" },
            BadConnectionCase { "speedAsText", "downloadSpeed", "1", "downloadSpeed" },
            BadConnectionCase { "dnsModeUnknown", "metadata.dnsMode", "fakeip", "normal, fake-ip, redir-host, hosts" },
            BadConnectionCase { "dnsModeNotText", "metadata.dnsMode", 1, "fake-ip" },
            BadConnectionCase { "uidAsText", "metadata.uid", "501", "uid" },
            BadConnectionCase {
                "geoIpElementNotText", "metadata.destinationGeoIP", Json::array({ 1 }), "destinationGeoIP" },
            BadConnectionCase { "hostAsNumber", "metadata.host", 1, "host" }),
        CaseName());

    // Builds a record directly, without JSON, holding what the two texts are made from. The
    // defaults let the address cases leave out the process.
    TrackerInfo connection(const QString &network, const QString &host, const QString &ip, const QString &port,
        const QString &process = {}, qint64 uid = 0)
    {
        TrackerInfo info;
        info.metadata.network = network;
        info.metadata.host = host;
        info.metadata.destinationIP = ip;
        info.metadata.destinationPort = port;
        info.metadata.process = process;
        info.metadata.uid = uid;
        return info;
    }

    TEST(TrackerInfoTest, Texts)
    {
        // The full form is host/address:port. An empty host or address drops out together with the
        // slash, and a host equal to the address is written once.
        EXPECT_EQ(connection(u"tcp"_s, u"H"_s, u"192.0.2.7"_s, u"443"_s).desc(), u"tcp://H/192.0.2.7:443"_s);
        EXPECT_EQ(connection(u"tcp"_s, u""_s, u"192.0.2.7"_s, u"443"_s).desc(), u"tcp://192.0.2.7:443"_s);
        EXPECT_EQ(connection(u"udp"_s, u"192.0.2.7"_s, u"192.0.2.7"_s, u"53"_s).desc(), u"udp://192.0.2.7:53"_s);
        EXPECT_EQ(connection(u"tcp"_s, u"H"_s, u""_s, u"80"_s).desc(), u"tcp://H:80"_s);

        // The uid goes in parentheses unless it is 0, even when the process name is empty, and
        // spaces around the name are trimmed.
        EXPECT_EQ(connection({}, {}, {}, {}, u"Safari"_s, 501).progressText(), u"Safari(501)"_s);
        EXPECT_EQ(connection({}, {}, {}, {}, u"Safari"_s, 0).progressText(), u"Safari"_s);
        EXPECT_EQ(connection({}, {}, {}, {}, u""_s, 501).progressText(), u"(501)"_s);
        EXPECT_EQ(connection({}, {}, {}, {}, u" curl "_s, 0).progressText(), u"curl"_s);
    }

    // --- Group --------------------------------------------------------------

    TEST(GroupTest, DecodesCoreGroup)
    {
        const auto group = Group::fromJson(json(R"({
            "type": "URLTest", "name": "Auto", "now": "HK 01", "hidden": false, "testUrl": "https://t.example/204",
            "icon": "https://icons.example/auto.png", "udp": true,
            "all": [{"name":"HK 01","type":"Shadowsocks"}, {"name":"JP 02","type":"Vmess","now":null}]
        })"));
        ASSERT_TRUE(group.has_value()) << group.error().toStdString();
        EXPECT_EQ(group->type, GroupType::URLTest);
        EXPECT_EQ(group->name, u"Auto"_s);
        EXPECT_EQ(group->now, u"HK 01"_s);
        EXPECT_EQ(group->hidden, false);
        EXPECT_EQ(group->testUrl, u"https://t.example/204"_s);
        EXPECT_EQ(group->icon, u"https://icons.example/auto.png"_s);
        ASSERT_EQ(group->all.size(), 2);
        EXPECT_EQ(group->all->at(1), (Proxy { u"JP 02"_s, u"Vmess"_s, std::nullopt }));

        // The type is read as "URLTest" but written as "url-test", and the udp key is gone. The
        // first member gains an explicit null for now. The last check holds because the decoder
        // takes both spellings.
        EXPECT_EQ(group->toJson().dump(),
            R"({"type":"url-test","all":[{"name":"HK 01","type":"Shadowsocks","now":null},)"
            R"({"name":"JP 02","type":"Vmess","now":null}],"now":"HK 01","hidden":false,)"
            R"("testUrl":"https://t.example/204","icon":"https://icons.example/auto.png","name":"Auto"})");
        EXPECT_EQ(Group::fromJson(group->toJson()).value(), *group);
    }

    TEST(GroupTest, MinimalGroupAndTypeSpellings)
    {
        // Type and name are enough. The missing keys do not share one default: the member list and
        // icon become empty, while now stays unset and prints as null.
        const auto group = Group::fromJson(json(R"({"type":"Selector","name":"G"})"));
        ASSERT_TRUE(group.has_value()) << group.error().toStdString();
        EXPECT_EQ(group->type, GroupType::Selector);
        EXPECT_TRUE(group->all.isEmpty());
        EXPECT_EQ(group->icon, QString());
        EXPECT_EQ(group->now, std::nullopt);
        EXPECT_EQ(group->toString(),
            u"Group(type: GroupType.Selector, all: [], now: null, hidden: null, testUrl: null, icon: , name: G)"_s);

        for (const char *type : { "selector", "url-test", "LoadBalance", "Fallback", "relay" })
            EXPECT_TRUE(Group::fromJson(Json { { "type", type }, { "name", "G" } }).has_value()) << type;
    }

    TEST(GroupTest, Failures)
    {
        // An unknown type such as "Chain" is an error, with no fallback. A member must be an
        // object with both name and type, so one bad member fails the whole group.
        for (const char *bad : { R"({"type":"Selector"})", R"({"name":"G"})", R"({"type":"Chain","name":"G"})",
                 R"({"type":1,"name":"G"})", R"({"type":"Selector","name":"G","all":["A"]})",
                 R"({"type":"Selector","name":"G","all":[{"name":"A"}]})", R"({"type":"Selector","name":"G","all":{}})",
                 R"({"type":"Selector","name":"G","hidden":"no"})" })
            EXPECT_FALSE(Group::fromJson(json(bad)).has_value()) << bad;
    }

    // Gives the group the fixed name G, which the lookup test below depends on. now is not checked
    // against the members, so a case can combine them freely.
    Group group(GroupType type, QStringList members, std::optional<QString> now)
    {
        QList<Proxy> proxies;
        for (const QString &name : members)
            proxies.append(Proxy { name, u"Shadowsocks"_s, std::nullopt });
        Group g;
        g.type = type;
        g.name = u"G"_s;
        g.all = proxies;
        g.now = std::move(now);
        return g;
    }

    struct SelectionCase
    {
        const char *name;
        Group group;
        QString proposed;
        QString expected;
    };

    class CurrentSelectedNameTest : public testing::TestWithParam<SelectionCase>
    {
    };

    TEST_P(CurrentSelectedNameTest, Chooses)
    {
        EXPECT_EQ(GetParam().group.getCurrentSelectedName(GetParam().proposed), GetParam().expected);
    }

    // Selector rows take the proposal if it is a member, then now, then empty text: with members A
    // and B and now A, proposing B gives B and proposing C gives A. Without members there is
    // nothing to check against, so C stands although now is A. URLTest and Fallback rows put now
    // first: it wins even over a proposed member, and the proposal is used when now is empty or
    // unset.
    INSTANTIATE_TEST_SUITE_P(Selections, CurrentSelectedNameTest,
        testing::Values(SelectionCase { "selectorKeepsMember", group(GroupType::Selector, { u"A"_s, u"B"_s }, u"A"_s),
                            u"B"_s, u"B"_s },
            SelectionCase {
                "selectorDropsStranger", group(GroupType::Selector, { u"A"_s, u"B"_s }, u"A"_s), u"C"_s, u"A"_s },
            SelectionCase {
                "selectorStrangerNoNow", group(GroupType::Selector, { u"A"_s }, std::nullopt), u"C"_s, QString() },
            SelectionCase {
                "selectorEmptyProposal", group(GroupType::Selector, { u"A"_s }, u"A"_s), QString(), u"A"_s },
            SelectionCase { "selectorNoMembers", group(GroupType::Selector, {}, u"A"_s), u"C"_s, u"C"_s },
            SelectionCase { "urlTestUsesNow", group(GroupType::URLTest, { u"A"_s, u"B"_s }, u"A"_s), u"B"_s, u"A"_s },
            SelectionCase { "urlTestEmptyNow", group(GroupType::URLTest, { u"A"_s }, u""_s), u"B"_s, u"B"_s },
            SelectionCase { "fallbackNoNow", group(GroupType::Fallback, { u"A"_s }, std::nullopt), u"Z"_s, u"Z"_s },
            SelectionCase {
                "loadBalanceLikeSelector", group(GroupType::LoadBalance, { u"A"_s }, u"A"_s), u"Z"_s, u"A"_s }),
        CaseName());

    TEST(GroupTest, GetGroupReturnsFirstOfTheName)
    {
        // Both groups are named G and differ in type and members, so equality with first shows
        // which one was returned. An unknown name or an empty list gives no group.
        Group first = group(GroupType::Selector, { u"A"_s }, std::nullopt);
        Group second = group(GroupType::Relay, { u"B"_s }, std::nullopt);
        EXPECT_EQ(GroupsExt::getGroup({ first, second }, u"G"_s), first);
        EXPECT_EQ(GroupsExt::getGroup({ first, second }, u"X"_s), std::nullopt);
        EXPECT_EQ(GroupsExt::getGroup({}, u"G"_s), std::nullopt);
    }

    // --- Traffic ------------------------------------------------------------

    TEST(TrafficTest, DecodeKeepsNumbers)
    {
        // Traffic keeps fractions, unlike the upload total of a connection. Missing and null both
        // count as 0, but text and booleans are errors and are not converted.
        EXPECT_EQ(Traffic::fromJson(json(R"({"up":1.5})")).value(), (Traffic { 1.5, 0 }));
        EXPECT_EQ(Traffic::fromJson(json(R"({"up":null,"down":4096})")).value(), (Traffic { 0, 4096 }));
        EXPECT_EQ(Traffic::fromJson(json("{}")).value(), Traffic {});
        EXPECT_FALSE(Traffic::fromJson(json(R"({"up":"1"})")).has_value());
        EXPECT_FALSE(Traffic::fromJson(json(R"({"down":true})")).has_value());

        EXPECT_EQ((Traffic { 1.5, 4096 }).toJson().dump(), R"({"up":1.5,"down":4096})");
        EXPECT_EQ((Traffic { 0, -0.0 }), Traffic {});
        // 0.0 and -0.0 are equal but differ in their bits, so a hash over the raw bytes would give
        // equal records different hashes.
        EXPECT_EQ(qHash(Traffic { 0, -0.0 }), qHash(Traffic {}));
    }

    TEST(TrafficTest, Texts)
    {
        // Units step by 1024: 1536 bytes are 1.5 KB and 2 * 1024 * 1024 bytes are 2 MB.
        const Traffic traffic { 1536, 2 * 1024 * 1024 };
        EXPECT_EQ(traffic.speed(), 1536 + 2 * 1024 * 1024);
        EXPECT_EQ(traffic.speedText(), u"↑ 1.5KB/s   ↓ 2MB/s"_s);
        EXPECT_EQ(traffic.desc(), u"1.5KB ↑ 2MB ↓"_s);
        // The tray text rounds to whole units, so 1.5 becomes 2, where speedText() keeps the
        // decimal.
        EXPECT_EQ(traffic.trayTitle(), u"2 KB/s \n 2 MB/s"_s);
        EXPECT_EQ(Traffic {}.speedText(), u"↑ 0B/s   ↓ 0B/s"_s);
    }
}
