#include <gtest/gtest.h>

#include "FakeClock.h"
#include "providers/SettingsState.h"
#include "providers/StateServices.h"

namespace
{
    Config settingsTestStored()
    {
        Config config;
        config.currentProfileId = ProfileId(7);
        config.overrideDns = true;
        config.hotKeyActions = SharedList<HotKeyAction>({ HotKeyAction { HotAction::mode, 4, {} } });
        config.networkProps.systemProxy = true;
        config.windowProps.width = 900;
        config.patchClashConfig.mixedPort = 7899;
        config.excludeSSIDs = SharedTextList({ QStringLiteral("Home") });
        return config;
    }

    class SettingsStateTest : public ::testing::Test
    {
    protected:
        SettingsStateTest() { services.clock = &clock; }

        FakeClock clock;
        StateServices services;
        Config stored = settingsTestStored();
        StateContainer state { services, buildConfigOverrides(stored) };
        std::vector<Config> saved;
        ConfigPersistence persistence { state, clock, [this](const Config &config) { saved.push_back(config); } };
    };

    TEST_F(SettingsStateTest, SeededContainersAssembleTheStoredRecord)
    {
        EXPECT_EQ(buildConfigOverrides(stored).size(), 12u);
        EXPECT_EQ(state.read(currentProfileIdProvider), ProfileId(7));
        EXPECT_TRUE(state.read(networkSettingProvider).systemProxy);
        EXPECT_EQ(state.read(windowSettingProvider).width, 900);
        EXPECT_EQ(state.read(configProvider), stored);
        // The seeded list is the stored record's own, shared, not copied.
        EXPECT_TRUE(state.read(excludeSSIDsProvider).isSameAs(stored.excludeSSIDs));

        StateContainer unseeded(services);
        EXPECT_EQ(unseeded.read(configProvider), Config {});
    }

    TEST_F(SettingsStateTest, BurstOfChangesMakesOneSaveWithAllOfThem)
    {
        state.notifier(overrideDnsProvider).setValue(false);
        clock.advance(std::chrono::milliseconds(300));
        state.notifier(networkSettingProvider).update([](NetworkProps props) {
            props.systemProxy = false;
            return props;
        });
        clock.advance(std::chrono::milliseconds(599));
        EXPECT_TRUE(saved.empty());
        clock.advance(std::chrono::milliseconds(1));
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_FALSE(saved[0].overrideDns);
        EXPECT_FALSE(saved[0].networkProps.systemProxy);
    }

    TEST_F(SettingsStateTest, EqualValuesSaveNothing)
    {
        int networkCalls = 0;
        int hotKeyCalls = 0;
        auto networkSub = state.listen(networkSettingProvider, nullptr, [&](const NetworkProps &) { ++networkCalls; });
        auto hotKeySub
            = state.listen(hotKeyActionsProvider, nullptr, [&](const SharedList<HotKeyAction> &) { ++hotKeyCalls; });

        state.notifier(networkSettingProvider).setValue(NetworkProps(state.read(networkSettingProvider)));
        EXPECT_EQ(networkCalls, 0);
        // A new but equal list reaches its watchers; the assembled record stays equal.
        state.notifier(hotKeyActionsProvider).setValue(SharedList<HotKeyAction>(stored.hotKeyActions.get()));
        EXPECT_EQ(hotKeyCalls, 1);
        clock.advance(std::chrono::seconds(2));
        EXPECT_TRUE(saved.empty());

        state.notifier(excludeSSIDsProvider).setValue(SharedTextList({ QStringLiteral("Office") }));
        clock.advance(std::chrono::seconds(1));
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0].excludeSSIDs->value(0), QStringLiteral("Office"));
    }
}
