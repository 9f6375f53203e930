/*
 * Checks how the proxies action reads groups from the core, changes a selection and updates a
 * provider. The fake core gives prepared answers, can hold a call at a gate until the test opens
 * it, and records what it is asked; the outcome is then read from the providers. Retries and
 * debouncing run on the harness clock, so a test has to advance it for them to go on.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "ActionHarness.h"
#include "RunTask.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    QStringList groupNames(const SharedList<Group> &groups)
    {
        QStringList names;
        for (const Group &group : groups.get())
            names << group.name;
        return names;
    }
}

TEST(ProxiesActionTest, RefreshRetriesUntilItHasWhatItWaitsFor)
{
    // reads is how often the core must be asked and can exceed the answers given: the first case
    // has one answer for three reads. result is true where ROUTES has arrived; a filled list
    // without it is published but gives false, and a failed read is not retried.
    struct Case
    {
        const char *name;
        bool confirm;
        QList<tl::expected<QList<Group>, QString>> answers;
        int reads;
        QStringList published;
        bool result;
    };
    const QList<Case> cases {
        { "confirm without routes asks three times", true, { QList<Group> { ActionHarness::group(u"A"_s) } }, 3,
            { u"A"_s }, false },
        { "confirm stops once routes loaded", true,
            { QList<Group> { ActionHarness::group(u"A"_s) }, QList<Group> { ActionHarness::group(u"ROUTES"_s) } }, 2,
            { u"ROUTES"_s }, true },
        { "update retries empty lists", false,
            { QList<Group> {}, QList<Group> {}, QList<Group> { ActionHarness::group(u"B"_s) } }, 3, { u"B"_s }, false },
        { "update takes the first filled list", false, { QList<Group> { ActionHarness::group(u"C"_s) } }, 1, { u"C"_s },
            false },
        { "a failure empties the groups", false, { tl::unexpected(u"boom"_s) }, 1, {}, false },
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        ActionHarness h;
        // Starting from a filled list shows that a failure really clears the groups; from an empty
        // one the last case would pass without any write.
        h.container->notifier(groupsProvider).setValue(SharedList<Group>({ ActionHarness::group(u"old"_s) }));
        h.core.groupAnswers = entry.answers;
        TaskProbe<std::optional<bool>> refresh(h.proxies.refreshGroups(entry.confirm));
        // Steps the clock 200ms at a time so that retries can run, up to 600ms in all; a refresh
        // still waiting after that fails the check below.
        for (int i = 0; i < 3 && !refresh.done(); ++i)
            h.clock.advance(200ms);
        ASSERT_TRUE(refresh.done());
        EXPECT_EQ(h.core.groupReads, entry.reads);
        EXPECT_EQ(groupNames(h.container->read(groupsProvider)), entry.published);
        EXPECT_EQ(refresh.result(), std::optional<bool>(entry.result));
    }
}

TEST(ProxiesActionTest, OnlyTheLatestRefreshPublishes)
{
    ActionHarness h;
    h.core.holdGroups = true;
    h.core.groupAnswers = { QList<Group> { ActionHarness::group(u"older"_s) } };
    TaskProbe<std::optional<bool>> older(h.proxies.refreshGroups());
    // The hold is lifted before the second refresh starts, so newer gets through while older still
    // waits at the gate. older then ends last, and its answer must not overwrite what newer
    // published.
    h.core.holdGroups = false;
    h.core.groupAnswers = { QList<Group> { ActionHarness::group(u"newer"_s) } };
    TaskProbe<std::optional<bool>> newer(h.proxies.refreshGroups());
    ASSERT_TRUE(newer.wait());
    h.core.groupsGate.complete();
    ASSERT_TRUE(older.wait());
    EXPECT_EQ(groupNames(h.container->read(groupsProvider)), QStringList { u"newer"_s });
    // The overtaken refresh still answers its own caller.
    EXPECT_TRUE(older.result().has_value());
}

TEST(ProxiesActionTest, ARefreshOfAnotherProfileGoesStale)
{
    ActionHarness h;
    h.core.holdGroups = true;
    h.core.groupAnswers = { QList<Group> { ActionHarness::group(u"stale"_s) } };
    TaskProbe<std::optional<bool>> refresh(h.proxies.refreshGroups());
    // The profile changes while the read is held at the gate. The result is then an empty
    // optional, which is not the same as false, and nothing is published.
    h.container->notifier(currentProfileIdProvider).setValue(ProfileId(42));
    h.core.groupsGate.complete();
    ASSERT_TRUE(refresh.wait());
    EXPECT_EQ(refresh.result(), std::nullopt);
    EXPECT_TRUE(h.container->read(groupsProvider).get().isEmpty());
}

TEST(ProxiesActionTest, QuickProxyChoicesSendOnlyTheLastOne)
{
    ActionHarness h;
    h.container->notifier(appSettingProvider).update([](AppSettingProps props) {
        props.closeConnections = false;
        return props;
    });
    for (int i = 1; i <= 5; ++i) {
        h.proxies.changeProxyDebounce(u"G"_s, u"p"_s + QString::number(i));
        h.clock.advance(100ms);
    }
    // Each choice replaces the one before it. At this point p5 is 100ms old and still pending;
    // another 600ms makes it 700ms, and it alone is sent.
    EXPECT_TRUE(h.core.proxyChanges.isEmpty());
    h.clock.advance(600ms);
    ASSERT_TRUE(TestWait::until([&] { return !h.core.proxyChanges.isEmpty(); }));
    EXPECT_EQ(h.core.proxyChanges, QStringList { u"G/p5"_s });
    EXPECT_EQ(h.core.connectionResets, 1);
    EXPECT_EQ(h.core.connectionCloses, 0);
    EXPECT_EQ(h.container->read(checkIpNumProvider), 1);
    // Followed by one debounced group update.
    EXPECT_TRUE(h.debouncer.isPending(FunctionTag::updateGroups));
}

TEST(ProxiesActionTest, ARefusedOrUnansweredChangeTouchesNothingElse)
{
    // The core can refuse with a text or give no answer, the empty optional. Both must end as an
    // error, with no connection closed and no new IP check.
    for (const std::optional<QString> &answer :
        { std::optional<QString>(u"no such proxy"_s), std::optional<QString>() }) {
        ActionHarness h;
        h.core.changeAnswer = answer;
        const auto changed = runTask(h.proxies.changeProxy(u"G"_s, u"x"_s));
        EXPECT_FALSE(changed.has_value());
        EXPECT_EQ(h.core.connectionCloses, 0);
        EXPECT_EQ(h.container->read(checkIpNumProvider), 0);
    }
}

TEST(ProxiesActionTest, AProviderUpdateMarksItselfAndReportsTheCoresRefusal)
{
    ActionHarness h;
    ExternalProvider provider;
    provider.name = u"extra"_s;
    h.container->notifier(providersProvider).setValue(SharedList<ExternalProvider>({ provider }));
    auto flag = h.container->listen(isUpdatingProvider(provider.updatingKey()), h.container.get(), [](bool) {});

    h.core.holdProviderUpdate = true;
    h.core.providerCount = 12;
    TaskProbe<tl::expected<QString, QString>> updating(h.proxies.updateProvider(provider));
    EXPECT_TRUE(h.container->read(isUpdatingProvider(provider.updatingKey())));
    h.core.providerGate.complete();
    ASSERT_TRUE(updating.wait());
    // An empty text means success, and the core's refusal comes back as a text in the value too;
    // the error side is for a failed read of the provider, as in the last part, where the flag has
    // to drop as well.
    EXPECT_EQ(updating.result(), (tl::expected<QString, QString>(QString())));
    EXPECT_FALSE(h.container->read(isUpdatingProvider(provider.updatingKey())));
    EXPECT_EQ(h.container->read(providersProvider).get().first().count, 12);

    h.core.holdProviderUpdate = false;
    h.core.providerUpdateAnswer = u"provider extra: download failed"_s;
    EXPECT_EQ(runTask(h.proxies.updateProvider(provider)),
        (tl::expected<QString, QString>(u"provider extra: download failed"_s)));

    h.core.providerUpdateAnswer.clear();
    h.core.providerReadError = u"reply does not decode"_s;
    const auto failed = runTask(h.proxies.updateProvider(provider));
    ASSERT_FALSE(failed.has_value());
    EXPECT_FALSE(h.container->read(isUpdatingProvider(provider.updatingKey())));
}
