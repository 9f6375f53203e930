/*
 * Checks the decoding and encoding of data that the core reports: proxy delays, the proxies reply,
 * external providers with their quota, and the ISO 8601 times within them. The successful cases
 * pin what is tolerated, such as fractions and absent optional values, and the failure cases pin
 * what rejects a record. The provider tests share one valid JSON text, which the failure suite
 * alters one key at a time. Times are compared with values from utc(), so the expected instant
 * does not depend on the zone of the machine.
 */
#include "CaseNames.h"
#include "models/Delay.h"
#include "models/ExternalProvider.h"
#include "models/IsoDateTime.h"
#include "models/ProxiesData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimeZone>

#include "RecordTestSupport.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using testing::HasSubstr;

namespace
{
    // The milliseconds come last and default to 0, so whole-second cases stay short.
    QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
    }

    // --- ISO 8601 ---------------------------------------------------------------

    struct IsoCase
    {
        const char *text;
        // std::nullopt means that parse must refuse the text.
        std::optional<QDateTime> expected;
    };

    class IsoDateTimeTest : public testing::TestWithParam<IsoCase>
    {
    };

    TEST_P(IsoDateTimeTest, Parses)
    {
        EXPECT_EQ(IsoDateTime::parse(QString::fromUtf8(GetParam().text)), GetParam().expected);
    }

    // Fraction digits past the millisecond are cut, not rounded: .999999999 stays at 999 ms and
    // does not spill into the next second. Short fractions are scaled, so .5 is 500 ms. The offset
    // is subtracted to reach UTC: 08:05 at -03:30 is 11:35. Calendar errors count as no date, such
    // as 29 February in 2023, which is no leap year.
    INSTANTIATE_TEST_SUITE_P(Texts, IsoDateTimeTest,
        testing::Values(IsoCase { "2024-01-31T08:05:09Z", utc(2024, 1, 31, 8, 5, 9) },
            IsoCase { "2024-01-31T08:05:09.123456789+08:00", utc(2024, 1, 31, 0, 5, 9, 123) },
            IsoCase { "2024-01-31T08:05:09.999999999Z", utc(2024, 1, 31, 8, 5, 9, 999) },
            IsoCase { "2024-01-31T08:05:09.5-03:30", utc(2024, 1, 31, 11, 35, 9, 500) },
            IsoCase { "0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0) },
            IsoCase { "2024-02-29T23:59:59.1Z", utc(2024, 2, 29, 23, 59, 59, 100) },
            IsoCase { "yesterday", std::nullopt }, IsoCase { "", std::nullopt },
            IsoCase { "2024-13-01T00:00:00Z", std::nullopt }, IsoCase { "2023-02-29T00:00:00Z", std::nullopt }));

    // The parameterised suite runs under the prefixed name Texts/IsoDateTimeTest, so this plain
    // test can share the suite name without a clash.
    TEST(IsoDateTimeTest, FormatReadsBack)
    {
        // Milliseconds, the year 1 and a local time each have to survive the trip through text.
        for (const QDateTime &time : { utc(2024, 1, 31, 8, 5, 9, 7), utc(1, 1, 1, 0, 0, 0),
                 QDateTime(QDate(2023, 7, 1), QTime(12, 0), Qt::LocalTime) }) {
            const QString text = IsoDateTime::format(time);
            EXPECT_EQ(IsoDateTime::parse(text), time) << text.toStdString();
        }
        // The fraction is padded to three digits: 7 ms is written as .007.
        EXPECT_EQ(IsoDateTime::format(utc(2024, 1, 31, 8, 5, 9, 7)), u"2024-01-31T08:05:09.007Z"_s);
    }

    // --- Delay ------------------------------------------------------------------

    struct DelayCase
    {
        const char *json;
        std::optional<qint64> value;
    };

    class DelayDecodeTest : public testing::TestWithParam<DelayCase>
    {
    };

    // The name and url are checked against fixed texts, so each JSON in the table has to carry the
    // same two.
    TEST_P(DelayDecodeTest, ReadsValue)
    {
        const auto delay = Delay::fromJson(json(GetParam().json));
        ASSERT_TRUE(delay.has_value()) << delay.error().toStdString();
        EXPECT_EQ(delay->name, u"HK 01"_s);
        EXPECT_EQ(delay->url, u"https://cp.example.com/generate_204"_s);
        EXPECT_EQ(delay->value, GetParam().value);
    }

    // A fraction is cut, so 120.7 gives 120. The negative -1 is kept as a value of its own and
    // stays distinct from null or a missing key, which both mean no value.
    INSTANTIATE_TEST_SUITE_P(Values, DelayDecodeTest,
        testing::Values(
            DelayCase { R"({"name":"HK 01","url":"https://cp.example.com/generate_204","value":120.7})", 120 },
            DelayCase { R"({"name":"HK 01","url":"https://cp.example.com/generate_204","value":-1})", -1 },
            DelayCase { R"({"name":"HK 01","url":"https://cp.example.com/generate_204","value":null})", std::nullopt },
            DelayCase { R"({"name":"HK 01","url":"https://cp.example.com/generate_204"})", std::nullopt }));

    TEST(DelayTest, FailuresJsonAndText)
    {
        // Unlike the value, the name is required: null and a missing key both fail. A value given
        // as text fails as well.
        EXPECT_FALSE(Delay::fromJson(json(R"({"name":null,"url":"u"})")).has_value());
        EXPECT_FALSE(Delay::fromJson(json(R"({"url":"u","value":1})")).has_value());
        EXPECT_FALSE(Delay::fromJson(json(R"({"name":"n","url":"u","value":"12"})")).has_value());

        const Delay delay { u"A"_s, u"http://t"_s, 35 };
        EXPECT_EQ(delay.toJson().dump(), R"({"name":"A","url":"http://t","value":35})");
        EXPECT_EQ(Delay::fromJson(delay.toJson()).value(), delay);
        EXPECT_EQ(delay.toString(), u"Delay(name: A, url: http://t, value: 35)"_s);
        EXPECT_EQ((Delay { u"A"_s, u"u"_s, std::nullopt }).toJson().dump(), R"({"name":"A","url":"u","value":null})");
    }

    // --- ProxiesData ------------------------------------------------------------

    TEST(ProxiesDataTest, TakesEntriesOverUnchanged)
    {
        const char *reply = R"({
            "proxies": {
                "GLOBAL": {"name":"GLOBAL","type":"Selector","now":"Proxy","all":["DIRECT","Proxy"],"history":[]},
                "HK 01": {"name":"HK 01","type":"Shadowsocks","udp":true,"history":[{"time":"2024-01-31T08:05:09Z","delay":88}],
                          "id":1152921504606846977}
            },
            "all": ["GLOBAL", "HK 01"],
            "extra": 1
        })";
        const auto data = ProxiesData::fromJson(json(reply));
        ASSERT_TRUE(data.has_value()) << data.error().toStdString();
        EXPECT_EQ(*data->all, (QStringList { u"GLOBAL"_s, u"HK 01"_s }));
        // The id is 2^60 + 1, which a double cannot hold. It proves that nested entries are
        // carried over as they are, including fields this record does not know.
        EXPECT_EQ((*data->proxies)["HK 01"]["id"].get<qint64>(), (qint64(1) << 60) + 1);
        EXPECT_EQ((*data->proxies)["GLOBAL"]["now"], "Proxy");
        // Holds only the two known keys, so "extra" has to be dropped on writing. Comparing the
        // dumps also checks the key order, inside the entries too.
        const Json expected { { "proxies", json(reply)["proxies"] }, { "all", json(reply)["all"] } };
        EXPECT_EQ(data->toJson().dump(), expected.dump());

        // Entries compare by content whatever their key order.
        Json reordered = json(R"({"proxies":{}, "all":["GLOBAL","HK 01"]})");
        // Inserts "HK 01" before "GLOBAL", the reverse of the reply. Equality and hash must both
        // ignore this; otherwise equal replies could land in different hash buckets.
        reordered["proxies"]["HK 01"] = json(reply)["proxies"]["HK 01"];
        reordered["proxies"]["GLOBAL"] = json(reply)["proxies"]["GLOBAL"];
        const auto other = ProxiesData::fromJson(reordered);
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(*other, *data);
        EXPECT_EQ(qHash(*other), qHash(*data));
    }

    TEST(ProxiesDataTest, Failures)
    {
        // Both keys are required and have fixed types. A single number among the names in "all" is
        // enough to reject the reply.
        for (const char *bad : { R"({"all":[]})", R"({"proxies":[],"all":[]})", R"({"proxies":{}})",
                 R"({"proxies":{},"all":["a",1]})", R"({"proxies":{},"all":"a"})" })
            EXPECT_FALSE(ProxiesData::fromJson(json(bad)).has_value()) << bad;
    }

    // --- ExternalProvider -----------------------------------------------------

    const char *providerJson = R"({
        "name": "ads",
        "type": "Rule",
        "path": "/data/providers/ads.yaml",
        "count": 1520.0,
        "subscription-info": {"Upload": 10, "Download": 20.9, "Total": 1073741824, "Expire": 1700000000},
        "vehicle-type": "HTTP",
        "update-at": "2024-01-31T08:05:09.123456789+08:00"
    })";

    TEST(ExternalProviderTest, DecodesCoreReport)
    {
        const auto provider = ExternalProvider::fromJson(json(providerJson));
        ASSERT_TRUE(provider.has_value()) << provider.error().toStdString();
        EXPECT_EQ(provider->name, u"ads"_s);
        EXPECT_EQ(provider->type, u"Rule"_s);
        EXPECT_EQ(provider->path, u"/data/providers/ads.yaml"_s);
        EXPECT_EQ(provider->count, 1520);
        // The quota keys arrive capitalised here, and 20.9 is cut to 20.
        EXPECT_EQ(provider->subscriptionInfo, (SubscriptionInfo { 10, 20, 1073741824, 1700000000 }));
        EXPECT_EQ(provider->vehicleType, u"HTTP"_s);
        EXPECT_EQ(provider->updateAt, utc(2024, 1, 31, 0, 5, 9, 123));
        EXPECT_EQ(provider->updatingKey(), u"provider_ads"_s);

        // The written form is normalised: the quota keys turn lower-case, 1520.0 becomes 1520, and
        // the time moves from +08:00 to UTC with milliseconds.
        EXPECT_EQ(provider->toJson().dump(),
            R"({"name":"ads","type":"Rule","path":"/data/providers/ads.yaml","count":1520,)"
            R"("subscription-info":{"upload":10,"download":20,"total":1073741824,"expire":1700000000},)"
            R"("vehicle-type":"HTTP","update-at":"2024-01-31T00:05:09.123Z"})");
    }

    TEST(ExternalProviderTest, NeverLoadedProviderOfTheCore)
    {
        // Here path is an explicit null and the quota key is absent; both decode to an empty
        // optional.
        const auto provider = ExternalProvider::fromJson(json(
            R"({"name":"inline","type":"Proxy","path":null,"count":0,"vehicle-type":"Inline","update-at":"0001-01-01T00:00:00Z"})"));
        ASSERT_TRUE(provider.has_value()) << provider.error().toStdString();
        EXPECT_EQ(provider->path, std::nullopt);
        EXPECT_EQ(provider->subscriptionInfo, std::nullopt);
        // The year 1 stays a real date and is not turned into a missing one, so callers have to
        // expect it.
        EXPECT_EQ(provider->updateAt, utc(1, 1, 1, 0, 0, 0));
        EXPECT_EQ(provider->toString(),
            u"ExternalProvider(name: inline, type: Proxy, path: null, count: 0, subscriptionInfo: null, "
            u"vehicleType: Inline, updateAt: 0001-01-01T00:00:00.000Z)"_s);
    }

    struct QuotaCase
    {
        const char *name;
        const char *quota;
        std::optional<SubscriptionInfo> expected;
    };

    class CoreQuotaTest : public testing::TestWithParam<QuotaCase>
    {
    };

    TEST_P(CoreQuotaTest, Reads)
    {
        // The result has two layers: the outer one tells whether reading worked, the inner one
        // whether there is a quota. The null case succeeds with no quota, while {} succeeds with a
        // quota of four zeros.
        const auto info = subscriptionInfoFormCore(json(GetParam().quota));
        ASSERT_TRUE(info.has_value()) << info.error().toStdString();
        EXPECT_EQ(*info, GetParam().expected);
    }

    // This reader matches key case exactly, unlike the header parser: "upload" is ignored and
    // leaves 0, while "Total" is read.
    INSTANTIATE_TEST_SUITE_P(Quotas, CoreQuotaTest,
        testing::Values(QuotaCase { "null", "null", std::nullopt },
            QuotaCase { "emptyObject", "{}", SubscriptionInfo {} },
            QuotaCase { "lowerCaseKeysIgnored", R"({"upload":5,"Total":9})", SubscriptionInfo { 0, 0, 9, 0 } },
            QuotaCase { "nullsAreZero", R"({"Upload":null,"Expire":1.9})", SubscriptionInfo { 0, 0, 0, 1 } }),
        CaseName());

    struct BadProviderCase
    {
        const char *name;
        const char *key;
        Json value; // null removes the key
        const char *messagePart;
    };

    class ExternalProviderFailureTest : public testing::TestWithParam<BadProviderCase>
    {
    };

    TEST_P(ExternalProviderFailureTest, FailsAsAWhole)
    {
        // Starts from the valid report and changes one key, so a failure can only come from that
        // change.
        Json input = json(providerJson);
        // Since null means removal, this table cannot express a key that is present with a null
        // value.
        if (GetParam().value.is_null())
            input.erase(GetParam().key);
        else
            input[GetParam().key] = GetParam().value;
        const auto provider = ExternalProvider::fromJson(input);
        ASSERT_FALSE(provider.has_value());
        EXPECT_THAT(provider.error().toStdString(), HasSubstr(GetParam().messagePart));
    }

    // The error usually names the JSON key, down to the inner "Total" for a bad quota number. A
    // text that is no date is reported by its format instead, while a number in the same place
    // fails on its type and names "update-at".
    INSTANTIATE_TEST_SUITE_P(Failures, ExternalProviderFailureTest,
        testing::Values(BadProviderCase { "countAsText", "count", "12", "count" },
            BadProviderCase { "countMissing", "count", nullptr, "count" },
            BadProviderCase { "nameMissing", "name", nullptr, "name" },
            BadProviderCase { "vehicleTypeMissing", "vehicle-type", nullptr, "vehicle-type" },
            BadProviderCase { "quotaNotNumber", "subscription-info", Json { { "Total", "1" } }, "Total" },
            BadProviderCase { "quotaNotObject", "subscription-info", Json::array(), "subscription-info" },
            BadProviderCase { "updateAtNotDate", "update-at", "soon", "invalid date format" },
            BadProviderCase { "updateAtNumber", "update-at", 1700000000, "update-at" },
            BadProviderCase { "updateAtMissing", "update-at", nullptr, "update-at" }),
        CaseName());
}
