/*
 * Runs override scripts on a configuration and compares what comes back, then checks the text form
 * of log entries. A script's main function receives the parsed configuration, and its result is
 * turned back into JSON or into an error text. The script tests go through one helper that waits
 * for the run, so they differ only in script, input and time limit.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "AwaitTaskCommon.h"
#include "common/LogText.h"
#include "common/OverrideScript.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    tl::expected<Json, QString> runScript(
        const QString &script, const char *config, std::chrono::milliseconds limit = 10s)
    {
        // The wait of 30 s is longer than the script's default limit of 10 s, so an overlong
        // script ends with its own error before the wait gives up.
        auto result = awaitTask(OverrideScript::handleEvaluate(script, Json::parse(config), limit), 30s);
        EXPECT_TRUE(result.has_value()) << "the script run did not end";
        // A run that never ended becomes an ordinary error, so callers have one kind of failure to
        // check.
        return result ? *result : tl::unexpected(u"no result"_s);
    }
}

TEST(OverrideScript, IdentityMainKeepsTheConfigurationAndAddsProviders)
{
    // The input has no "proxy-providers"; an empty map is expected in the output although the
    // script adds none.
    const auto result = runScript(u"function main(config) { return config; }"_s,
        R"({"mixed-port": 7890, "proxies": [{"name": "a", "id": 1152921504606846977}], "rules": ["MATCH,DIRECT"]})");
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_EQ(*result, Json::parse(R"({"mixed-port": 7890, "proxies": [{"name": "a", "id": 1152921504606846977}],
        "rules": ["MATCH,DIRECT"], "proxy-providers": {}})"));
    // The id passed through a double in the script and came back exact.
    EXPECT_EQ((*result)["proxies"][0]["id"].get<std::uint64_t>(), 1152921504606846977u);
}

TEST(OverrideScript, ChangesComeBack)
{
    // "proxy-providers" is null in the input, yet the script can set a property on it, so it must
    // reach the script as a map.
    const auto result
        = runScript(u"function main(c) {\n  c.rules.unshift('DOMAIN,x.com,REJECT');\n"
                    u"  c['proxy-providers'].p = {type: 'file'};\n  c.mode = \"global\";\n  return c;\n}"_s,
            R"({"rules": ["MATCH,DIRECT"], "proxy-providers": null, "mode": "rule"})");
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_EQ(*result, Json::parse(R"({"rules": ["DOMAIN,x.com,REJECT", "MATCH,DIRECT"],
        "proxy-providers": {"p": {"type": "file"}}, "mode": "global"})"));
}

TEST(OverrideScript, AResultThatIsNoMapGivesBackTheInput)
{
    // A number cannot stand for a configuration. This is not an error: the input comes back, with
    // the providers map added.
    const auto result = runScript(u"function main(c) { return 3; }"_s, R"({"a": 1})");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, Json::parse(R"({"a": 1, "proxy-providers": {}})"));
}

TEST(OverrideScript, FailuresCarryTheEnginesText)
{
    struct ScriptFailure
    {
        QString script;
        QString expected;
    };
    // Three ways to fail: main is missing, main throws, and the text does not parse. For the last
    // one only the kind of error is compared, not the engine's full wording.
    const ScriptFailure cases[] = {
        { u"function other(c) { return c; }"_s, u"ReferenceError: main is not defined"_s },
        { u"function main(c) { throw new Error('bad profile'); }"_s, u"Error: bad profile"_s },
        { u"function main(c) { return c;"_s, u"SyntaxError"_s },
    };
    for (const ScriptFailure &c : cases) {
        SCOPED_TRACE(c.script.toStdString());
        const auto result = runScript(c.script, R"({"a": 1})");
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().contains(c.expected)) << result.error().toStdString();
    }
}

TEST(OverrideScript, AnEndlessScriptIsStopped)
{
    // The loop never returns, so only the 200 ms limit can end the run, and it must do so with an
    // error.
    const auto result = runScript(u"function main(c) { for (;;) {} }"_s, R"({"a": 1})", 200ms);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().contains(u"did not finish"_s)) << result.error().toStdString();
}

TEST(LogText, OneLinePerLog)
{
    EXPECT_EQ(LogText::encodeLogs({}), QString());
    const Log first { LogLevel::warning, u"a\nb"_s, u"2024-01-31 08:05:09"_s };
    const Log second { LogLevel::info, u"x"_s, u"2024-01-31 08:05:10"_s };
    // The line break inside the payload is kept as it is, so one entry can cover two lines of
    // text.
    EXPECT_EQ(LogText::encodeLogs({ first }),
        u"Log(logLevel: LogLevel.warning, payload: a\nb, dateTime: 2024-01-31 08:05:09)"_s);
    const auto both = awaitTask(LogText::encodeLogsTask({ first, second }));
    ASSERT_TRUE(both.has_value());
    // Entries are joined by a line break, with none after the last.
    EXPECT_EQ(*both,
        u"Log(logLevel: LogLevel.warning, payload: a\nb, dateTime: 2024-01-31 08:05:09)\n"
        u"Log(logLevel: LogLevel.info, payload: x, dateTime: 2024-01-31 08:05:10)"_s);
}
