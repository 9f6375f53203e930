/*
 * Runs ServiceProfileRefresh against a real ProfilesAction, state container and SQLite database in
 * a temporary directory, with fakes for the session and the coordinator. A download does not
 * answer by itself: it is queued, and a test can change the session, the coordinator or the
 * profile list before release() lets it go on. A refresh is then judged by its returned bool, by
 * the profile file on disk and by the record in the list. The last test needs none of this and
 * checks the static address comparison alone.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <deque>
#include <memory>

#include "ActionHarness.h"
#include "FreshIds.h"
#include "RunTask.h"
#include "Wait.h"
#include "actions/ProfilesAction.h"
#include "actions/ServiceProfileRefresh.h"
#include "async/Completer.h"
#include "common/AsyncLock.h"
#include "database/Database.h"
#include "database/SqlSession.h"
#include "network/Request.h"
#include "platform/AppPath.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StoredLists.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    const QString refreshOldUrl = u"https://panel.melvora.app/s/oldtoken"_s;

    class FakeRefreshSession final : public RefreshSession
    {
    public:
        [[nodiscard]] qint64 sessionEpoch() const override { return epoch; }
        [[nodiscard]] bool loggedIn() const override { return signedIn; }
        QCoro::Task<bool> profileOwnedByCurrentToken() override
        {
            const bool copy = owned;
            co_return copy;
        }
        QCoro::Task<std::optional<QString>> fetchSubscribeUrl(bool forceRefresh) override
        {
            // Keeps the flag of each call in order, so comparing with a list of one true proves
            // both that a single address was asked for and that it was forced.
            urlRequests << forceRefresh;
            std::optional<QString> copy = freshUrl;
            co_return copy;
        }

        qint64 epoch = 7;
        bool signedIn = true;
        bool owned = true;
        std::optional<QString> freshUrl;
        QList<bool> urlRequests;
    };

    class FakeRefreshCoordinator final : public RefreshCoordinator
    {
    public:
        [[nodiscard]] bool isRetiredProfile(qint64 profileId) const override { return retired.contains(profileId); }
        [[nodiscard]] bool admissionOpen() const override { return open; }
        QCoro::Task<bool> runInCommitBarrier(std::function<QCoro::Task<bool>()> step) override
        {
            // Counted on entry, before the lock is taken and whatever the step returns, so a count
            // of zero means that no refresh got as far as committing.
            ++commits;
            return lock.run(std::move(step));
        }

        QSet<qint64> retired;
        bool open = true;
        int commits = 0;
        AsyncLock lock;
    };

    /// A download that waits until the test releases it.
    struct HeldDownload
    {
        QString url;
        Completer<std::optional<ServiceDownload>> answer;
    };

    // The fakes and the actions are declared before refresh, which is built from them, so they
    // exist first and are destroyed after it. The constructor returns only once the first load of
    // the profile list is over, which keeps that load from racing with the profiles a test puts
    // in.
    class ServiceProfileRefreshTest : public ::testing::Test
    {
    protected:
        ServiceProfileRefreshTest()
            : paths(AppPath::Locations { dir.filePath(u"home"_s), dir.filePath(u"downloads"_s), QDir::tempPath(), {} })
            , database(dir.filePath(u"database.sqlite"_s))
            , h(&database)
            , request(Request::Options {})
            , profiles({
                  .global = h.global,
                  .request = request,
                  .clock = h.clock,
                  .paths = paths,
                  .ids = freshIds(),
                  .hooks = {},
              })
            , refresh({
                  .global = h.global,
                  .profiles = profiles,
                  .session = session,
                  .coordinator = coordinator,
                  .paths = paths,
                  .clock = h.clock,
                  .download
                  = [this](QString url) -> QCoro::Task<tl::expected<std::optional<ServiceDownload>, QString>> {
                      // The queue and this coroutine both own the entry, so a test may clear
                      // downloads while a refresh is still waiting. The url is stored too, which
                      // lets a test check the address that was asked for.
                      auto held = std::make_shared<HeldDownload>(HeldDownload { url, {} });
                      downloads.push_back(held);
                      // The coroutine awaits a copy while release() completes the one in the queue
                      // entry; this works only because copies of a Completer share one answer.
                      const Completer<std::optional<ServiceDownload>> answer = held->answer;
                      std::optional<ServiceDownload> content = co_await answer;
                      co_return content;
                  },
                  .isServiceUrl = [](const QString &url) { return url.contains(u"melvora.app"_s); },
                  .applyProfile = [this]() -> QCoro::Task<bool> {
                      ++applies;
                      const bool copy = applyResult;
                      co_return copy;
                  },
                  .disconnect = [this]() -> QCoro::Task<> {
                      ++disconnects;
                      co_return;
                  },
              })
        {
            QDir().mkpath(paths.profilesPath());
            profilesFollower
                = h.container->listen(profilesProvider, h.container.get(), [](const SharedList<Profile> &) {});
            EXPECT_TRUE(TestWait::until([&] { return !h.container->read(profilesStreamProvider).isLoading(); }));
        }

        // Returns the profile as it was put in. The copy does not follow later changes, so tests
        // use listed() when they need the URL or date after a refresh.
        Profile stored(const QString &label, const QString &url = refreshOldUrl)
        {
            Profile profile = Profile::normal(ProfileId(freshId()), label, url);
            h.container->notifier(profilesProvider).put(profile);
            return profile;
        }

        /// Answers the download waiting at `index` with `yaml` from `host`.
        void release(
            size_t index, const QByteArray &yaml, const QString &url = u"https://edge.melvora.app/s/oldtoken"_s)
        {
            // A refresh may reach its download only after some turns of the event loop, so the
            // entry is waited for before it is indexed. A failed assertion here leaves only this
            // helper, not the calling test.
            ASSERT_TRUE(TestWait::until([&] { return downloads.size() > index; }));
            // An empty yaml completes the download with no content, which is how a test plays an
            // address that no longer exists. Any other yaml, such as "proxies: []", arrives as a
            // document together with the URL that answered.
            downloads[index]->answer.complete(
                yaml.isEmpty() ? std::optional<ServiceDownload>() : std::optional(ServiceDownload { yaml, url }));
        }

        QByteArray profileFile(const Profile &profile) const
        {
            QFile file(paths.getProfilePath(profile.id.value()));
            if (!file.open(QIODevice::ReadOnly))
                return {};
            return file.readAll();
        }

        std::optional<Profile> listed(ProfileId id) const
        {
            for (const Profile &profile : h.container->read(profilesProvider))
                if (profile.id == id)
                    return profile;
            return std::nullopt;
        }

        QTemporaryDir dir;
        AppPath paths;
        Database database;
        ActionHarness h;
        Request request;
        FakeRefreshSession session;
        FakeRefreshCoordinator coordinator;
        std::deque<std::shared_ptr<HeldDownload>> downloads;
        ProfilesAction profiles;
        ServiceProfileRefresh refresh;
        StateSubscription profilesFollower;
        int applies = 0;
        bool applyResult = true;
        int disconnects = 0;
    };
}

TEST_F(ServiceProfileRefreshTest, OnlyTheLatestOfTwoRefreshesCommitsAndFollowsTheAnsweringHost)
{
    const Profile profile = stored(u"Service"_s);
    // Neither download has been answered yet, so both refreshes of the same profile overlap. They
    // queue in starting order: index 0 belongs to the first and index 1 to the second.
    TaskProbe<bool> first(refresh.refreshMelvoraProfile(profile, true));
    TaskProbe<bool> second(refresh.refreshMelvoraProfile(profile));
    EXPECT_TRUE(h.container->read(isUpdatingProvider(ProfileExtension::updatingKey(profile))));

    release(1, "proxies: []\nrules: [MATCH,DIRECT]\n", u"https://edge.melvora.app/s/oldtoken"_s);
    ASSERT_TRUE(second.wait());
    EXPECT_TRUE(second.result()) << "a refreshed profile that is not current commits without applying";
    // The older refresh is answered last. If it were still allowed to commit, its STALE rules
    // would replace the file checked below.
    release(0, "proxies: []\nrules: [STALE]\n");
    ASSERT_TRUE(first.wait());
    EXPECT_FALSE(first.result()) << "an overtaken refresh commits nothing";

    EXPECT_EQ(profileFile(profile), "proxies: []\nrules: [MATCH,DIRECT]\n");
    const std::optional<Profile> refreshed = listed(profile.id);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->url, u"https://edge.melvora.app/s/oldtoken"_s);
    EXPECT_EQ(refreshed->lastUpdateDate, std::optional(h.clock.now()));
    EXPECT_EQ(applies, 0);
    EXPECT_FALSE(h.container->read(isUpdatingProvider(ProfileExtension::updatingKey(profile))));
    // Two refreshes, one commit: the overtaken one is dropped before it enters the barrier.
    EXPECT_EQ(coordinator.commits, 1);
}

TEST_F(ServiceProfileRefreshTest, ARecordTheDatabaseRefusesLeavesThePreviousFile)
{
    const Profile profile = stored(u"Service"_s);
    QFile file(paths.getProfilePath(profile.id.value()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("proxies: []\nrules: [BEFORE]\n");
    file.close();
    // The triggers below refuse every later insert into profiles, so the profile is put in and
    // seen in the list first.
    ASSERT_TRUE(TestWait::until([&] { return listed(profile.id).has_value(); }));
    // Makes the database itself refuse the record. Both events are covered because a save may
    // arrive as an insert or as an update, and RAISE(ABORT) undoes the statement that fired the
    // trigger.
    const auto refused = awaitTask(database.transaction<bool>({}, [](SqlSession &sql) {
        for (const QString &event : { u"INSERT"_s, u"UPDATE"_s })
            sql.exec(u"CREATE TRIGGER refuse_"_s + event + u" BEFORE "_s + event
                    + u" ON profiles BEGIN SELECT RAISE(ABORT, 'disk full'); END"_s,
                {});
        return true;
    }));
    // There are two layers to check: the wait must yield a result, and that result must itself
    // hold a value. Without the triggers in place the rest of the test would prove nothing.
    ASSERT_TRUE(refused.has_value() && refused->has_value());

    TaskProbe<bool> refreshing(refresh.refreshMelvoraProfile(profile));
    release(0, "proxies: []\nrules: [AFTER]\n");
    ASSERT_TRUE(refreshing.wait());
    EXPECT_FALSE(refreshing.result());
    // The file goes with the record the database kept.
    EXPECT_EQ(profileFile(profile), "proxies: []\nrules: [BEFORE]\n");
    EXPECT_TRUE(QDir(paths.profileUpdatesDirPath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(ServiceProfileRefreshTest, SignOutDeletionOrANewSessionDuringTheDownloadWritesNothing)
{
    struct Case
    {
        const char *name;
        std::function<void(const Profile &)> meanwhile;
    };
    const QList<Case> cases {
        { "sign-out", [this](const Profile &) { session.signedIn = false; } },
        { "new session", [this](const Profile &) { ++session.epoch; } },
        { "deleted", [this](const Profile &p) { h.container->notifier(profilesProvider).del(p.id); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case alters the session or the list, so the session starts from its defaults again:
        // signed in, epoch 7, profile owned. The coordinator is not reset, so its commit count at
        // the end covers all three cases.
        session = FakeRefreshSession {};
        downloads.clear();
        const Profile profile = stored(QString::fromUtf8(c.name));
        TaskProbe<bool> running(refresh.refreshMelvoraProfile(profile, true));
        c.meanwhile(profile);
        release(0, "proxies: []\n");
        ASSERT_TRUE(running.wait());
        EXPECT_FALSE(running.result());
        EXPECT_TRUE(profileFile(profile).isEmpty());
        if (const std::optional<Profile> kept = listed(profile.id)) {
            EXPECT_EQ(kept->lastUpdateDate, profile.lastUpdateDate);
        }
        EXPECT_FALSE(h.container->read(isUpdatingProvider(ProfileExtension::updatingKey(profile))));
    }
    EXPECT_EQ(coordinator.commits, 0);
}

TEST_F(ServiceProfileRefreshTest, RefusedRefreshesStillOutdateOlderOnesAndRetiredProfilesLeaveTheList)
{
    const Profile profile = stored(u"Service"_s);
    TaskProbe<bool> older(refresh.refreshMelvoraProfile(profile));
    // Closing admission while the older download is held makes the next refresh return false
    // without a download. It still counts as the latest one, so the older refresh commits nothing
    // even after admission opens again.
    coordinator.open = false;
    EXPECT_EQ(awaitTask(refresh.refreshMelvoraProfile(profile)), std::optional(false));
    EXPECT_EQ(downloads.size(), 1U) << "a refused refresh downloads nothing";
    coordinator.open = true;
    release(0, "proxies: []\n");
    ASSERT_TRUE(older.wait());
    EXPECT_FALSE(older.result());

    const Profile gone = stored(u"Gone"_s);
    coordinator.retired.insert(gone.id.value());
    EXPECT_EQ(awaitTask(refresh.refreshMelvoraProfile(gone)), std::optional(false));
    EXPECT_FALSE(listed(gone.id));
    EXPECT_EQ(downloads.size(), 1U);
}

TEST_F(ServiceProfileRefreshTest, TheCurrentProfileIsAppliedAndItsResultIsTheRefreshResult)
{
    const Profile profile = stored(u"Service"_s);
    h.container->notifier(currentProfileIdProvider).setValue(profile.id);
    for (const bool applied : { true, false }) {
        applyResult = applied;
        downloads.clear();
        // The record keeps the URL it had, so the current profile stays the same one.
        TaskProbe<bool> running(refresh.refreshMelvoraProfile(*listed(profile.id)));
        release(0, "proxies: []\n", refreshOldUrl);
        ASSERT_TRUE(running.wait());
        // applyProfile answers true in the first round and false in the second, and the refresh
        // hands that answer on, so false here does not mean that the download failed.
        EXPECT_EQ(running.result(), applied);
    }
    EXPECT_EQ(applies, 2);
}

TEST_F(ServiceProfileRefreshTest, AVanishedAddressAsksOnceForANewOneAndUsesItOnlyWithANewToken)
{
    const Profile current = stored(u"Current"_s);
    h.container->notifier(currentProfileIdProvider).setValue(current.id);

    session.freshUrl = u"https://panel.melvora.app/s/newtoken"_s;
    // The first download finds nothing, so the refresh asks the session for an address and
    // downloads from the one it gets. The record ends with the URL of the host that answered:
    // panel is asked, edge answers, edge is stored.
    TaskProbe<bool> moved(refresh.refreshMelvoraProfile(current));
    release(0, {});
    release(1, "proxies: []\n", u"https://edge.melvora.app/s/newtoken"_s);
    ASSERT_TRUE(moved.wait());
    EXPECT_TRUE(moved.result());
    EXPECT_EQ(session.urlRequests, QList<bool> { true });
    EXPECT_EQ(downloads[1]->url, u"https://panel.melvora.app/s/newtoken"_s);
    EXPECT_EQ(listed(current.id)->url, u"https://edge.melvora.app/s/newtoken"_s);

    // The same token again: no second download.
    downloads.clear();
    TaskProbe<bool> same(refresh.refreshMelvoraProfile(*listed(current.id)));
    release(0, {});
    ASSERT_TRUE(same.wait());
    EXPECT_FALSE(same.result());
    EXPECT_EQ(downloads.size(), 1U);

    // Not the current profile, or not the account's own: nothing is asked.
    const Profile other = stored(u"Other"_s);
    downloads.clear();
    session.urlRequests.clear();
    TaskProbe<bool> notCurrent(refresh.refreshMelvoraProfile(other));
    release(0, {});
    ASSERT_TRUE(notCurrent.wait());
    session.owned = false;
    downloads.clear();
    TaskProbe<bool> notOwned(refresh.refreshMelvoraProfile(*listed(current.id)));
    release(0, {});
    ASSERT_TRUE(notOwned.wait());
    EXPECT_TRUE(session.urlRequests.isEmpty());
}

TEST_F(ServiceProfileRefreshTest, DeletingTheCurrentAccountProfilePrefersTheUsersOwnProfiles)
{
    const Profile service = stored(u"Service"_s);
    const Profile otherService = stored(u"Other service"_s);
    const Profile file = stored(u"File"_s, QString());
    h.container->notifier(currentProfileIdProvider).setValue(service.id);
    // The other service profile is still listed too, yet the file profile becomes current, so the
    // choice is not simply whichever profile remains.
    EXPECT_EQ(awaitTask(refresh.deleteAccountProfileAndWaitFiles(service.id)), std::optional(true));
    EXPECT_EQ(h.container->read(currentProfileIdProvider), std::optional(file.id));

    h.container->notifier(currentProfileIdProvider).setValue(otherService.id);
    h.container->notifier(profilesProvider).del(file.id);
    EXPECT_EQ(awaitTask(refresh.deleteAccountProfileAndWaitFiles(otherService.id)), std::optional(true));
    // With the file profile gone there is nothing to switch to, so the current id is cleared and
    // the connection is ended. The first deletion had a successor and needed no disconnect.
    EXPECT_EQ(h.container->read(currentProfileIdProvider), std::nullopt);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(awaitTask(refresh.discardOwnProfileFiles(service.id)), std::optional(true));
}

TEST(IsNewClassicSubscriptionTest, AcceptsOnlyWellFormedServiceAddressesWithAnotherToken)
{
    const QString old = u"https://panel.melvora.app/api/v1/client/subscribe?token=abc"_s;
    // An accepted address carries its token in one of two places, in the path after /s/ or in the
    // query. The refused rows each break one rule: same token, plain http, a port, a user name, a
    // fragment, two tokens, a token of 257 characters and another host.
    const QList<std::pair<QString, bool>> cases {
        { u"https://panel.melvora.app/s/new_token-1"_s, true },
        { u"https://panel.melvora.app/api/v1/client/subscribe?token=xyz"_s, true },
        { u"https://panel.melvora.app/api/v1/client/subscribe?token=abc"_s, false },
        { u"http://panel.melvora.app/s/newtoken"_s, false },
        { u"https://panel.melvora.app:8443/s/newtoken"_s, false },
        { u"https://user@panel.melvora.app/s/newtoken"_s, false },
        { u"https://panel.melvora.app/s/newtoken#frag"_s, false },
        { u"https://panel.melvora.app/api/v1/client/subscribe?token=a&token=b"_s, false },
        { u"https://panel.melvora.app/s/"_s + QString(257, u'a'), false },
        { u"https://elsewhere.example/s/newtoken"_s, false },
    };
    for (const auto &[url, expected] : cases)
        EXPECT_EQ(ServiceProfileRefresh::isNewClassicSubscription(old, url), expected) << url.toStdString();
    // An old address without a readable token cannot match the new one, so a well-formed service
    // address is accepted.
    EXPECT_TRUE(ServiceProfileRefresh::isNewClassicSubscription(u"not a url"_s, u"https://panel.melvora.app/s/abc"_s));
}
