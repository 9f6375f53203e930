/*
 * Checks how WifiSsidManager turns raw channel answers into typed results, with a scripted channel
 * as the other end. Each call is run to its end with runTask and yields either a value or an
 * error. Order matters: the first call is made before an answer is scripted, which gives the
 * not-implemented case.
 */
#include <gtest/gtest.h>

#include "RunTask.h"
#include "ScriptedChannel.h"
#include "wifi_ssid/WifiSsidManager.h"

using namespace Qt::StringLiterals;

TEST(WifiSsidManager, AnswersAndErrors)
{
    ScriptedChannel shell(ShellChannelNames::wifiSsid);
    WifiSsidManager wifi(shell.channel());

    // A shell without the channel: "not implemented" reaches the caller.
    const auto missing = runTask(wifi.getSsid());
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().isNotImplemented());

    shell.answer(u"getSsid"_s, Json());
    // A null answer is a success that carries no name, unlike the error above.
    EXPECT_EQ(runTask(wifi.getSsid()).value(), std::nullopt);
    shell.answer(u"getSsid"_s, Json("Home 5G"));
    EXPECT_EQ(runTask(wifi.getSsid()).value(), u"Home 5G"_s);

    // An unset second member means that the call must fail: 3 and -1 lie outside 0 to 2, and "0"
    // is text.
    const QList<std::pair<Json, std::optional<WifiSsidPermission>>> permissions {
        { Json(0), WifiSsidPermission::granted }, { Json(1), WifiSsidPermission::denied },
        { Json(2), WifiSsidPermission::permanentlyDenied }, { Json(), WifiSsidPermission::denied },
        { Json(3), std::nullopt }, { Json(-1), std::nullopt }, { Json("0"), std::nullopt }
    };
    for (const auto &[answer, expected] : permissions) {
        SCOPED_TRACE(answer.dump());
        shell.answer(u"checkPermission"_s, answer);
        shell.answer(u"requestPermission"_s, answer);
        for (const auto &result : { runTask(wifi.checkPermission()), runTask(wifi.requestPermission()) }) {
            if (expected) {
                EXPECT_EQ(result.value(), *expected);
            } else {
                ASSERT_FALSE(result.has_value());
                EXPECT_FALSE(result.error().isNotImplemented());
            }
        }
    }
    EXPECT_EQ(enumText(WifiSsidPermission::permanentlyDenied), u"WifiSsidPermission.permanentlyDenied"_s);
}
