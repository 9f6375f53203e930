/*
 * Runs user scripts through OverrideScript and checks the configuration that comes back, the error
 * texts and the limits on time and memory. A script's `main` gets the configuration and returns a
 * map, which is then converted back to JSON; both limits cover that conversion as well as `main`
 * itself. The last test covers the text form of log entries.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <QThreadPool>

#include "RunTask.h"
#include "Wait.h"
#include "models/LogText.h"
#include "profile/OverrideScript.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Waits up to 120 seconds for the task, apart from the script's own limit in `limits`. A run
    // that does not end is recorded as a failure and returned as an error.
    tl::expected<Json, QString> runScript(const QString &script, const char *config, OverrideScript::Limits limits = {})
    {
        auto result = awaitTask(OverrideScript::handleEvaluate(script, Json::parse(config), limits), 120s);
        EXPECT_TRUE(result.has_value()) << "the script run did not end";
        return result ? *result : tl::unexpected(u"no result"_s);
    }
}

TEST(OverrideScript, IdentityMainKeepsTheConfigurationAndAddsProviders)
{
    // The id is 2^60 + 1. Doubles of that size lie 256 apart, so a plain trip through one would
    // give 1152921504606846976.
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
    // The null under `proxy-providers` becomes an empty map before `main` runs; otherwise setting
    // `p` on it would throw. The note holds U+2028, a line separator that must survive the trip in
    // both directions.
    const auto result
        = runScript(u"function main(c) {\n  c.rules.unshift('DOMAIN,x.com,REJECT');\n"
                    u"  c['proxy-providers'].p = {type: 'file'};\n  c.mode = \"global\";\n  return c;\n}"_s,
            R"({"rules": ["MATCH,DIRECT"], "proxy-providers": null, "mode": "rule", "note": "行\u2028分"})");
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_EQ(*result, Json::parse(R"({"rules": ["DOMAIN,x.com,REJECT", "MATCH,DIRECT"],
        "proxy-providers": {"p": {"type": "file"}}, "mode": "global", "note": "行\u2028分"})"));
}

TEST(OverrideScript, AResultThatIsNoMapGivesBackTheInput)
{
    // A number is no map, so the input comes back, with the providers key added, and not an error.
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
    const auto result = runScript(u"function main(c) { for (;;) {} }"_s, R"({"a": 1})", { .time = 200ms });
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().contains(u"did not finish"_s)) << result.error().toStdString();
}

TEST(OverrideScript, TheTimeLimitCoversTurningTheResultIntoAMap)
{
    struct LoopingResult
    {
        const char *name;
        QString script;
    };
    // In these cases `main` returns at once and the endless loop starts only when the result is
    // read: through a getter, toJSON or the key list of a proxy.
    const LoopingResult cases[] = {
        { "getter", u"function main(c) { return { get a() { for (;;) {} } }; }"_s },
        { "nested getter", u"function main(c) { c.dns = { get enable() { for (;;) {} } }; return c; }"_s },
        { "toJSON", u"function main(c) { c.toJSON = function () { for (;;) {} }; return c; }"_s },
        { "toJSON through a replaced JSON.stringify",
            u"function main(c) { JSON.stringify = function () { for (;;) {} };\n"
            u"  c.toJSON = function () { return JSON.stringify(this); }; return c; }"_s },
        { "proxy listing its keys", u"function main(c) { return new Proxy(c, { ownKeys() { for (;;) {} } }); }"_s },
    };
    for (const LoopingResult &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runScript(c.script, R"({"a": 1})", { .time = 300ms });
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().contains(u"did not finish within 300 ms"_s)) << result.error().toStdString();
        // The worker is free again.
        EXPECT_TRUE(TestWait::until([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    }
}

TEST(OverrideScript, AReplacedStringifyDoesNotTakeOverTheConversion)
{
    // The conversion does not call the script's JSON.stringify; if it did, this run would loop
    // until the 300 ms are over.
    const auto result = runScript(
        u"function main(c) { JSON.stringify = function () { for (;;) {} }; c.mode = 'global'; return c; }"_s,
        R"({"mode": "rule"})", { .time = 300ms });
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_EQ(*result, Json::parse(R"({"mode": "global", "proxy-providers": {}})"));
}

TEST(OverrideScript, AScriptThatGrowsTheMemoryPastItsBoundIsStopped)
{
    struct GrowingScript
    {
        const char *name;
        QString script;
    };
    // Doubling passes the bound quickly: after 26 rounds the text has 67108864 characters, against
    // 50331648 bytes allowed. The last case grows only after `main` has returned.
    const GrowingScript cases[] = {
        { "doubling text", u"function main(c) { var s = 'x'; for (;;) { s = s + s; s.indexOf('y'); } }"_s },
        { "growing list", u"function main(c) { var a = []; for (var i = 0;; ++i) a.push({ i: i, s: 'n' + i }); }"_s },
        { "conversion that grows the result",
            u"function main(c) { c.toJSON = function () { var a = []; for (;;) a.push('n' + a.length); }; return c; }"_s },
    };
    // A small bound, and a time limit the run never reaches first.
    const OverrideScript::Limits limits { .time = 10min, .memory = 48LL * 1024 * 1024 };
    for (const GrowingScript &c : cases) {
        SCOPED_TRACE(c.name);
        // With ten minutes for the script, the wait in runScript would end first if the memory
        // bound did not hold.
        const auto result = runScript(c.script, R"({"a": 1})", limits);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), u"The script was stopped: it used more than 48 MB of memory"_s);
    }
}

TEST(LogText, OneLinePerLog)
{
    EXPECT_EQ(LogText::encodeLogs({}), QString());
    // The line break in the payload is written as it is, so this entry takes two lines of text.
    const Log first { LogLevel::warning, u"a\nb"_s, u"2024-01-31 08:05:09"_s };
    const Log second { LogLevel::info, u"x"_s, u"2024-01-31 08:05:10"_s };
    EXPECT_EQ(LogText::encodeLogs({ first }),
        u"Log(logLevel: LogLevel.warning, payload: a\nb, dateTime: 2024-01-31 08:05:09)"_s);
    const auto both = awaitTask(LogText::encodeLogsTask({ first, second }));
    ASSERT_TRUE(both.has_value());
    // Entries are joined by a line break, with none after the last.
    EXPECT_EQ(*both,
        u"Log(logLevel: LogLevel.warning, payload: a\nb, dateTime: 2024-01-31 08:05:09)\n"
        u"Log(logLevel: LogLevel.info, payload: x, dateTime: 2024-01-31 08:05:10)"_s);
}
