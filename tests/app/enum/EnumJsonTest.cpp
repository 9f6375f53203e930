/*
 * Checks the JSON form of the enumerations in both directions, through the throwing conversions of
 * nlohmann::json and through enumFromJson, which returns an empty optional on failure. The cases
 * hide their enumeration type in closures, so a single table can cover many enumerations. Accepted
 * forms must survive the round trip, and refused ones must fail on both routes with the expected
 * kind of exception.
 */
#include <functional>

#include <gtest/gtest.h>

#include "enum/EnumJson.h"
#include "enum/Enums.h"

namespace
{
    // One JSON form, checked in both directions for any enumeration.
    struct FormCase
    {
        std::string label;
        Json json;
        std::function<Json()> encode;
        std::function<bool(const Json &)> decodesBack;
    };

    // The enumeration type is deduced from the value. Decoding has to give the same value on both
    // routes, the throwing get() and the lenient enumFromJson().
    template <class E> FormCase form(E value, Json json)
    {
        return { enumText(value).toStdString(), json, [value] { return Json(value); },
            [value](const Json &j) { return j.get<E>() == value && enumFromJson<E>(j) == value; } };
    }

    // A JSON value an enumeration must refuse, and the exception kind it throws.
    struct RejectCase
    {
        std::string label;
        Json json;
        // Throws on a refused value; the decoded result itself is of no interest.
        std::function<void(const Json &)> decode;
        std::function<bool(const Json &)> lenientFails;
        int exceptionId;
    };

    // The type cannot be deduced from the arguments, so callers name it, as in reject<Mode>(...).
    template <class E> RejectCase reject(std::string label, Json json, int exceptionId)
    {
        return { std::move(label), std::move(json), [](const Json &j) { (void)j.get<E>(); },
            [](const Json &j) { return !enumFromJson<E>(j).has_value(); }, exceptionId };
    }

    // The id nlohmann::json gives its type_error when a value has the wrong JSON type, such as a
    // number where text is due.
    constexpr int typeError = 302;
    // An id of the library's other_error, expected when the JSON type is right but the value names
    // no enumerator.
    constexpr int unknownValue = 501;
}

TEST(EnumJson, WritesAndReadsEveryJsonForm)
{
    // Most forms are text, while ResultType is a number. ExternalControllerStatus is an address or
    // an empty text, and delete_ loses the underscore that the C++ keyword forces on it.
    const std::vector<FormCase> cases {
        form(DnsMode::fakeIp, "fake-ip"),
        form(DnsMode::redirHost, "redir-host"),
        form(DnsMode::normal, "normal"),
        form(ResultType::success, 0),
        form(ResultType::error, -1),
        form(ExternalControllerStatus::close, ""),
        form(ExternalControllerStatus::open, "127.0.0.1:9090"),
        form(GroupType::Selector, "select"),
        form(GroupType::URLTest, "url-test"),
        form(GroupType::LoadBalance, "load-balance"),
        form(RuleAction::DOMAIN_SUFFIX, "DOMAIN_SUFFIX"),
        form(RuleAction::PROCESS_NAME_REGEX, "PROCESS_NAME_REGEX"),
        form(RuleAction::MATCH, "MATCH"),
        form(Mode::rule, "rule"),
        form(LogLevel::warning, "warning"),
        form(ActionMethod::getCurrentProfileName, "getCurrentProfileName"),
        form(ActionMethod::message, "message"),
        form(LoadingTag::backup_restore, "backup_restore"),
        form(ChipType::delete_, "delete"),
        form(RestoreStrategy::override, "override"),
        form(TrafficUnit::TB, "TB"),
    };
    for (const FormCase &c : cases) {
        // The loop runs many cases in one test, so the label is what tells which of them failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.encode(), c.json);
        EXPECT_TRUE(c.decodesBack(c.json));
    }
}

