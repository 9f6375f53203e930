/*
 * Checks how Permissions turns the shell's answers about Wi-Fi name access into stored state, and
 * when it goes on to ask the user. Scripted answers pass through WifiSsidManager to Permissions,
 * which writes its results into RecordingState, where the tests read them.
 */
#include <gtest/gtest.h>

#include "FakeClock.h"
#include "RunTask.h"
#include "ScriptedChannel.h"
#include "system/Permissions.h"
#include "wifi_ssid/WifiSsidManager.h"

using namespace Qt::StringLiterals;

// Keeps what Permissions writes in plain fields, which a test can also preset before a check.
class RecordingState final : public PermissionsState
{
public:
    WifiSsidPermission locationPermission() const override { return location; }
    void setLocationPermission(WifiSsidPermission permission) override
    {
        location = permission;
        ++locationWrites;
    }
    bool hasExcludedWifiNames() const override { return excluded; }
    void setCurrentWifiName(std::optional<QString> name) override { wifiName = std::move(name); }
    void setBatteryOptimizationDisabled(bool disabled) override { batteryDisabled = disabled; }
    void setBatteryOptimizationLoading(bool loading) override { batteryLoading = loading; }

    WifiSsidPermission location = WifiSsidPermission::granted;
    int locationWrites = 0;
    bool excluded = false;
    std::optional<QString> wifiName;
    // Optional, so that "never written" differs from "written as false".
    std::optional<bool> batteryDisabled;
    // Starts as true, so the false expected later proves that a write took place.
    bool batteryLoading = true;
};

class PermissionsTest : public ::testing::Test
{
protected:
    PermissionsTest()
        : shell(ShellChannelNames::wifiSsid)
        , wifi(shell.channel())
        , permissions(wifi, state, clock)
    {
    }

    // The order matters: members are built from top to bottom, and each one below is handed
    // objects declared above it.
    ScriptedChannel shell;
    WifiSsidManager wifi;
    RecordingState state;
    FakeClock clock;
    Permissions permissions;
};

TEST_F(PermissionsTest, DeniedWithoutExcludedNamesOnlyStoresTheStatus)
{
    // The shell answers with numbers: 0 is granted, 1 is denied and 2 is permanently denied.
    shell.answer(u"checkPermission"_s, Json(1));
    EXPECT_TRUE(runTask(permissions.checkLocationPermissions()).has_value());
    EXPECT_EQ(state.location, WifiSsidPermission::denied);
    EXPECT_EQ(shell.count(u"requestPermission"_s), 0);
}

TEST_F(PermissionsTest, APermanentRefusalIsNotWeakened)
{
    state.location = WifiSsidPermission::permanentlyDenied;
    shell.answer(u"checkPermission"_s, Json(1));
    runTask(permissions.checkLocationPermissions());
    // A plain 1 must not replace the stronger refusal already stored, whereas the 0 below does
    // replace it.
    EXPECT_EQ(state.location, WifiSsidPermission::permanentlyDenied);
    shell.answer(u"checkPermission"_s, Json(0));
    runTask(permissions.checkLocationPermissions());
    EXPECT_EQ(state.location, WifiSsidPermission::granted);
}

TEST_F(PermissionsTest, DeniedWithExcludedNamesAsksOnceAndReadsTheName)
{
    state.excluded = true;
    shell.answer(u"checkPermission"_s, Json(1));
    shell.answer(u"requestPermission"_s, Json(0));
    shell.answer(u"getSsid"_s, Json("Office"));
    EXPECT_TRUE(runTask(permissions.checkLocationPermissions()).has_value());
    EXPECT_EQ(state.location, WifiSsidPermission::granted);
    EXPECT_EQ(state.wifiName, u"Office"_s);
    EXPECT_EQ(shell.count(u"requestPermission"_s), 1);
    EXPECT_FALSE(permissions.requestingLocation());

    // A failing request clears the flag and reports the error.
    shell.answer(u"requestPermission"_s, tl::unexpected(ChannelError::platform(u"E"_s, u"denied by policy"_s)));
    // checkPermission still answers 1, so this run asks again and meets the failing request.
    const auto failed = runTask(permissions.checkLocationPermissions());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, u"denied by policy"_s);
    EXPECT_FALSE(permissions.requestingLocation());
}

TEST_F(PermissionsTest, CheckStartsBothAndBatteryIsFalseOnTheDesktop)
{
    shell.answer(u"checkPermission"_s, Json(2));
    permissions.check();
    // check() hands back no task to wait on, so the event loop runs until the battery value has
    // been written.
    EXPECT_TRUE(TestWait::until([&] { return state.batteryDisabled.has_value(); }));
    EXPECT_EQ(state.batteryDisabled, false);
    EXPECT_FALSE(state.batteryLoading);
    EXPECT_EQ(state.location, WifiSsidPermission::permanentlyDenied);
}
