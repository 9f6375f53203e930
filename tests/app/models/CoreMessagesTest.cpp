/*
 * Tests of the messages exchanged with the core: requests, replies, events, and the parameter
 * records that requests carry. Many of them follow the same path: JSON is decoded into a record,
 * compared, and written back, with the dumped text fixing both key order and number precision.
 * Decoding returns either a record or an error text that names the offending key. A reply can
 * further be turned into a Result, which separates data from message and is tested on its own at
 * the end. Tables of cases feed the parameterised tests, which unpack each row by position.
 */
#include "models/Action.h"
#include "models/ActionParams.h"
#include "models/ActionResult.h"
#include "models/CoreEvent.h"
#include "models/Result.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TestPrinters.h"
#include <cmath>
#include <ostream>

using namespace Qt::StringLiterals;
using testing::HasSubstr;

namespace
{
    // Above 2^53: a double would round it.
    constexpr qint64 bigMessageId = (qint64(1) << 60) + 1;

    TEST(ActionTest, JsonKeepsKeyOrderDataAndBigIntegers)
    {
        Action action;
        action.method = ActionMethod::getConfig;
        action.data = Json { { "id", bigMessageId }, { "name", "x" } };
        action.id = u"getConfig#1"_s;
        const std::string text = action.toJson().dump();
        EXPECT_EQ(text, R"({"method":"getConfig","data":{"id":1152921504606846977,"name":"x"},"id":"getConfig#1"})");

        // Decoding starts from the dumped text and not from the object in memory, so the big
        // number has to survive both printing and parsing.
        const auto decoded = Action::fromJson(Json::parse(text));
        ASSERT_TRUE(decoded.has_value()) << decoded.error().toStdString();
        EXPECT_EQ(*decoded, action);
        EXPECT_EQ(decoded->data["id"].get<qint64>(), bigMessageId);

        // Null data is still written as a key, so the layout of a request stays the same with or
        // without data.
        action.data = nullptr;
        EXPECT_EQ(action.toJson().dump(), R"({"method":"getConfig","data":null,"id":"getConfig#1"})");
    }

    TEST(ActionTest, TextFormEqualityAndHash)
    {
        Action action { ActionMethod::changeProxy, Json { { "a", 1 }, { "b", Json::array({ true, "t" }) } }, u"x"_s };
        EXPECT_EQ(action.toString(), u"Action(method: ActionMethod.changeProxy, data: {a: 1, b: [true, t]}, id: x)"_s);

        // Objects compare by their entries, whatever their order; 1 and 1.0 are equal.
        Action reordered { ActionMethod::changeProxy, Json { { "b", Json::array({ true, "t" }) }, { "a", 1.0 } },
            u"x"_s };
        // Equality ignores both the key order and the number type, so the hash must ignore them as
        // well; otherwise equal actions could end up as separate entries in a hash table.
        EXPECT_EQ(reordered, action);
        EXPECT_EQ(qHash(reordered), qHash(action));

        // Data and id are changed one at a time, each on a fresh copy, to show that neither is
        // skipped by the comparison.
        Action other = action;
        other.data["a"] = 2;
        EXPECT_NE(other, action);
        other = action;
        other.id = u"y"_s;
        EXPECT_NE(other, action);
    }

    // One reply text with the code and id expected from it. The method is the same in all rows and
    // is checked in the test body.
    struct ReplyCase
    {
        const char *json;
        ResultType code;
        std::optional<QString> id;
    };

    class ActionResultDecodeTest : public testing::TestWithParam<ReplyCase>
    {
    };

    TEST_P(ActionResultDecodeTest, Decodes)
    {
        const auto &[json, code, id] = GetParam();
        const auto reply = ActionResult::fromJson(Json::parse(json));
        ASSERT_TRUE(reply.has_value()) << reply.error().toStdString();
        EXPECT_EQ(reply->method, ActionMethod::getProxies);
        EXPECT_EQ(reply->code, code);
        EXPECT_EQ(reply->id, id);
    }

    // A code that is missing or null counts as success, and an id that is missing or null becomes
    // nullopt. Dropping the fraction turns -1.0 into -1, an error, and 0.5 into 0, a success.
    INSTANTIATE_TEST_SUITE_P(Replies, ActionResultDecodeTest,
        testing::Values(ReplyCase { R"({"method":"getProxies","data":1,"id":"a"})", ResultType::success, u"a"_s },
            ReplyCase { R"({"method":"getProxies","data":1,"id":"a","code":null})", ResultType::success, u"a"_s },
            ReplyCase { R"({"method":"getProxies","data":1,"id":null,"code":0})", ResultType::success, std::nullopt },
            ReplyCase { R"({"method":"getProxies","code":-1})", ResultType::error, std::nullopt },
            // Numbers are read as integers by dropping the fraction.
            ReplyCase { R"({"method":"getProxies","id":"b","code":-1.0})", ResultType::error, u"b"_s },
            ReplyCase { R"({"method":"getProxies","id":"b","code":0.5})", ResultType::success, u"b"_s }));

    struct FailureCase
    {
        // A parsed value and not a text, because one row uses NaN, which JSON text cannot express.
        Json json;
        // Only a part of the error text, matched as a substring, so a row need not list all the
        // supported values.
        std::string expected;
    };

    class ActionResultFailureTest : public testing::TestWithParam<FailureCase>
    {
    };

    TEST_P(ActionResultFailureTest, FailsNamingTheKey)
    {
        const auto &[json, expected] = GetParam();
        const auto reply = ActionResult::fromJson(json);
        ASSERT_FALSE(reply.has_value()) << reply->toString().toStdString();
        EXPECT_THAT(reply.error().toStdString(), HasSubstr(expected));
    }

    // The rows cover the method first, then the code, the id and the shape of the whole reply. The
    // code must be a number: the text "0" is refused, though the number 0 would pass. 1e300 and
    // NaN fit no 64-bit integer, so they have to be refused before any conversion, which would be
    // undefined behaviour in C++. A number given as the id is refused too and not turned into
    // text.
    INSTANTIATE_TEST_SUITE_P(Replies, ActionResultFailureTest,
        testing::Values(FailureCase { Json::parse(R"({"data":1,"id":"a"})"),
                            "method: missing; supported values: message, initClash" },
            FailureCase { Json::parse(R"({"method":null})"), "method: missing; supported values: message" },
            FailureCase {
                Json::parse(R"({"method":"nope"})"), R"(method: unsupported value "nope"; supported values:)" },
            FailureCase { Json::parse(R"({"method":3})"), "method: unsupported value 3" },
            FailureCase { Json::parse(R"({"method":"getProxies","code":1})"),
                "code: unsupported value 1; supported values: 0, -1" },
            FailureCase { Json::parse(R"({"method":"getProxies","code":"0"})"), "code: unsupported value \"0\"" },
            FailureCase { Json::parse(R"({"method":"getProxies","code":1e300})"), "code: unsupported value" },
            FailureCase { Json { { "method", "getProxies" }, { "code", std::nan("") } }, "code: unsupported value" },
            FailureCase { Json::parse(R"({"method":"getProxies","id":5})"), "id: expected string, got number" },
            FailureCase { Json::parse(R"({"method":"getProxies","id":{}})"), "id: expected string, got object" },
            FailureCase { Json::parse(R"([1])"), "expected object, got array" }));

    TEST(ActionResultTest, NullIdAndBigDataSurviveARoundTrip)
    {
        // One number is above 2^53 and the other is the smallest signed 64-bit integer, so a
        // detour through a double would show in the text. The keys stand in the order in which
        // toJson writes them, which lets the dump be compared with the input directly.
        const std::string text
            = R"({"method":"getConfig","data":{"ids":[1152921504606846977,-9223372036854775808]},"id":null,"code":0})";
        const auto reply = ActionResult::fromJson(Json::parse(text));
        ASSERT_TRUE(reply.has_value()) << reply.error().toStdString();
        EXPECT_EQ(reply->id, std::nullopt);
        EXPECT_EQ(reply->data["ids"][0].get<qint64>(), bigMessageId);
        EXPECT_EQ(reply->toJson().dump(), text);

        // A missing code is written back as 0; an error as -1.
        ActionResult error = *reply;
        error.code = ResultType::error;
        error.id = u"r1"_s;
        EXPECT_EQ(error.toJson().dump(),
            R"({"method":"getConfig","data":{"ids":[1152921504606846977,-9223372036854775808]},"id":"r1","code":-1})");
        EXPECT_NE(error, *reply);
        EXPECT_EQ(error.toString(),
            u"ActionResult(method: ActionMethod.getConfig, data: {ids: [1152921504606846977, "
            u"-9223372036854775808]}, id: r1, code: ResultType.error)"_s);
    }

    // The code and data of a reply with the Result expected from it. The test body binds the
    // fields by position, so their order matters.
    struct ToResultCase
    {
        ResultType code;
        Json data;
        Result<Json> expected;
    };

    class ToResultTest : public testing::TestWithParam<ToResultCase>
    {
    };

    TEST_P(ToResultTest, ConvertsTheReply)
    {
        const auto &[code, data, expected] = GetParam();
        // Method and id are fixed, as only the code and the data vary between the rows.
        const ActionResult reply { ActionMethod::validateConfig, data, u"v"_s, code };
        EXPECT_EQ(reply.toResult(), expected) << reply.toResult().toString().toStdString();
    }

    // The code decides where the data goes. For an error it becomes the message: null gives the
    // text "null", and an object gives its text form with unquoted keys. For a success it stays
    // data, where null becomes nullopt but an empty string remains a value.
    INSTANTIATE_TEST_SUITE_P(Replies, ToResultTest,
        testing::Values(ToResultCase { ResultType::error, nullptr, Result<Json>::error(u"null"_s) },
            // An error text becomes the message as it stands, not as JSON.
            ToResultCase { ResultType::error, "bad config", Result<Json>::error(u"bad config"_s) },
            ToResultCase {
                ResultType::error, Json { { "a", Json::array({ 1, 2 }) } }, Result<Json>::error(u"{a: [1, 2]}"_s) },
            ToResultCase { ResultType::success, "", Result<Json>::success(Json("")) },
            ToResultCase { ResultType::success, nullptr, Result<Json>::success(std::nullopt) },
            ToResultCase { ResultType::success, bigMessageId, Result<Json>::success(Json(bigMessageId)) }));

    TEST(CoreEventTest, DecodesEveryTypeAndRejectsOthers)
    {
        // Going through the enum's own values covers a newly added type without a change here;
        // only the list of supported values expected further down has to be extended.
        for (const CoreEventType type : enumValues<CoreEventType>()) {
            const Json json { { "type", type }, { "data", Json { { "n", bigMessageId } } } };
            const auto event = CoreEvent::fromJson(json);
            ASSERT_TRUE(event.has_value()) << event.error().toStdString();
            EXPECT_EQ(event->type, type);
            EXPECT_EQ(event->toJson(), json);
        }

        // The data may be left out. It then reads as null and is written back explicitly, so this
        // text does not come back unchanged.
        const auto noData = CoreEvent::fromJson(Json::parse(R"({"type":"loaded"})"));
        ASSERT_TRUE(noData.has_value());
        EXPECT_EQ(noData->toJson().dump(), R"({"type":"loaded","data":null})");
        EXPECT_EQ(noData->toString(), u"CoreEvent(type: CoreEventType.loaded, data: null)"_s);

        // The type is missing, wrongly cased, null and numeric in turn. Names are matched exactly,
        // so "Log" is not "log", and 0 is not taken as an index into the enum.
        for (const char *bad : { R"({"data":1})", R"({"type":"Log"})", R"({"type":null})", R"({"type":0})" }) {
            const auto event = CoreEvent::fromJson(Json::parse(bad));
            ASSERT_FALSE(event.has_value()) << bad;
            EXPECT_THAT(event.error().toStdString(),
                testing::AllOf(HasSubstr("type: "), HasSubstr("supported values: log, delay, request, loaded, crash")));
        }
    }

    TEST(ActionParamsTest, UpdateParamsWritesTheCoreKeysInOrder)
    {
        // Only five fields are set; the rest of the expected text pins the defaults, such as
        // tcp-concurrent being true and secret being null. A changed default or a moved key breaks
        // this test.
        UpdateParams params;
        params.tun.enable = true;
        params.mixedPort = 7890;
        params.findProcessMode = FindProcessMode::off;
        params.mode = Mode::global;
        params.logLevel = LogLevel::warning;
        const Json json = params.toJson();
        EXPECT_EQ(json.dump(),
            R"({"tun":{"enable":true,"device":"美沃 melvora","auto-route":false,"stack":"mixed",)"
            R"("dns-hijack":["any:53"],"route-address":[],"strict-route":false},"mixed-port":7890,)"
            R"("allow-lan":false,"find-process-mode":"off","mode":"global","log-level":"warning","ipv6":false,)"
            R"("tcp-concurrent":true,"external-controller":"","secret":null,"unified-delay":true})");

        // The status is written as an address to listen on: open gives a local host and port,
        // while the default in the text above gives an empty string.
        params.externalController = ExternalControllerStatus::open;
        EXPECT_EQ(params.toJson()["external-controller"], "127.0.0.1:9090");

        // A request carries the parameters as one JSON text, not as an object.
        const Json data = actionParamsData(params);
        ASSERT_TRUE(data.is_string());
        // The text is JSON inside JSON, so it has to be parsed once more before it can be compared
        // with the object.
        EXPECT_EQ(Json::parse(data.get<std::string>()), params.toJson());
    }

    TEST(ActionParamsTest, CopyReplacesOnlyTheTun)
    {
        const UpdateParams params;
        UpdateParams changed = params;
        // The config route mode turns autoRoute on, which is off in a default tun, so the check
        // below shows that the derived tun was really taken over.
        changed.tun = params.tun.getRealTun(RouteMode::config);
        changed.tun.enable = true;
        EXPECT_NE(changed, params);
        EXPECT_EQ(changed.mixedPort, params.mixedPort);
        EXPECT_TRUE(changed.tun.autoRoute);
        // Putting the original tun back must restore equality and the hash, which shows that no
        // other field was touched.
        changed.tun = params.tun;
        EXPECT_EQ(changed, params);
        EXPECT_EQ(qHash(changed), qHash(params));
    }

    TEST(ActionParamsTest, OtherParametersWriteTheirKeys)
    {
        EXPECT_EQ(InitParams({ u"/data/dir"_s, 14 }).toJson().dump(), R"({"home-dir":"/data/dir","version":14})");

        SetupParams setup;
        // Proxy goes in before Auto, and both the JSON and the text form keep that order. A map
        // sorted by key would put Auto first.
        setup.selectedMap.insert(u"Proxy"_s, u"Tokyo 01"_s);
        setup.selectedMap.insert(u"Auto"_s, u"HK"_s);
        setup.testUrl = u"https://www.gstatic.com/generate_204"_s;
        EXPECT_EQ(setup.toJson().dump(),
            R"({"selected-map":{"Proxy":"Tokyo 01","Auto":"HK"},"test-url":"https://www.gstatic.com/generate_204"})");
        EXPECT_EQ(actionParamsData(setup).get<std::string>(), setup.toJson().dump());
        EXPECT_EQ(setup.toString(),
            u"SetupParams(selectedMap: {Proxy: Tokyo 01, Auto: HK}, "
            u"testUrl: https://www.gstatic.com/generate_204)"_s);

        EXPECT_EQ(ChangeProxyParams({ u"Proxy"_s, u"Tokyo 01"_s }).toJson().dump(),
            R"({"group-name":"Proxy","proxy-name":"Tokyo 01"})");
        EXPECT_EQ(UpdateGeoDataParams({ u"GeoIp"_s, u"geoip.dat"_s }).toJson().dump(),
            R"({"geo-type":"GeoIp","geo-name":"geoip.dat"})");
    }

    TEST(ResultTest, ConstructorsEqualityAndText)
    {
        // Success without data is a valid result: the data is nullopt and the message stays empty,
        // so only the type tells it from an error with an empty message.
        const auto empty = Result<QString>::success(std::nullopt);
        EXPECT_TRUE(empty.isSuccess());
        EXPECT_EQ(empty.data, std::nullopt);
        EXPECT_EQ(empty.message, QString());
        EXPECT_EQ(empty.toString(), u"Result<QString>(data: null, type: ResultType.success, message: )"_s);

        const auto failed = Result<QString>::error(u"no route"_s);
        EXPECT_EQ(failed.type, ResultType::error);
        EXPECT_EQ(failed.data, std::nullopt);
        EXPECT_EQ(failed.toString(), u"Result<QString>(data: null, type: ResultType.error, message: no route)"_s);

        EXPECT_EQ(Result<QString>::success(u"a"_s), Result<QString>::success(u"a"_s));
        EXPECT_NE(Result<QString>::success(u"a"_s), Result<QString>::success(u"b"_s));
        // An empty string is data, so it must not equal a success that carries none.
        EXPECT_NE(Result<QString>::success(QString()), empty);
        EXPECT_EQ(qHash(Result<QString>::success(u"a"_s)), qHash(Result<QString>::success(u"a"_s)));

        const auto json = Result<Json>::success(Json { { "x", 1 }, { "y", 2 } });
        // The key order differs, yet equality and hash must agree, as they do for actions. The
        // text form lists the keys in the order in which they were inserted.
        EXPECT_EQ(json, Result<Json>::success(Json { { "y", 2 }, { "x", 1 } }));
        EXPECT_EQ(qHash(json), qHash(Result<Json>::success(Json { { "y", 2 }, { "x", 1 } })));
        EXPECT_EQ(json.toString(), u"Result<Json>(data: {x: 1, y: 2}, type: ResultType.success, message: )"_s);
    }
}
