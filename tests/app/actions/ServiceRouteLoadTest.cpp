/*
 * Checks which profile ServiceRouteLoad acts for, when it marks a route load as failed and how it
 * reloads stored routes. The services are a fake that answers from fields and records calls, while
 * the state container, the core and the clock come from the harness. A key pairs the signed-in
 * epoch with the current profile id, and a report for a key that is no longer current is dropped.
 * Restart tasks handed to the fake are kept, and a test starts them itself and drives their delays
 * through the clock.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>

#include "ActionHarness.h"
#include "RunTask.h"
#include "actions/ServiceRouteLoad.h"
#include "providers/RuntimeState.h"
#include "providers/StoredLists.h"

using namespace Qt::StringLiterals;

namespace
{
    class FakeRouteLoadServices final : public RouteLoadServices
    {
    public:
        std::optional<qint64> signedInEpoch() const override { return epoch; }
        bool isServiceProfileUrl(const QString &url) const override { return url.startsWith(u"https://panel."_s); }
        bool admissionOpen() const override { return admission; }
        QCoro::Task<bool> profileOwnedByCurrentToken() const override { co_return owned; }
        QCoro::Task<bool> storedSubscriptionHasRoutes(ProfileId) const override { co_return storedRoutes; }
        // Any group at all counts as loaded routes here, so tests switch between the two states by
        // setting or clearing groupsProvider.
        bool hasLoadedRoutes(const QList<Group> &groups) const override { return !groups.isEmpty(); }
        void routeLoadWarning(const QString &step, const QString &error) override
        {
            warnings << step + u": "_s + error;
        }
        bool wasLoaded(const RouteLoadKey &key) const override { return loadedKeys.contains(key); }
        void loaded(const RouteLoadKey &key) override { loadedKeys << key; }
        void failed(
            const RouteLoadKey &key, std::function<bool()>, std::function<bool()>, RouteLoadRestart restart) override
        {
            failedKeys << key;
            // Only stored, not called: the failure report is over before any restart begins, and
            // the test decides when to run it.
            lastRestart = std::move(restart);
        }
        QCoro::Task<> reload(const RouteLoadKey &, std::function<bool()>, RouteLoadRestart restart) override
        {
            // Returns without running the restart, so a core restart seen in a test comes from the
            // test calling reloadRestart itself.
            ++reloads;
            reloadRestart = std::move(restart);
            co_return;
        }

        std::optional<qint64> epoch = 3;
        bool admission = true;
        bool owned = true;
        bool storedRoutes = true;
        QStringList warnings;
        QList<RouteLoadKey> loadedKeys;
        QList<RouteLoadKey> failedKeys;
        RouteLoadRestart lastRestart;
        RouteLoadRestart reloadRestart;
        int reloads = 0;
    };

    struct RouteLoadFixture
    {
        RouteLoadFixture()
            : database(dir.filePath(u"database.sqlite"_s))
            , h(&database)
            , guard(h.global, h.coreAction, services)
        {
        }

        // Each call replaces the whole list under the same id 9, so switching the URL leaves the
        // id part of the key unchanged.
        void useProfile(const QString &url)
        {
            Profile profile;
            profile.id = ProfileId(9);
            profile.url = url;
            h.container->notifier(profilesProvider).setAndReorder({ profile });
            h.container->notifier(currentProfileIdProvider).setValue(ProfileId(9));
        }

        QTemporaryDir dir;
        Database database;
        ActionHarness h;
        FakeRouteLoadServices services;
        ServiceRouteLoad guard;
    };
}

TEST(ServiceRouteLoadTest, OnlyTheServiceProfileOfASignedInSessionHasAKey)
{
    RouteLoadFixture f;
    f.useProfile(u"https://example.org/sub"_s);
    EXPECT_EQ(f.guard.currentKey(), std::nullopt);
    f.useProfile(u"https://panel.melvora.test/sub"_s);
    EXPECT_EQ(f.guard.currentKey(), std::optional<RouteLoadKey>(RouteLoadKey { 3, ProfileId(9) }));
    const RouteLoadKey key { 3, 9 };
    EXPECT_TRUE(f.guard.isCurrent(key));
    // The key itself stays the same; closed admission alone makes it no longer current, and once
    // admission is open again a signed-out session does so too.
    f.services.admission = false;
    EXPECT_FALSE(f.guard.isCurrent(key));
    f.services.admission = true;
    f.services.epoch = std::nullopt; // signed out
    EXPECT_FALSE(f.guard.isCurrent(key));
}

TEST(ServiceRouteLoadTest, AFailureIsMarkedOnlyWhenAReloadCouldHelp)
{
    RouteLoadFixture f;
    f.useProfile(u"https://panel.melvora.test/sub"_s);
    const RouteLoadKey key { 3, 9 };

    // Routes in use still work: only the warning.
    f.services.loadedKeys << key;
    // A key loaded earlier and groups on show are set up together, which is what counts as routes
    // in use.
    f.h.container->notifier(groupsProvider).setValue(SharedList<Group>({ ActionHarness::group(u"G"_s) }));
    (void)runTask(f.guard.reportFailure(key, u"apply config"_s, u"bad"_s));
    EXPECT_EQ(f.services.warnings, QStringList { u"apply config: bad"_s });
    EXPECT_TRUE(f.services.failedKeys.isEmpty());

    // No routes on show, none stored: still only logged.
    f.h.container->notifier(groupsProvider).setValue({});
    f.services.storedRoutes = false;
    (void)runTask(f.guard.reportFailure(key, u"apply config"_s, u"bad"_s));
    EXPECT_TRUE(f.services.failedKeys.isEmpty());

    // Nothing on show but routes in store is the one combination of the three tried here that a
    // reload can mend, so now the key is marked.
    f.services.storedRoutes = true;
    (void)runTask(f.guard.reportFailure(key, u"apply config"_s, u"bad"_s));
    EXPECT_EQ(f.services.failedKeys, QList<RouteLoadKey> { key });

    // A stale key reports nothing at all.
    f.services.warnings.clear();
    (void)runTask(f.guard.reportFailure(RouteLoadKey { 2, ProfileId(9) }, u"apply config"_s, u"bad"_s));
    // Epoch 2 differs from the signed-in epoch 3, so the late report of an earlier session does
    // not even get the warning.
    EXPECT_TRUE(f.services.warnings.isEmpty());
}

TEST(ServiceRouteLoadTest, ReloadingStoredRoutes)
{
    RouteLoadFixture f;
    int applies = 0;
    auto apply = [&applies]() -> QCoro::Task<bool> {
        ++applies;
        co_return true;
    };
    f.useProfile(u"https://example.org/sub"_s);
    // Here nullopt means that there is no key to act for, which is distinct from a reload that ran
    // and returned false.
    EXPECT_EQ(runTask(f.guard.reloadStoredRoutes(false, true, apply)), std::nullopt);

    f.useProfile(u"https://panel.melvora.test/sub"_s);
    f.services.loadedKeys << RouteLoadKey { 3, ProfileId(9) };
    f.h.container->notifier(groupsProvider).setValue(SharedList<Group>({ ActionHarness::group(u"G"_s) }));
    // With the first flag set and routes already loaded, true comes back without any work. With it
    // cleared the work is done, and the second flag picks between calling apply directly and going
    // through the service's reload().
    EXPECT_EQ(runTask(f.guard.reloadStoredRoutes(true, true, apply)), std::optional<bool>(true));
    EXPECT_EQ(applies, 0);
    EXPECT_EQ(f.services.reloads, 0);

    EXPECT_EQ(runTask(f.guard.reloadStoredRoutes(false, false, apply)), std::optional<bool>(true));
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(runTask(f.guard.reloadStoredRoutes(false, true, apply)), std::optional<bool>(true));
    EXPECT_EQ(f.services.reloads, 1);
}

TEST(ServiceRouteLoadTest, TheRestartHandedOnTellsWhenTheCoreStayedDown)
{
    RouteLoadFixture f;
    f.useProfile(u"https://panel.melvora.test/sub"_s);
    const RouteLoadKey key { 3, 9 };
    f.h.container->notifier(runTimeProvider).setValue(qint64(5));
    (void)runTask(f.guard.reportFailure(key, u"confirm groups"_s, u"core did not confirm usable routes"_s));
    ASSERT_TRUE(f.services.lastRestart);

    f.h.core.startMessage = u"socket refused"_s;
    TaskProbe<std::optional<QString>> restarting(f.services.lastRestart());
    // The restart waits on the fake clock, so each turn moves it by 300 ms, at most 3 s in all.
    // The bound keeps a restart that never ends from hanging the test.
    for (int i = 0; i < 10 && !restarting.done(); ++i)
        f.h.clock.advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(restarting.done());
    // A failed start comes back as the core's own message, while a restart that worked gives
    // nullopt, as in the next test.
    EXPECT_EQ(restarting.result(), std::optional<QString>(u"socket refused"_s));
    EXPECT_EQ(f.h.core.preloads, 1);
}

TEST(ServiceRouteLoadTest, ReloadRestartsTheCoreAlsoWhenTheConnectionHasEnded)
{
    // A start that found no routes ends the connection; the user's Reload
    // still restarts the core, unlike the automatic restart.
    RouteLoadFixture f;
    f.useProfile(u"https://panel.melvora.test/sub"_s);
    // The precondition of this test: no run time means no session, whereas the test above sets one
    // before its restart.
    ASSERT_FALSE(f.h.container->read(runTimeProvider).has_value());
    (void)runTask(f.guard.reloadStoredRoutes(false, true, {}));
    ASSERT_TRUE(f.services.reloadRestart);
    TaskProbe<std::optional<QString>> restarting(f.services.reloadRestart());
    for (int i = 0; i < 10 && !restarting.done(); ++i)
        f.h.clock.advance(std::chrono::milliseconds(300));
    ASSERT_TRUE(restarting.done());
    EXPECT_EQ(restarting.result(), std::nullopt);
    EXPECT_EQ(f.h.core.preloads, 1);
}
