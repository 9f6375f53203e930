#include <gtest/gtest.h>

#include "DatabaseFixture.h"
#include "FreshIds.h"
#include "Wait.h"
#include "providers/OverrideEditorState.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"

namespace
{
    class OverrideEditorStateTest : public DatabaseFixture
    {
    protected:
        void SetUp() override
        {
            DatabaseFixture::SetUp();
            services.database = &db();
            state = std::make_unique<StateContainer>(services);
        }

        void TearDown() override
        {
            state.reset();
            DatabaseFixture::TearDown();
        }

        StateServices services;
        std::unique_ptr<StateContainer> state;
    };

    TEST_F(OverrideEditorStateTest, ReferencesWithoutAParsedConfiguration)
    {
        EXPECT_EQ(state->read(overwriteTypeProvider(std::nullopt)), OverwriteType::standard);
        EXPECT_EQ(state->read(overwriteTypeProvider(ProfileId(42))), OverwriteType::standard);

        Profile profile = Profile::normal(ProfileId(freshId()), QStringLiteral("P"));
        profile.id = ProfileId(5);
        state->notifier(profilesProvider).setAndReorder({ profile });
        auto groupsSub = state->listen(
            proxyGroupsProvider(ProfileId(5)), nullptr, [](const AsyncValue<SharedList<ProxyGroup>> &) {});
        ASSERT_TRUE(TestWait::until([&] { return state->read(proxyGroupsProvider(ProfileId(5))).hasData(); }));
        ProxyGroup custom;
        custom.id = GroupId(1);
        custom.name = QStringLiteral("Mine");
        state->notifier(proxyGroupsProvider(ProfileId(5))).put(custom);

        // No core to parse the profile: the configuration fails, and only the
        // built-in targets and the custom groups are valid.
        auto dataSub
            = state->listen(customOverwriteDateProvider(ProfileId(5)), nullptr, [](const CustomOverwriteDate &) {});
        EXPECT_TRUE(TestWait::until([&] { return state->read(clashConfigProvider(ProfileId(5))).hasError(); }));
        const struct
        {
            std::optional<QString> target;
            bool valid;
        } targets[] = {
            { QStringLiteral("DIRECT"), true },
            { QStringLiteral("REJECT"), true },
            { QStringLiteral("Mine"), true },
            { QStringLiteral("Profile's own group"), false },
            { std::nullopt, false },
        };
        for (const auto &entry : targets)
            EXPECT_EQ(state->read(customOverwriteTargetIsValidProvider({ ProfileId(5), entry.target })), entry.valid)
                << entry.target.value_or(QStringLiteral("(none)")).toStdString();

        EXPECT_TRUE(state->read(customOverwriteUseIsValidProvider({ ProfileId(5), {} })));
        EXPECT_FALSE(state->read(customOverwriteUseIsValidProvider({ ProfileId(5), { QStringLiteral("provider") } })));
        EXPECT_FALSE(state->read(customOverwriteProxyProviderIsValidProvider({ ProfileId(5), std::nullopt })));
        EXPECT_TRUE(state->read(customOverwriteProxiesIsValidProvider({ ProfileId(5), { QStringLiteral("DIRECT") } })));
        ProxyGroup empty;
        empty.name = QStringLiteral("Empty");
        EXPECT_TRUE(state->read(customOverwriteGroupIsValidProvider({ ProfileId(5), empty })));
    }

    TEST(OverrideEditorTypeMapTest, GroupNamedLikeAProxyWins)
    {
        ClashConfig config;
        Proxy proxy;
        proxy.name = QStringLiteral("Same");
        proxy.type = QStringLiteral("ss");
        config.proxies = { proxy };
        ProxyGroup group;
        group.name = QStringLiteral("Same");
        group.type = GroupType::URLTest;
        config.proxyGroups = { group };
        EXPECT_EQ(withProxyTypeMap(config).proxyTypeMap.value(QStringLiteral("Same")), QStringLiteral("url-test"));
    }

    TEST(OverrideEditorBufferTest, BuffersExistOnlyInsideAnEditingSheet)
    {
        StateServices services;
        StateContainer outside(services);
        try {
            (void)outside.read(proxyGroupProvider);
            ADD_FAILURE() << "no buffer outside a sheet";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "Initialization proxyGroupProvider error");
        }
        EXPECT_THROW((void)outside.read(ruleProvider), std::runtime_error);

        ProxyGroup edited;
        edited.name = QStringLiteral("Edited");
        StateContainer sheet(services, { proxyGroupProvider.overrideWithValue(edited) });
        auto sub = sheet.listen(proxyGroupProvider, nullptr, [](const ProxyGroup &) {});
        sheet.notifier(proxyGroupProvider).update([](ProxyGroup group) {
            group.hidden = true;
            return group;
        });
        EXPECT_EQ(sheet.read(proxyGroupProvider).hidden, true);
        EXPECT_EQ(sheet.read(proxyGroupProvider).name, QStringLiteral("Edited"));
    }
}