TEST(EnumJson, ResultCodeAcceptsAnyNumberKind)
{
    // Unsigned, signed and floating numbers are all accepted as long as they lead to a known code.
    EXPECT_EQ(Json(0u).get<ResultType>(), ResultType::success);
    EXPECT_EQ(Json(-1.0).get<ResultType>(), ResultType::error);
    // The fraction is cut off towards zero, so -1.7 becomes -1, the code of error.
    EXPECT_EQ(Json(-1.7).get<ResultType>(), ResultType::error);
    // 2^64 - 1 must not wrap around to -1.
    EXPECT_FALSE(enumFromJson<ResultType>(Json(std::numeric_limits<std::uint64_t>::max())).has_value());
}

TEST(EnumJson, RejectsEverythingButTheExactForm)
{
    // Names, other letter cases and the spellings accepted elsewhere are all refused here. A value
    // of the right JSON type fails with unknownValue, as code 1 does for ResultType; one of the
    // wrong type fails with typeError, as the text "0" does.
    const std::vector<RejectCase> cases {
        reject<DnsMode>("dns name instead of form", "fakeIp", unknownValue),
        reject<DnsMode>("dns upper case", "FAKE-IP", unknownValue),
        reject<RuleAction>("rule keyword", "DOMAIN-SUFFIX", unknownValue),
        reject<RuleAction>("rule lower case", "domain_suffix", unknownValue),
        reject<GroupType>("group value name", "URLTest", unknownValue),
        reject<GroupType>("group parse-only text", "selector", unknownValue),
        reject<ExternalControllerStatus>("controller name", "close", unknownValue),
        reject<ExternalControllerStatus>("controller other port", "127.0.0.1:9091", unknownValue),
        reject<ExternalControllerStatus>("controller null", nullptr, typeError),
        reject<ResultType>("result code 1", 1, unknownValue),
        reject<ResultType>("result as text", "0", typeError),
        reject<ResultType>("result name", "success", typeError),
        reject<Mode>("mode index", 0, typeError),
        reject<Mode>("mode null", nullptr, typeError),
        reject<Mode>("mode capitalised", "Rule", unknownValue),
        reject<Mode>("mode empty", "", unknownValue),
        reject<ChipType>("keyword escape", "delete_", unknownValue),
        reject<LogLevel>("log object", Json::object(), typeError),
    };
    for (const RejectCase &c : cases) {
        SCOPED_TRACE(c.label);
        // The lenient route has to report both kinds of failure as an empty optional and must not
        // throw.
        EXPECT_TRUE(c.lenientFails(c.json));
        try {
            c.decode(c.json);
            // Reached only if decode() did not throw, so a value accepted by mistake counts as a
            // failure.
            ADD_FAILURE() << "decoded " << c.json.dump();
        } catch (const nlohmann::json::exception &e) {
            EXPECT_EQ(e.id, c.exceptionId) << e.what();
        }
    }
}

TEST(EnumJson, FailedDecodeLeavesTargetUntouched)
{
    // Starts from a value other than the one being decoded, so a target that was changed before
    // the throw would show up below.
    DnsMode mode = DnsMode::hosts;
    EXPECT_THROW(Json("bogus").get_to(mode), nlohmann::json::other_error);
    EXPECT_EQ(mode, DnsMode::hosts);
}

TEST(EnumJson, ListsAndObjectsUseTheJsonForm)
{
    const Json j
        = { { "mode", DnsMode::fakeIp }, { "groups", QList<GroupType> { GroupType::Relay, GroupType::Fallback } } };
    // mode stays ahead of groups, although sorting by name would swap them, so this comparison
    // needs Json to keep insertion order.
    EXPECT_EQ(j.dump(), R"({"mode":"fake-ip","groups":["relay","fallback"]})");
    EXPECT_EQ(j.at("groups").get<QList<GroupType>>(), (QList<GroupType> { GroupType::Relay, GroupType::Fallback }));
    // One unknown element, here the capitalised Relay, fails the whole list; it is not dropped.
    EXPECT_THROW((void)Json::parse(R"(["relay","Relay"])").get<QList<GroupType>>(), nlohmann::json::exception);
}
