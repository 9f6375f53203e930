/*
 * Runs ProfilesAction against a real database, a temporary directory and a loopback HTTP server,
 * so adding, updating and deleting profiles leave real files and list entries to check. Profiles
 * enter through the action or are put straight into the profiles provider, and the action's hooks
 * are lambdas that work on the fixture's members. Two tests stand apart: one checks which paths
 * the data directory guard lets through, the other that a profile choice made through the import's
 * store reaches the settings file at once. Effects that may outlast an action are waited for.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "ActionHarness.h"
#include "FreshIds.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "Wait.h"
#include "actions/MelvoraProfileStore.h"
#include "actions/ProfilesAction.h"
#include "actions/ServiceProfileRefresh.h"
#include "database/Database.h"
#include "network/ProxyChoice.h"
#include "network/Request.h"
#include "platform/AppPath.h"
#include "platform/DataPathGuard.h"
#include "profile/ProfileFiles.h"
#include "providers/ConnectionState.h"
#include "providers/SettingsState.h"
#include "providers/StoredLists.h"
#include "settings/Preferences.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    const QByteArray profilesActionYaml = "proxies: []\nrules:\n  - MATCH,DIRECT\n";

    // Both proxy lookups answer direct, so a proxy configured on the machine that runs the tests
    // cannot come between the request and the loopback server.
    Request::Options profilesDirectOptions()
    {
        Request::Options options;
        options.systemProxy = [](const QUrl &) { return QString(ProxyChoice::direct); };
        options.processProxy = [](const QUrl &) { return QString(ProxyChoice::direct); };
        options.subscriptionTimeouts = { 5s, 5s };
        return options;
    }

    // Member order matters here. dir comes first because the paths and the database file lie in
    // it, and action comes after the harness, request and paths it refers to; destruction runs the
    // other way, so the directory is removed last. The hooks use members declared after action,
    // which exist by the time a test calls it.
    class ProfilesActionTest : public ::testing::Test
    {
    protected:
        ProfilesActionTest()
            : paths(AppPath::Locations { dir.filePath(u"home"_s), dir.filePath(u"downloads"_s), QDir::tempPath(), {} })
            , database(dir.filePath(u"database.sqlite"_s))
            , h(&database)
            , request(profilesDirectOptions())
            , action({
                  .global = h.global,
                  .request = request,
                  .clock = h.clock,
                  .paths = paths,
                  .ids = freshIds(),
                  .hooks = {
                      .popToFirstRoute = [this] { ++pops; },
                      .pickFile
                      = [this]() -> QCoro::Task<tl::expected<std::optional<PickedFile>, QString>> { co_return picked; },
                      .pickQrCode = {},
                      .applyProfileDebounce = [this] { ++applies; },
                      .disconnect = [this]() -> QCoro::Task<> {
                          ++disconnects;
                          co_return;
                      },
                      .refreshServiceProfile = [this](Profile profile) -> QCoro::Task<tl::expected<void, QString>> {
                          serviceRefreshes << profile.label;
                          co_return tl::expected<void, QString> {};
                      },
                      .isServiceUrl = [](const QString &url) { return url.contains(u"service.example"_s); },
                      .coreDeleteFile = [this](QString path) -> QCoro::Task<QString> {
                          // The path is recorded before the answer, so a refusal counts as a call
                          // too. After a refusal the folder stays on disk, which lets a test see
                          // whether the action removes it by itself.
                          coreDeletes << path;
                          // As the core: removed when it answers nothing.
                          if (coreDeleteAnswer.isEmpty())
                              QDir(path).removeRecursively();
                          co_return coreDeleteAnswer;
                      },
                  },
              })
        {
            QDir().mkpath(paths.profilesPath());
            // The list lives while followed, as the screens follow it, and
            // starts from the database once that has answered.
            profilesFollower
                = h.container->listen(profilesProvider, h.container.get(), [](const SharedList<Profile> &) {});
            // An EXPECT, because the ASSERT macros return from the function and do not compile in
            // a constructor; if the wait fails, the test body still runs.
            EXPECT_TRUE(TestWait::until([&] { return !h.container->read(profilesStreamProvider).isLoading(); }));
        }

        // Puts the profile into the provider and writes no file under profilesPath(), so a test
        // that needs one writes it. Auto-update and the last update date keep their defaults,
        // which makes a profile with a url due for the automatic pass; without a url it is not.
        Profile stored(const QString &label, const QString &url = {})
        {
            Profile profile = Profile::normal(ProfileId(freshId()), label, url);
            h.container->notifier(profilesProvider).put(profile);
            return profile;
        }

        QStringList labels() const
        {
            QStringList result;
            for (const Profile &profile : h.container->read(profilesProvider))
                result << profile.label;
            return result;
        }

        QTemporaryDir dir;
        AppPath paths;
        Database database;
        ActionHarness h;
        Request request;
        TestHttpServer server;
        ProfilesAction action;
        StateSubscription profilesFollower;
        // Starts as a success holding no file, as when a picker is closed without a choice; an
        // error and a file are the other two answers it can give.
        tl::expected<std::optional<PickedFile>, QString> picked = std::optional<PickedFile>();
        int pops = 0;
        int applies = 0;
        int disconnects = 0;
        QStringList serviceRefreshes;
        QStringList coreDeletes;
        /// What the core answers a deletion: empty when it deleted.
        QString coreDeleteAnswer;
    };
}

TEST_F(ProfilesActionTest, AddFromALoopbackUrlReadsTheHeadersAndBecomesCurrent)
{
    server.route(u"/sub"_s,
        TestHttpResponse::ok(profilesActionYaml)
            .withHeader("Content-Disposition", "attachment; filename=home.yaml")
            .withHeader("subscription-userinfo", "upload=1; download=2; total=300; expire=1700000000"));
    ASSERT_TRUE(awaitTask(action.addProfileFormURL(server.url(u"/sub"_s).toString())));

    ASSERT_EQ(labels(), QStringList { u"home.yaml"_s });
    const Profile added = h.container->read(profilesProvider)->first();
    ASSERT_TRUE(added.subscriptionInfo.has_value());
    EXPECT_EQ(added.subscriptionInfo->total, 300);
    EXPECT_EQ(added.lastUpdateDate, std::optional(h.clock.now()));
    EXPECT_EQ(h.container->read(currentProfileIdProvider), std::optional(added.id));
    EXPECT_EQ(h.container->read(currentPageLabelProvider), PageLabel::profiles);
    EXPECT_EQ(pops, 1);
    QFile file(paths.getProfilePath(added.id.value()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), profilesActionYaml);

    // A second profile is only added; the first stays current.
    server.route(u"/other"_s, TestHttpResponse::ok(profilesActionYaml));
    ASSERT_TRUE(awaitTask(action.addProfileFormURL(server.url(u"/other"_s).toString())));
    EXPECT_EQ(labels().size(), 2);
    EXPECT_EQ(h.container->read(currentProfileIdProvider), std::optional(added.id));
}

TEST_F(ProfilesActionTest, NonHttpAddressesAreRefusedAndStoreNothing)
{
    // The file exists and holds the same config the other tests add, so the refusal of its URL
    // cannot be put down to a missing or broken file.
    const QString secret = dir.filePath(u"secret.yaml"_s);
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(profilesActionYaml);
    file.close();
    for (const QString &url : { QUrl::fromLocalFile(secret).toString(), u"ftp://127.0.0.1/sub"_s, u"not a url"_s }) {
        ASSERT_TRUE(awaitTask(action.addProfileFormURL(url)));
    }
    EXPECT_TRUE(labels().isEmpty());
    EXPECT_FALSE(h.container->read(currentProfileIdProvider).has_value());
    // Each failure is shown as a message titled like the add.
    ASSERT_EQ(h.ui.messages.size(), 3);
    EXPECT_FALSE(h.ui.messages.first().title.isEmpty());
}

TEST_F(ProfilesActionTest, AddFromAFileWithoutBytesDoesNothing)
{
    // The pick has a path and a name but no bytes. The page staying on the dashboard shows that
    // the action stopped early instead of adding an empty profile.
    picked = std::optional(PickedFile { u"/x/empty.yaml"_s, u"empty.yaml"_s, QByteArray() });
    ASSERT_TRUE(awaitTask(action.addProfileFormFile()));
    EXPECT_TRUE(labels().isEmpty());
    EXPECT_EQ(h.container->read(currentPageLabelProvider), PageLabel::dashboard);

    picked = std::optional(PickedFile { u"/x/mine.yaml"_s, u"mine.yaml"_s, profilesActionYaml });
    ASSERT_TRUE(awaitTask(action.addProfileFormFile()));
    EXPECT_EQ(labels(), QStringList { u"mine.yaml"_s });
    EXPECT_EQ(h.container->read(currentPageLabelProvider), PageLabel::profiles);
}

TEST_F(ProfilesActionTest, DueTableOfTheAutomaticPass)
{
    // The limit is strict: a profile updated 24 * 3600 = 86400 seconds ago is not due, while one
    // updated 90000 seconds ago is. A profile without an update date is due at once, but a missing
    // url or autoUpdate turned off outweighs that.
    const QDateTime now = h.clock.now();
    struct Case
    {
        const char *name;
        bool autoUpdate;
        std::optional<QDateTime> lastUpdate;
        QString url;
        bool due;
    };
    const QList<Case> cases {
        { "neverUpdated", true, std::nullopt, u"http://h/a"_s, true },
        { "updated23HoursAgo", true, now.addSecs(-23 * 3600), u"http://h/a"_s, false },
        { "updatedExactly24HoursAgo", true, now.addSecs(-24 * 3600), u"http://h/a"_s, false },
        { "updated25HoursAgo", true, now.addSecs(-25 * 3600), u"http://h/a"_s, true },
        { "autoUpdateOff", false, std::nullopt, u"http://h/a"_s, false },
        { "fileProfile", true, std::nullopt, QString(), false },
    };
    for (const Case &c : cases) {
        Profile profile = Profile::normal(ProfileId(freshId()), u"p"_s, c.url);
        profile.autoUpdate = c.autoUpdate;
        profile.lastUpdateDate = c.lastUpdate;
        EXPECT_EQ(ProfilesAction::isDue(profile, now), c.due) << c.name;
    }
}

TEST_F(ProfilesActionTest, AutomaticPassGoesOnAfterAFailureAndSendsServiceProfilesToTheRefresh)
{
    server.route(u"/good"_s, TestHttpResponse::ok(profilesActionYaml));
    server.route(u"/bad"_s, TestHttpResponse::withStatus(500, "oops"));
    stored(u"bad"_s, server.url(u"/bad"_s).toString());
    stored(u"service"_s, u"https://panel.service.example/sub"_s);
    // Built by hand because stored() puts the profile before a date could be set. Updated 3600
    // seconds ago it is not due, and as it shares the url of good, a single request to /good
    // proves that it was skipped.
    Profile recent = Profile::normal(ProfileId(freshId()), u"recent"_s, server.url(u"/good"_s).toString());
    recent.lastUpdateDate = h.clock.now().addSecs(-3600);
    h.container->notifier(profilesProvider).put(recent);
    const Profile good = stored(u"good"_s, server.url(u"/good"_s).toString());
    h.container->notifier(currentProfileIdProvider).setValue(good.id);

    ASSERT_TRUE(awaitTask(action.autoUpdateProfiles()));

    EXPECT_EQ(serviceRefreshes, QStringList { u"service"_s });
    // The number of attempts on a failing url is left open; what counts is that it was tried, and
    // that its failure gave one warning without ending the pass.
    EXPECT_GE(server.requestCount(u"/bad"_s), 1);
    EXPECT_EQ(server.requestCount(u"/good"_s), 1);
    EXPECT_EQ(h.warnings.size(), 1) << h.warnings.join(u'\n').toStdString();
    EXPECT_EQ(applies, 1);
    for (const Profile &profile : h.container->read(profilesProvider))
        EXPECT_FALSE(h.container->read(isUpdatingProvider(ProfileExtension::updatingKey(profile))));
    // The list settles on what the database holds.
    EXPECT_TRUE(TestWait::until([&] {
        for (const Profile &profile : h.container->read(profilesProvider))
            if (profile.id == good.id)
                return profile.lastUpdateDate == std::optional(h.clock.now());
        return false;
    }));
}

TEST_F(ProfilesActionTest, DeletingTheCurrentProfilePicksTheNextOrDisconnects)
{
    stored(u"first"_s);
    const Profile second = stored(u"second"_s);
    stored(u"third"_s);
    h.container->notifier(currentProfileIdProvider).setValue(second.id);
    QFile file(paths.getProfilePath(second.id.value()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(profilesActionYaml);
    file.close();

    ASSERT_TRUE(awaitTask(action.deleteProfile(second.id)));
    // The first of the list that remains becomes current.
    const SharedList<Profile> remaining = h.container->read(profilesProvider);
    ASSERT_EQ(remaining.size(), 2);
    // The ids are taken from the list that is left, so the test does not depend on how the
    // provider orders first and third.
    const ProfileId next = remaining->first().id;
    const ProfileId other = remaining->last().id;
    EXPECT_EQ(h.container->read(currentProfileIdProvider), std::optional(next));
    // deleteProfile may finish before the files are cleared, so the core's call is waited for
    // before the profile file is looked up.
    ASSERT_TRUE(TestWait::until([&] { return coreDeletes.size() == 1; }));
    EXPECT_FALSE(QFileInfo::exists(paths.getProfilePath(second.id.value())));
    EXPECT_TRUE(coreDeletes.first().endsWith(u"/providers/"_s + second.id.toString()));

    // Deleting another profile leaves the current one alone.
    ASSERT_TRUE(awaitTask(action.deleteProfile(other)));
    EXPECT_EQ(h.container->read(currentProfileIdProvider), std::optional(next));
    EXPECT_EQ(disconnects, 0);

    ASSERT_TRUE(awaitTask(action.deleteProfile(next)));
    // With no profile left the current id becomes empty and the action disconnects once; the
    // earlier deletions, after which there was still a current profile, must not have done so.
    EXPECT_FALSE(h.container->read(currentProfileIdProvider).has_value());
    ASSERT_TRUE(TestWait::until([&] { return disconnects == 1; }));
}

TEST_F(ProfilesActionTest, AProfilesFilesGoEvenWhenTheCoreCannotRemoveThem)
{
    struct Case
    {
        const char *name;
        QString coreAnswer;
    };
    const Case cases[] = {
        { "the core removes the provider folder", QString() },
        { "the core is not set up yet", u"core is not initialised"_s },
        { "no core is connected", u"the core is not connected"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Profile profile = stored(QString::fromLatin1(c.name));
        const QString profilePath = paths.getProfilePath(profile.id.value());
        const QString providers = paths.getProvidersDirPath(profile.id.value());
        ASSERT_TRUE(QDir().mkpath(providers));
        QFile provider(providers + u"/nodes.yaml"_s);
        ASSERT_TRUE(provider.open(QIODevice::WriteOnly));
        provider.write("proxies: []\n");
        provider.close();
        QFile file(profilePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(profilesActionYaml);
        file.close();
        // With an empty answer the coreDeleteFile hook removes the folder; with the two refusals
        // it stays, and clearEffect has to remove it and still report success.
        coreDeleteAnswer = c.coreAnswer;
        coreDeletes.clear();

        const auto cleared = awaitTask(action.clearEffect(profile.id));
        ASSERT_TRUE(cleared.has_value()) << "did not finish";
        // error() may be called on a failed result alone. That holds here because the streamed
        // part is evaluated only when the expectation fails.
        EXPECT_TRUE(cleared->has_value()) << cleared->error().toStdString();
        EXPECT_EQ(coreDeletes, QStringList { providers });
        EXPECT_FALSE(QFileInfo::exists(profilePath));
        EXPECT_FALSE(QFileInfo::exists(providers));
    }
}

TEST_F(ProfilesActionTest, SelectedProxyIsRecordedOnlyWhenItChanges)
{
    const Profile profile = stored(u"p"_s);
    h.container->notifier(currentProfileIdProvider).setValue(profile.id);
    action.updateCurrentSelectedMap(u"G"_s, u"a"_s);
    action.updateCurrentSelectedMap(u"H"_s, u"b"_s);
    const SharedList<Profile> before = h.container->read(profilesProvider);
    // Choosing b for H again changes nothing, so the provider must keep the list it had instead of
    // publishing a new one.
    action.updateCurrentSelectedMap(u"H"_s, u"b"_s);
    EXPECT_TRUE(h.container->read(profilesProvider).isSameAs(before));
    const Profile current = *h.container->read(currentProfileProvider);
    QStringList keys;
    for (const auto &[group, proxy] : current.selectedMap.get())
        keys << group + u'=' + proxy;
    EXPECT_EQ(keys, QStringList({ u"G=a"_s, u"H=b"_s }));
}

TEST(DataPathGuardTest, OnlyPathsInsideTheDataDirectoryPass)
{
    QTemporaryDir root;
    const QString data = root.filePath(u"data"_s);
    const QString outside = root.filePath(u"outside"_s);
    ASSERT_TRUE(QDir().mkpath(data + u"/profiles/providers"_s));
    ASSERT_TRUE(QDir().mkpath(outside));
    // The link lies inside the data directory but leads out of it, so a check on the text of the
    // path alone would let it pass.
    ASSERT_TRUE(QFile::link(outside, data + u"/profiles/providers/9"_s));

    EXPECT_TRUE(confinedToDataDir(data + u"/profiles/providers/7"_s, data).has_value());
    // The accepted path comes back without the dot segment and with the data directory in
    // canonical form, which differs from data where the temporary directory itself sits behind a
    // link. value_or turns a refusal into a plain mismatch. Folder 7 does not exist, so a path
    // need not be there to pass.
    EXPECT_EQ(confinedToDataDir(data + u"/profiles/./providers/7"_s, data).value_or(QString()),
        QFileInfo(data).canonicalFilePath() + u"/profiles/providers/7"_s);
    // The first entry climbs from data/profiles over data to the root and down into outside. The
    // data directory itself is refused as well, as is an empty path.
    for (const QString &bad : QStringList { data + u"/profiles/../../outside"_s, data + u"/profiles/providers/9"_s,
             data + u"/profiles/providers/9/inner"_s, data, outside, QString(), u"/etc/passwd"_s }) {
        EXPECT_FALSE(confinedToDataDir(bad, data).has_value()) << bad.toStdString();
    }
}

TEST_F(ProfilesActionTest, TheServiceImportsChoiceOfProfileIsOnDiskWhenItIsMade)
{
    // The settings are saved as the client saves them: after a quiet time,
    // or at once through the flush the import's store is given.
    Preferences preferences(dir.filePath(u"prefs.json"_s));
    // preferences is declared first because the save callback holds a reference to it, and locals
    // are destroyed in reverse order.
    ConfigPersistence persistence(*h.container, h.clock, [&preferences](const Config &config) {
        QCoro::connect(preferences.saveConfig(config.toJson()), &preferences, [](bool) {});
    });
    // No refresh or deletion runs here; the store only needs them to exist.
    struct NoSession final : RefreshSession
    {
        qint64 sessionEpoch() const override { return 0; }
        bool loggedIn() const override { return false; }
        QCoro::Task<bool> profileOwnedByCurrentToken() override { co_return false; }
        QCoro::Task<std::optional<QString>> fetchSubscribeUrl(bool) override { co_return std::nullopt; }
    } session;
    struct NoCoordinator final : RefreshCoordinator
    {
        bool isRetiredProfile(qint64) const override { return false; }
        bool admissionOpen() const override { return false; }
        QCoro::Task<bool> runInCommitBarrier(std::function<QCoro::Task<bool>()>) override { co_return false; }
    } coordinator;
    ServiceProfileRefresh refresh({ .global = h.global,
        .profiles = action,
        .session = session,
        .coordinator = coordinator,
        .paths = paths,
        .clock = h.clock,
        .download = {},
        .isServiceUrl = {} });
    ContainerMelvoraProfileStore store(*h.container, refresh, paths, freshIds(), h.clock,
        [&] {
            // The order counts: saveNow() hands the current config to preferences, and flush()
            // then brings it to disk. Flushed first, the new choice would still be waiting.
            persistence.saveNow();
            preferences.flush();
        },
        {});
    const Profile service = stored(u"Service"_s, u"https://sub.melvora.io/s/abc"_s);

    store.setCurrentProfileId(service.id);
    // Read as the next start would, before any quiet time has passed.
    const Preferences nextStart(dir.filePath(u"prefs.json"_s));
    // nextStart is a second object on the same path, so the check cannot be met by what the first
    // one holds in memory.
    const std::optional<Json> config = nextStart.getConfigMap();
    ASSERT_TRUE(config.has_value()) << "nothing was written";
    EXPECT_EQ(config->value("currentProfileId", Json()), Json(service.id.value()));
}
