/*
 * Checks the four IpInfo parsers, each of which looks for its own pair of keys in a JSON answer
 * about an IP address. Recorded answers are loaded from the test data directory and handed to all
 * four parsers, so every case states both which parsers accept the answer and which must refuse
 * it. Both parameterised suites and the single test go through expectParse, which compares either
 * the whole record or the fixed error text. Small inline answers then cover wrong types, missing
 * keys and odd texts.
 */
#include "models/IpInfo.h"
#include "CaseNames.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>

#include "RecordTestSupport.h"
#include "TestPaths.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    Json recordedAnswer(const char *fileName)
    {
        QFile file(QStringLiteral(MELVORA_TEST_DATA_DIR "/models/ip-answers/") + QString::fromUtf8(fileName));
        // A file that cannot be opened gives a discarded value, which the test turns into a
        // failure naming the file. Malformed text in a file that does open makes parse throw
        // instead.
        if (!file.open(QIODevice::ReadOnly))
            return Json(Json::value_t::discarded);
        return Json::parse(file.readAll().toStdString());
    }

    // Pairs a parser with a name, because a failure message could not otherwise tell which of the
    // four was running.
    struct Parsers
    {
        const char *name;
        IpInfo::Parser parse;
    };

    const Parsers ipCountryCode { "ipCountryCode", &IpInfo::fromIpCountryCodeJson };
    const Parsers ipCc { "ipCc", &IpInfo::fromIpCcJson };
    const Parsers queryCountryCode { "queryCountryCode", &IpInfo::fromQueryCountryCodeJson };
    const Parsers ipCountry { "ipCountry", &IpInfo::fromIpCountryJson };

    struct AnswerCase
    {
        const char *file;
        // What each parser makes of the answer; nothing where it must fail.
        std::optional<IpInfo> byIpCountryCode;
        std::optional<IpInfo> byIpCc;
        std::optional<IpInfo> byQueryCountryCode;
        std::optional<IpInfo> byIpCountry;
    };

    class RecordedAnswerTest : public testing::TestWithParam<AnswerCase>
    {
    };

    // The ASSERT macros return from this helper alone, so after one parser fails its check the
    // caller still goes on to the next. A refusal must carry exactly the text "invalid json",
    // whatever the reason for it.
    void expectParse(const Parsers &parser, const Json &answer, const std::optional<IpInfo> &expected)
    {
        const auto result = parser.parse(answer);
        if (expected) {
            ASSERT_TRUE(result.has_value()) << parser.name << ": " << result.error().toStdString();
            EXPECT_EQ(*result, *expected) << parser.name;
        } else {
            ASSERT_FALSE(result.has_value()) << parser.name << " accepted " << result->toString().toStdString();
            EXPECT_EQ(result.error(), u"invalid json"_s) << parser.name;
        }
    }

    TEST_P(RecordedAnswerTest, EveryParserReadsOnlyItsOwnShape)
    {
        const Json answer = recordedAnswer(GetParam().file);
        // Without this stop, an unreadable file would look like an answer that every parser
        // rightly refuses, and the rate-limited and bogon cases would pass without their data.
        ASSERT_FALSE(answer.is_discarded()) << GetParam().file;
        expectParse(ipCountryCode, answer, GetParam().byIpCountryCode);
        expectParse(ipCc, answer, GetParam().byIpCc);
        expectParse(queryCountryCode, answer, GetParam().byQueryCountryCode);
        expectParse(ipCountry, answer, GetParam().byIpCountry);
    }

    IpInfo ip(const char *address, const char *country)
    {
        return IpInfo { QString::fromUtf8(address), QString::fromUtf8(country) };
    }

    // An answer may suit two parsers. For source 6 the first reads "GB" from country_code, while
    // the last takes the country text as it stands and puts "United Kingdom" in the same field. An
    // empty pair of braces means that the parser must fail.
    INSTANTIATE_TEST_SUITE_P(Services, RecordedAnswerTest,
        testing::Values(
            // Sources 1, 3 and 6 ("ip", "country_code").
            AnswerCase { "source1-geolocation.json", ip("203.0.113.9", "JP"), {}, {}, ip("203.0.113.9", "JP") },
            AnswerCase { "source1-rate-limited.json", {}, {}, {}, {} },
            AnswerCase { "source3-geolocation-ipv6.json", ip("2001:db8:85a3::8a2e:370:7334", "US"), {}, {}, {} },
            AnswerCase { "source6-geoip.json", ip("198.51.100.5", "GB"), {}, {}, ip("198.51.100.5", "United Kingdom") },
            // Sources 2 and 4 ("ip", "cc").
            AnswerCase { "source2-echo.json", {}, ip("198.51.100.23", "DE"), {}, ip("198.51.100.23", "Germany") },
            AnswerCase { "source4-echo.json", {}, ip("192.0.2.44", "SG"), {}, ip("192.0.2.44", "Singapore") },
            // Source 5 ("query", "countryCode").
            AnswerCase { "source5-plain-http.json", {}, {}, ip("203.0.113.77", "NL"), {} },
            AnswerCase { "source5-reserved-range.json", {}, {}, {}, {} },
            // Source 7 ("ip", "country").
            AnswerCase { "source7-info.json", {}, {}, {}, ip("192.0.2.200", "AU") },
            AnswerCase { "source7-bogon.json", {}, {}, {}, {} }),
        [](const testing::TestParamInfo<AnswerCase> &testCase) {
            // GoogleTest allows only letters, digits and underscores in these names, so the
            // extension is cut and dashes are replaced: "source1-rate-limited.json" becomes
            // "source1_rate_limited".
            std::string name = testCase.param.file;
            name = name.substr(0, name.find('.'));
            std::replace(name.begin(), name.end(), '-', '_');
            return name;
        });

    struct EdgeCase
    {
        const char *name;
        const char *answer;
        std::optional<IpInfo> expected;
    };

    class IpInfoEdgeTest : public testing::TestWithParam<EdgeCase>
    {
    };

    TEST_P(IpInfoEdgeTest, IpCountryCode)
    {
        expectParse(ipCountryCode, json(GetParam().answer), GetParam().expected);
    }

    INSTANTIATE_TEST_SUITE_P(Edges, IpInfoEdgeTest,
        testing::Values(EdgeCase { "nullCountry", R"({"ip":"203.0.113.9","country_code":null})", {} },
            EdgeCase { "numberIp", R"({"ip":3405803785,"country_code":"JP"})", {} },
            EdgeCase { "objectCountry", R"({"ip":"203.0.113.9","country_code":{"iso":"JP"}})", {} },
            EdgeCase { "missingIp", R"({"country_code":"JP"})", {} },
            EdgeCase { "emptyTexts", R"({"ip":"","country_code":""})", IpInfo {} },
            EdgeCase { "keptAsWritten", R"({"ip":" 203.0.113.9 ","country_code":"jpn"})", ip(" 203.0.113.9 ", "jpn") },
            EdgeCase { "arrayAnswer", R"([{"ip":"203.0.113.9","country_code":"JP"}])", {} },
            EdgeCase { "textAnswer", R"("203.0.113.9")", {} }),
        CaseName());

    TEST(IpInfoTest, QueryParserNeedsItsOwnKeys)
    {
        expectParse(queryCountryCode, json(R"({"query":"203.0.113.7","countryCode":"FR"})"), ip("203.0.113.7", "FR"));
        // The country key is right here, but the address stands under "ip" instead of "query", and
        // one missing key is enough to fail.
        expectParse(queryCountryCode, json(R"({"ip":"203.0.113.7","countryCode":"FR"})"), std::nullopt);
        EXPECT_EQ(ip("203.0.113.7", "FR").toString(), u"IpInfo(ip: 203.0.113.7, countryCode: FR)"_s);
    }
}
