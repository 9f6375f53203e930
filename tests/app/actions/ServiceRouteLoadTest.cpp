#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ActionHarness.h"
#include "RunTask.h"
#include "actions/ServiceRouteLoad.h"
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
        bool hasLoadedRoutes(const QList<Group> &groups) const override { return !groups.isEmpty(); }
        void routeLoadWarning(const QString &step, const QString &error) override
        {
            warnings << step + u": "_s + error;
        }
        bool wasLoaded(const RouteLoadKey &key) const override { return loadedKeys.contains(key); }
        void loaded(const RouteLoadKey &key) override { loadedKeys << key; }
        void failed(const RouteLoadKey &key, std::function<bool()>, std::function<bool()>,
            std::function<QCoro::Task<>()>) override
        {
            failedKeys << key;
        }
        QCoro::Task<> reload(const RouteLoadKey &, std::function<bool()>, std::function<QCoro::Task<>()>) override
        {
            ++reloads;
            co_return;
        }

        std::optional<qint64> epoch = 3;
        bool admission = true;
        bool owned = true;
        bool storedRoutes = true;
        QStringList warnings;
        QList<RouteLoadKey> loadedKeys;
        QList<RouteLoadKey> failedKeys;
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
    f.h.container->notifier(groupsProvider).setValue(SharedList<Group>({ ActionHarness::group(u"G"_s) }));
    (void)runTask(f.guard.reportFailure(key, u"apply config"_s, u"bad"_s));
    EXPECT_EQ(f.services.warnings, QStringList { u"apply config: bad"_s });
    EXPECT_TRUE(f.services.failedKeys.isEmpty());

    // No routes on show, none stored: still only logged.
    f.h.container->notifier(groupsProvider).setValue({});
    f.services.storedRoutes = false;
    (void)runTask(f.guard.reportFailure(key, u"apply config"_s, u"bad"_s));
    EXPECT_TRUE(f.services.failedKeys.isEmpty());

    f.services.storedRoutes = true;
    (void)runTask(f.guard.reportFailure(key, u"apply config"_s, u"bad"_s));
    EXPECT_EQ(f.services.failedKeys, QList<RouteLoadKey> { key });

    // A stale key reports nothing at all.
    f.services.warnings.clear();
    (void)runTask(f.guard.reportFailure(RouteLoadKey { 2, ProfileId(9) }, u"apply config"_s, u"bad"_s));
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
    EXPECT_EQ(runTask(f.guard.reloadStoredRoutes(false, true, apply)), std::nullopt);

    f.useProfile(u"https://panel.melvora.test/sub"_s);
    f.services.loadedKeys << RouteLoadKey { 3, ProfileId(9) };
    f.h.container->notifier(groupsProvider).setValue(SharedList<Group>({ ActionHarness::group(u"G"_s) }));
    EXPECT_EQ(runTask(f.guard.reloadStoredRoutes(true, true, apply)), std::optional<bool>(true));
    EXPECT_EQ(applies, 0);
    EXPECT_EQ(f.services.reloads, 0);

    EXPECT_EQ(runTask(f.guard.reloadStoredRoutes(false, false, apply)), std::optional<bool>(true));
    EXPECT_EQ(applies, 1);
    EXPECT_EQ(runTask(f.guard.reloadStoredRoutes(false, true, apply)), std::optional<bool>(true));
    EXPECT_EQ(f.services.reloads, 1);
}
