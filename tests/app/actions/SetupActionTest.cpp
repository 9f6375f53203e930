/*
 * Drives SetupAction through a harness that stands in for the core, the clock, the UI and the log,
 * and checks what reaches the core, the disk and the state container. The fixture keeps the
 * database, the profiles and the written config.yaml in one temporary directory and plugs its own
 * counters into the action's hooks. A test sets the answers of h.core, starts a coroutine inside a
 * TaskProbe, waits for it and then reads the recorded calls. Time moves only when a test advances
 * h.clock, so delays and tick counts are exact. Tests that need a profile call addCurrentProfile()
 * first; without it an apply takes the path for an empty configuration.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "ActionHarness.h"
#include "NoRouteLoad.h"
#include "RunTask.h"
#include "actions/SetupAction.h"
#include "database/Database.h"
#include "enum/EnumTraits.h"
#include "providers/ConnectionState.h"
#include "providers/StoredLists.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // One node, one group and one rule. Tests search the built YAML for "MATCH,G" to prove that
    // this configuration went through the build.
    Json standInProfileConfig()
    {
        return Json::parse(R"({"proxies":[{"name":"n1","type":"socks5","server":"127.0.0.1","port":1080}],
            "proxy-groups":[{"name":"G","type":"select","proxies":["n1"]}],"rules":["MATCH,G"]})");
    }

    // Member order matters: the database path comes from dir, h takes the address of database, and
    // container points into h. setup is declared after all of these, so it is destroyed before
    // them.
    class SetupActionTest : public ::testing::Test
    {
    protected:
        SetupActionTest()
            : database(dir.filePath(u"database.sqlite"_s))
            , h(&database)
            , container(h.container.get())
        {
            h.core.connected = true;
            h.core.profileConfig = standInProfileConfig();
            // The core's group read returns the group G, which lets an apply confirm its routes.
            // The stale-load test swaps in an empty list to make that confirmation fail.
            h.core.groupAnswers = { QList<Group> { ActionHarness::group(u"G"_s) } };
            // QFile does not create missing directories, so this one must exist before a test
            // opens a file below profiles.
            QDir().mkpath(dir.filePath(u"profiles"_s));
            SetupAction::Dependencies dependencies = h.setupDependencies(noRouteLoad, dir.path());
            // requestAdmin grants whatever is asked by writing the wish to realTunEnableProvider.
            // verifyTunConnected notes the tick at which it was called, not just that it was
            // called, so a test can compare the whole cadence.
            dependencies.hooks = {
                .requestAdmin = [this](bool wanted, bool) -> QCoro::Task<Result<bool>> {
                    // Counted before the wait, so a test can see that an apply has reached the
                    // gate while it is still held there.
                    ++adminRequests;
                    if (holdAdmin) {
                        // Cleared before waiting: only the first request is held, and a second
                        // apply started meanwhile runs straight through.
                        holdAdmin = false;
                        // The coroutine awaits a copy in its own frame. Copies share their state,
                        // so completing the member adminGate resumes it.
                        const Completer<> gate = adminGate;
                        co_await gate;
                    }
                    h.container->notifier(realTunEnableProvider).setValue(wanted);
                    co_return Result<bool>::success(wanted);
                },
                .startKeepalive = [this] { keepAliveRunning = true; },
                .stopKeepalive = [this] { keepAliveRunning = false; },
                .verifyTunConnected = [this] { routeChecks << setup->tickCount(); },
                .windowHidden = [this] { return hidden; },
            };
            setup = std::make_unique<SetupAction>(std::move(dependencies));
        }

        QString configPath() const { return dir.filePath(u"config.yaml"_s); }

        // The file only has to exist as the profile's own: the configuration that gets applied
        // comes from h.core.profileConfig, not from this text. The function returns void because
        // ASSERT_TRUE needs that, and a failed ASSERT leaves only this helper.
        void addCurrentProfile()
        {
            Profile profile;
            profile.id = ProfileId(7);
            profile.label = u"local"_s;
            QFile file(dir.filePath(u"profiles/7.yaml"_s));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("proxies: []\n");
            file.close();
            container->notifier(profilesProvider).setAndReorder({ profile });
            // The id is set last, so the file and the profile entry are already in place when it
            // becomes current.
            container->notifier(currentProfileIdProvider).setValue(ProfileId(7));
        }

        // Runs one apply to its end. If the task does not finish, the test is marked as failed and
        // the result is false, because result() may be read only from a task that is done.
        bool apply(bool force = false)
        {
            TaskProbe<bool> probe(setup->applyProfile({ .force = force }));
            EXPECT_TRUE(probe.wait());
            return probe.done() && probe.result();
        }

        QTemporaryDir dir;
        Database database;
        ActionHarness h;
        StateContainer *container = nullptr;
        NoRouteLoad noRouteLoad;
        std::unique_ptr<SetupAction> setup;
        int adminRequests = 0;
        bool holdAdmin = false;
        Completer<> adminGate;
        QList<int> routeChecks;
        bool hidden = false;
        bool keepAliveRunning = false;
    };
}

TEST_F(SetupActionTest, ApplyingWritesTheConfigurationOnceUntilSomethingChanges)
{
    addCurrentProfile();
    ASSERT_TRUE(apply());
    ASSERT_EQ(h.core.setupCalls.size(), 1);
    QFile written(configPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray yaml = written.readAll();
    written.close();
    EXPECT_TRUE(yaml.contains("MATCH,G")) << yaml.toStdString();
    ASSERT_TRUE(h.global.lastAppliedConfigHash.has_value());
    EXPECT_EQ(h.global.lastAppliedConfigHash->size(), 32);
    EXPECT_EQ(h.container->read(groupsProvider).get().size(), 1);
    EXPECT_EQ(h.core.configReads, QList<ProfileId> { ProfileId(7) });

    // Same profile, same settings, not forced: nothing is written or sent.
    QFile::remove(configPath());
    const QString firstHash = *h.global.lastAppliedConfigHash;
    ASSERT_TRUE(apply()) << h.warnings.join(u'\n').toStdString();
    EXPECT_EQ(h.global.lastAppliedConfigHash, std::optional<QString>(firstHash));
    EXPECT_EQ(h.core.setupCalls.size(), 1);
    // The file was deleted before the second apply, so its absence proves that nothing was
    // rewritten.
    EXPECT_FALSE(QFile::exists(configPath()));

    // Forcing goes past the comparison with the last applied hash: the input is the same, yet the
    // core gets a second call and the file is back.
    ASSERT_TRUE(apply(true));
    EXPECT_EQ(h.core.setupCalls.size(), 2);
    EXPECT_TRUE(QFile::exists(configPath()));
}

TEST_F(SetupActionTest, ACoreThatDoesNotAnswerIsNoSuccess)
{
    addCurrentProfile();
    // nullopt stands for a core that gives no answer, a text for the error it returns. In both
    // cases no hash may be stored, or the next unforced apply would be skipped as if this one had
    // worked.
    h.core.setupAnswer = std::nullopt;
    EXPECT_FALSE(apply());
    EXPECT_FALSE(h.global.lastAppliedConfigHash.has_value());
    EXPECT_TRUE(h.container->read(groupsProvider).get().isEmpty());

    h.core.setupAnswer = u"proxy n1: unknown type"_s;
    EXPECT_FALSE(apply());
    EXPECT_FALSE(h.global.lastAppliedConfigHash.has_value());
}

TEST_F(SetupActionTest, WithoutAProfileAnEmptyConfigurationIsLoaded)
{
    // The core complains here too, but with no current profile an empty configuration is what was
    // meant, so the apply still counts as a success.
    h.core.setupAnswer = u"proxies is empty"_s;
    EXPECT_TRUE(apply());
    EXPECT_TRUE(h.core.configReads.isEmpty());
    // The optional is set, not missing. That marks the empty configuration as applied and lets the
    // second apply below be skipped.
    EXPECT_EQ(h.global.lastAppliedConfigHash, std::optional<QString>(QString()));
    EXPECT_EQ(QFileInfo(configPath()).size(), 0);
    // The next unforced apply is skipped.
    EXPECT_TRUE(apply());
    EXPECT_EQ(h.core.setupCalls.size(), 1);
}

TEST_F(SetupActionTest, AnOvertakenApplyWritesNothing)
{
    addCurrentProfile();
    // The older apply stops inside requestAdmin while the newer one passes it and finishes.
    // Releasing the gate afterwards makes the older one continue when its result is no longer
    // wanted.
    holdAdmin = true;
    TaskProbe<bool> older(setup->applyProfile({ .force = true }));
    ASSERT_EQ(adminRequests, 1);
    TaskProbe<bool> newer(setup->applyProfile({ .force = true }));
    ASSERT_TRUE(newer.wait());
    EXPECT_TRUE(newer.result());
    // Removes what the newer apply wrote, so that a late write by the older one would show up as a
    // new file.
    QFile::remove(configPath());
    adminGate.complete();
    ASSERT_TRUE(older.wait());
    EXPECT_FALSE(older.result());
    // The single call belongs to the newer apply. The older one ends with false but without a
    // notice or message, since being overtaken is no error the user has to see.
    EXPECT_EQ(h.core.setupCalls.size(), 1);
    EXPECT_FALSE(QFile::exists(configPath()));
    EXPECT_TRUE(h.ui.notices.isEmpty());
    EXPECT_TRUE(h.ui.messages.isEmpty());
}

TEST_F(SetupActionTest, ConnectAtLaunchStartsTheSessionAndDisconnectKeepsTheCore)
{
    addCurrentProfile();
    TaskProbe<void> connecting(setup->updateStatus(true, true));
    ASSERT_TRUE(connecting.wait());
    EXPECT_FALSE(h.global.startupStatusPending);
    EXPECT_TRUE(h.core.listening);
    EXPECT_TRUE(setup->ticking());
    EXPECT_TRUE(keepAliveRunning);
    EXPECT_EQ(h.core.setupCalls.size(), 1);
    EXPECT_TRUE(h.container->read(runTimeProvider).has_value());
    h.clock.advance(2s);
    EXPECT_TRUE(setup->isStart());
    // Two seconds on the harness clock give a run time of 2000 ms.
    EXPECT_EQ(h.container->read(runTimeProvider), std::optional<qint64>(2000));

    TaskProbe<void> disconnecting(setup->updateStatus(false));
    ASSERT_TRUE(disconnecting.wait());
    EXPECT_FALSE(h.core.listening);
    EXPECT_FALSE(setup->ticking());
    EXPECT_FALSE(keepAliveRunning);
    EXPECT_FALSE(h.container->read(runTimeProvider).has_value());
    EXPECT_EQ(h.core.trafficResets, 1);
    // Disconnecting stops the listener and the ticks but does not ask the core to shut down, so a
    // later connect finds it running.
    EXPECT_TRUE(h.core.shutdownWaits.isEmpty());
    EXPECT_EQ(h.container->read(checkIpNumProvider), 2);

    // The start-up decision has been taken already.
    TaskProbe<void> again(setup->initStatus());
    ASSERT_TRUE(again.wait());
    // The launch connect has already cleared startupStatusPending, so initStatus() only logs that
    // it gave up.
    EXPECT_TRUE(h.logs.contains(u"init status cancel"_s));
}

TEST_F(SetupActionTest, AStartTheCoreRefusesOrLeavesUnansweredShowsNoConnection)
{
    struct Case
    {
        const char *name;
        std::optional<QString> answer;
    };
    const QList<Case> cases = {
        { "rejected", u"yaml: line 3: mapping values are not allowed here"_s },
        { "no answer", std::nullopt },
    };
    addCurrentProfile();
    // Both rows use the same fixture, so the second start also shows that a failed one leaves
    // nothing behind that blocks or fakes a connection.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        h.core.setupAnswer = c.answer;
        TaskProbe<void> connecting(setup->updateStatus(true, true));
        // The task itself ends normally even though the start failed. The failure can be seen only
        // in the state checked below.
        ASSERT_TRUE(connecting.wait());
        EXPECT_FALSE(h.container->read(runTimeProvider).has_value());
        EXPECT_FALSE(setup->ticking());
        EXPECT_FALSE(h.core.listening);
        // No later tick brings the run time back.
        h.clock.advance(3s);
        EXPECT_FALSE(setup->isStart());
        EXPECT_FALSE(h.container->read(runTimeProvider).has_value());
        EXPECT_FALSE(h.container->read(isStartProvider));
    }
}

TEST_F(SetupActionTest, RouteChecksFollowTheTickCadence)
{
    struct Case
    {
        const char *name;
        bool hidden;
        int ticks;
        QList<int> checks;
    };
    // With the window visible a check falls on each third tick up to 60, which is 3, 6, 9 and so
    // on, 20 checks in all. After that the distance grows to 30 ticks, giving 90 and 120.
    QList<int> visible;
    for (int count = 3; count <= 60; count += 3)
        visible << count;
    visible << 90 << 120;
    // With the window hidden the first check falls on tick 6 and the next ones 15 ticks apart: 21,
    // 36, 51. The following step would be 66, past the first 60 ticks, and no check comes from
    // there to tick 120.
    const QList<Case> cases {
        { "visible", false, 120, visible },
        { "hidden", true, 120, { 6, 21, 36, 51 } },
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        hidden = entry.hidden;
        routeChecks.clear();
        TaskProbe<void> connecting(setup->updateStatus(true, true));
        ASSERT_TRUE(connecting.wait());
        for (int i = 0; i < entry.ticks; ++i)
            h.clock.advance(1s);
        // The second row also ends at exactly 120, so a new connection has to start counting from
        // zero again.
        EXPECT_EQ(setup->tickCount(), entry.ticks);
        EXPECT_EQ(routeChecks, entry.checks);
        TaskProbe<void> disconnecting(setup->updateStatus(false));
        ASSERT_TRUE(disconnecting.wait());
    }
}

TEST_F(SetupActionTest, AProfileSwitchAfterStartUpEmptiesTheLists)
{
    // Until initProvider is true, fullSetup() sends nothing to the core.
    setup->fullSetup();
    EXPECT_EQ(h.core.setupCalls.size(), 0);
    h.container->notifier(initProvider).setValue(true);
    setup->fullSetup();
    EXPECT_EQ(h.container->read(logsProvider).maxLength(), 500);
    EXPECT_EQ(h.container->read(requestsProvider).maxLength(), 500);
    // The lists are replaced before fullSetup() returns, but the apply runs on afterwards, so the
    // test has to wait for the core call.
    ASSERT_TRUE(TestWait::until([&] { return !h.core.setupCalls.isEmpty(); }));
}

namespace
{
    // A RouteLoadGuard whose answers a test sets through the public fields, and which records the
    // loads and failures reported to it.
    class ScriptedRouteLoad final : public RouteLoadGuard
    {
    public:
        std::optional<RouteLoadKey> currentKey() const override { return key; }
        // Comparing an empty optional with a key gives false, so clearing key makes each earlier
        // load stale.
        bool isCurrent(const RouteLoadKey &candidate) const override { return key == candidate; }
        bool hasLoadedRoutes() const override { return routes; }
        void loaded(const RouteLoadKey &done) override { loadedKeys << done; }
        QCoro::Task<> reportFailure(std::optional<RouteLoadKey>, QString step, QString) override
        {
            // Only the step name is kept. The key and the detail text are dropped because the test
            // compares steps alone.
            reports << step;
            co_return;
        }

        std::optional<RouteLoadKey> key = RouteLoadKey { 1, ProfileId(7) };
        bool routes = false;
        QList<RouteLoadKey> loadedKeys;
        QStringList reports;
    };
}

TEST_F(SetupActionTest, AServiceLoadGoneStaleStopsWithoutAReport)
{
    addCurrentProfile();
    ScriptedRouteLoad routeLoad;
    // A second action on the same harness, this time with the scripted guard. The fixture's own
    // setup stays idle in this test.
    SetupAction guarded(h.setupDependencies(routeLoad, dir.path()));
    h.core.holdSetup = true;
    TaskProbe<bool> applying(guarded.applyProfile({ .force = true }));
    // The key may be cleared only once the core has received the call. Earlier, the apply would
    // stop before the setup and the case of a load going stale in flight would not be tested.
    ASSERT_TRUE(TestWait::until([&] { return !h.core.setupCalls.isEmpty(); }));
    routeLoad.key = std::nullopt; // signed out meanwhile
    h.core.setupGate.complete();
    ASSERT_TRUE(applying.wait());
    // The core accepted the configuration, but the load was stale by then: the apply gives false,
    // stores no hash and reports no failure.
    EXPECT_FALSE(applying.result());
    EXPECT_TRUE(routeLoad.reports.isEmpty());
    EXPECT_FALSE(h.global.lastAppliedConfigHash.has_value());

    // A current load whose routes never show is reported as unconfirmed.
    routeLoad.key = RouteLoadKey { 1, ProfileId(7) };
    h.core.holdSetup = false;
    h.core.groupAnswers = { QList<Group> {} };
    const int readsBefore = h.core.groupReads;
    TaskProbe<bool> unconfirmed(guarded.applyProfile({ .force = true }));
    // Each retry of the group read waits 200 ms on the clock.
    for (int attempt = 1; attempt < 3; ++attempt) {
        // The read must have happened before the clock moves, because an advance made before the
        // wait begins would release nothing. The loop lets two waits pass, 400 ms in all.
        ASSERT_TRUE(TestWait::until([&] { return h.core.groupReads >= readsBefore + attempt; }));
        h.clock.advance(200ms);
    }
    ASSERT_TRUE(unconfirmed.wait());
    EXPECT_FALSE(unconfirmed.result());
    // The failing step is reported once by name, and the load is never marked as done.
    EXPECT_EQ(routeLoad.reports, QStringList { u"confirm groups"_s });
    EXPECT_TRUE(routeLoad.loadedKeys.isEmpty());
}

TEST_F(SetupActionTest, CoreParameterBurstsSendOnceAndAModeChangeResetsConnections)
{
    struct Case
    {
        const char *name;
        std::optional<Mode> before;
        bool closeConnections;
        int closes;
        int resets;
    };
    // The mode in force is rule throughout. Connections are touched only if a different earlier
    // mode was noted, and closeConnections then decides between closing them and resetting them.
    const QList<Case> cases {
        { "no mode change noted", std::nullopt, true, 0, 0 },
        { "same mode", Mode::rule, true, 0, 0 },
        { "other mode, closing", Mode::global, true, 1, 0 },
        { "other mode, resetting", Mode::direct, false, 0, 1 },
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The harness is shared by the rows, so the recorders start from zero for each one.
        h.core.configUpdates.clear();
        h.core.connectionCloses = 0;
        h.core.connectionResets = 0;
        AppSettingProps settings = h.container->read(appSettingProvider);
        settings.closeConnections = entry.closeConnections;
        h.container->notifier(appSettingProvider).setValue(settings);
        setup->modeBeforeChange = entry.before;
        // Five requests 100 ms apart. Half a second after the first one the core has still
        // received nothing, and the next 600 ms let a single update out for the whole burst.
        for (int i = 0; i < 5; ++i) {
            setup->updateConfigDebounce();
            h.clock.advance(100ms);
        }
        EXPECT_TRUE(h.core.configUpdates.isEmpty());
        h.clock.advance(600ms);
        ASSERT_TRUE(TestWait::until([&] { return !h.core.configUpdates.isEmpty(); }));
        EXPECT_EQ(h.core.configUpdates.size(), 1);
        EXPECT_EQ(h.core.connectionCloses, entry.closes);
        EXPECT_EQ(h.core.connectionResets, entry.resets);
        // A successful push uses up the noted mode. Left in place, it would make the next push
        // drop the connections again.
        EXPECT_FALSE(setup->modeBeforeChange.has_value());
        // Reading *entry.before is allowed only here: the row without a noted mode expects 0 + 0
        // and does not get in.
        if (entry.closes + entry.resets > 0) {
            EXPECT_TRUE(h.logs.contains(
                u"[MODE-DIAG] mode "_s + enumText(*entry.before) + u" -> Mode.rule, connections reset"_s));
        }
    }
}

TEST_F(SetupActionTest, RefusedOrUnansweredCoreParametersAreShownAsAFailure)
{
    const QList<std::optional<QString>> answers { u"invalid mixed port"_s, std::nullopt };
    for (const std::optional<QString> &answer : answers) {
        // The wait below ends at the first notice, so one left over from the previous answer would
        // end it too early.
        h.ui.notices.clear();
        h.core.updateConfigAnswer = answer;
        setup->modeBeforeChange = Mode::global;
        setup->updateConfigDebounce();
        h.clock.advance(600ms);
        ASSERT_TRUE(TestWait::until([&] { return !h.ui.notices.isEmpty(); }));
        // The core did not take the new mode, so the existing connections stay as they are.
        EXPECT_EQ(h.core.connectionCloses, 0);
        // The mode change is still pending for the next successful push.
        EXPECT_TRUE(setup->modeBeforeChange.has_value());
    }
}

TEST_F(SetupActionTest, APreviewOfAProfileBuildsItsYamlOrShowsWhyNot)
{
    addCurrentProfile();
    // A preview builds the same YAML as an apply but neither writes config.yaml nor calls the
    // core.
    const auto yaml = awaitTask(setup->getProfileWithId(ProfileId(7)));
    ASSERT_TRUE(yaml.has_value());
    EXPECT_TRUE(yaml->contains(u"MATCH,G"_s)) << yaml->toStdString();
    EXPECT_FALSE(QFile::exists(configPath()));
    EXPECT_TRUE(h.core.setupCalls.isEmpty());

    h.core.configReadError = u"profile file is not YAML"_s;
    const auto broken = awaitTask(setup->getProfileWithId(ProfileId(7)));
    // A failed build comes back as a set but empty string, together with a notice. Callers
    // therefore can't tell failure from success by has_value() alone.
    ASSERT_TRUE(broken.has_value());
    EXPECT_TRUE(broken->isEmpty());
    EXPECT_EQ(h.ui.notices.size(), 1);
}

TEST_F(SetupActionTest, EditorsClosingApplyAfterTheFrameAndTicksSampleTraffic)
{
    addCurrentProfile();
    setup->autoApplyProfile();
    // autoApplyProfile() returns before the apply has started, so the core call has to be waited
    // for.
    EXPECT_TRUE(h.core.setupCalls.isEmpty());
    ASSERT_TRUE(TestWait::until([&] { return h.core.setupCalls.size() == 1; }));

    h.core.traffic = Traffic { 10, 20 };
    h.core.totalTraffic = Traffic { 100, 200 };
    TaskProbe<void> connecting(setup->updateStatus(true, true));
    ASSERT_TRUE(connecting.wait());
    for (int i = 0; i < 3; ++i)
        h.clock.advance(1s);
    // The traffic entries may arrive after the tick that asked for them, hence the wait. The list
    // ends up with one entry more than the three ticks.
    ASSERT_TRUE(TestWait::until([&] { return h.container->read(trafficsProvider).size() == 4; }));
    EXPECT_EQ(h.container->read(totalTrafficProvider), (Traffic { 100, 200 }));
    EXPECT_EQ(h.core.trafficFlags.first(), false);
}

TEST_F(SetupActionTest, AnApplyWithoutAProfileAsksForNoTunAuthorisation)
{
    // After a sign-out the service profile is gone while TUN is still wanted.
    container->notifier(patchClashConfigProvider).update([](PatchClashConfig config) {
        config.tun.enable = true;
        return config;
    });
    container->notifier(realTunEnableProvider).setValue(true);
    // A run time of 0 still counts as connected; only a missing value means disconnected.
    container->notifier(runTimeProvider).setValue(qint64(0));
    EXPECT_TRUE(apply(true));
    EXPECT_EQ(adminRequests, 0);
    // With no profile to route, the apply switches the real TUN state off by itself instead of
    // asking for rights.
    EXPECT_FALSE(container->read(realTunEnableProvider));
    EXPECT_TRUE(h.ui.messages.isEmpty());

    // The same settings with a profile do ask, which shows that the missing profile was the reason
    // for the silence before.
    addCurrentProfile();
    EXPECT_TRUE(apply(true));
    EXPECT_EQ(adminRequests, 1);
}

TEST_F(SetupActionTest, DeveloperModeMergesTheUsersOwnNodesAndShowsABrokenMerge)
{
    addCurrentProfile();
    QFile nodes(dir.filePath(u"profiles/mv_custom_nodes.json"_s));
    ASSERT_TRUE(nodes.open(QIODevice::WriteOnly));
    nodes.write(R"([{"name":"🧪 自定义·lab","type":"socks5","server":"127.0.0.9","port":1081}])");
    nodes.close();

    // Off: the profile as it is.
    const auto plain = awaitTask(setup->getProfileWithId(ProfileId(7)));
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->contains(u"127.0.0.9"_s)) << plain->toStdString();

    container->notifier(appSettingProvider).update([](AppSettingProps props) {
        props.developerMode = true;
        return props;
    });
    const auto merged = awaitTask(setup->getProfileWithId(ProfileId(7)));
    ASSERT_TRUE(merged.has_value());
    EXPECT_TRUE(merged->contains(u"127.0.0.9"_s)) << merged->toStdString();

    // A profile whose proxies are no list cannot take them: the build fails
    // with a notice instead of ending the process.
    h.core.profileConfig = Json::parse(R"({"proxies":{"name":"x"},"rules":["MATCH,DIRECT"]})");
    const auto broken = awaitTask(setup->getProfileWithId(ProfileId(7)));
    ASSERT_TRUE(broken.has_value());
    // As with an unreadable profile, the failure is an empty string plus a notice, here one that
    // names the custom nodes.
    EXPECT_TRUE(broken->isEmpty());
    ASSERT_FALSE(h.ui.notices.isEmpty());
    EXPECT_TRUE(h.ui.notices.last().contains(u"custom nodes"_s)) << h.ui.notices.last().toStdString();
}
