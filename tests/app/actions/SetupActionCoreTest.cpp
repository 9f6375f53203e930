/*
 * Drives SetupAction through applying a profile, connecting, carrying traffic and disconnecting,
 * and checks the state container, the messages shown and the files written. The first fixture
 * talks to a separate core process over real IPC, so ports are really bound and an HTTP request
 * really passes through the core. The second puts a scripted handler under the real controller in
 * order to withhold an answer. In both, the actions share one GlobalState and one container, and
 * the settings in that container decide which port the core is told to use.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

#include "ActionFakes.h"
#include "FakeCommandRunner.h"
#include "FakeCoreHandler.h"
#include "Loopback.h"
#include "NoRouteLoad.h"
#include "RunTask.h"
#include "StandInCore.h"
#include "TestHttpServer.h"
#include "Wait.h"
#include "actions/CoreAction.h"
#include "actions/CorePort.h"
#include "actions/GlobalState.h"
#include "actions/ProxiesAction.h"
#include "actions/SetupAction.h"
#include "common/Clock.h"
#include "common/Debouncer.h"
#include "core/CoreController.h"
#include "core/CoreEventManager.h"
#include "core/CoreService.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "models/AppState.h"
#include "models/Config.h"
#include "platform/AppPath.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "providers/StoredLists.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    /// The client's actions over the stand-in core: a real core process, the
    /// real IPC library, the real controller and one state container.
    class SetupActionCoreTest : public ::testing::Test
    {
    protected:
        // The order follows what each object needs: the core start supplies paths, service and
        // controller, these feed the state services, and the container is set on global before the
        // actions are built on it.
        void SetUp() override
        {
            // A fatal assertion inside a helper returns only from that helper. Without this
            // wrapper SetUp would go on after a failed start and dereference paths and controller
            // while they may still be null.
            ASSERT_NO_FATAL_FAILURE(startStandInCore({ root, commands, bus, paths, service, controller }));
            QDir().mkpath(paths->profilesPath());
            port = std::make_unique<ControllerCorePort>(*controller);
            database = std::make_unique<Database>(root.filePath(u"home/database.sqlite"_s));

            services.clock = &Clock::system();
            services.database = database.get();
            services.coreController = controller.get();
            services.paths = paths.get();
            Config config;
            // The port is picked at construction and placed in the container's first
            // configuration, so the core's configuration and the proxied request in the first test
            // use the same number.
            config.patchClashConfig.mixedPort = mixedPort;
            config.patchClashConfig.tun.enable = false;
            std::vector<StateOverride> overrides = buildAppStateOverrides(AppState {});
            for (StateOverride &entry : buildConfigOverrides(config))
                overrides.push_back(std::move(entry));
            container = std::make_unique<StateContainer>(services, overrides);
            global.setContainer(*container);
            settingsFollower = container->listen(configProvider, container.get(), [](const Config &) {});

            coreAction = std::make_unique<CoreAction>(global, *port, Clock::system());
            proxies = std::make_unique<ProxiesAction>(ProxiesAction::Dependencies {
                .global = global, .core = *port, .clock = Clock::system(), .debouncer = debouncer });
            setup = std::make_unique<SetupAction>(SetupAction::Dependencies {
                .global = global,
                .core = *port,
                .coreAction = *coreAction,
                .proxies = *proxies,
                .clock = Clock::system(),
                .debouncer = debouncer,
                .routeLoad = routeLoad,
                .configFilePath = paths->configFilePath(),
                .profilesPath = paths->profilesPath(),
                .defaultUserAgent = u"melvora-test"_s,
                .hooks = { .windowHidden = [] { return false; } },
            });
            // CoreAction and SetupAction depend on each other: setup is built with a reference to
            // coreAction, and coreAction reaches back through these hooks. They are set only now
            // that setup exists, and they look it up through the fixture at each call.
            coreAction->setHooks({
                .isStart = [this] { return setup->isStart(); },
                .connectAfterRestart = [this] { return setup->updateStatus(true, true); },
                .reapplyProfile = [this]() -> QCoro::Task<> {
                    auto applying = setup->applyProfile({ .force = true });
                    co_await std::move(applying);
                },
                .updateGroups = [this] { return proxies->updateGroups(); },
            });
        }

        void TearDown() override
        {
            // Setup goes first, so its tick no longer runs while the controller shuts the core
            // down. After this the hooks of coreAction would find no setup and must not be called.
            // The controller itself may be null if SetUp stopped early.
            setup.reset();
            if (controller) {
                EXPECT_TRUE(awaitTask(controller->destroy(), 30s));
            }
        }

        /// A local profile: its only group picks a direct outbound first.
        void addLocalProfile()
        {
            // Id 7 links three things that must agree: the file name, the record in the list and
            // the current profile id.
            QFile file(paths->getProfilePath(7));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The placeholder becomes a port picked as free, so the second proxy has no server
            // behind it. The MATCH rule sends everything to Choose, which starts on its first
            // entry, local; a request that gets through has therefore used the direct outbound.
            file.write(QStringLiteral(R"(proxies:
  - {name: local, type: direct}
  - {name: dead, type: socks5, server: 127.0.0.1, port: %1}
proxy-groups:
  - {name: Choose, type: select, proxies: [local, dead]}
rules:
  - MATCH,Choose
)")
                           .arg(Loopback::freePort())
                           .toUtf8());
            file.close();
            Profile profile;
            profile.id = ProfileId(7);
            profile.label = u"local"_s;
            container->notifier(profilesProvider).setAndReorder({ profile });
            container->notifier(currentProfileIdProvider).setValue(ProfileId(7));
        }

        void startCore()
        {
            // The tests apply a profile only after all of these steps: connect, initialise, then
            // mark the app as initialised. A failed assertion skips the later steps but leaves
            // only this helper.
            ASSERT_TRUE(awaitTask(coreAction->connectCore(), 30s));
            ASSERT_EQ(container->read(coreStatusProvider), CoreStatus::connected);
            ASSERT_TRUE(awaitTask(coreAction->initCore(), 30s));
            container->notifier(initProvider).setValue(true);
        }

        // Members are destroyed in reverse order, so the temporary directory outlives the core,
        // the database and the actions that have files in it.
        QTemporaryDir root;
        std::unique_ptr<AppPath> paths;
        FakeCommandRunner commands { CommandResult { 0, QStringLiteral("root:wheel -rwsr-xr-x\n"), {} } };
        CoreEventManager bus;
        std::unique_ptr<CoreService> service;
        std::unique_ptr<CoreController> controller;
        std::unique_ptr<ControllerCorePort> port;
        std::unique_ptr<Database> database;
        quint16 mixedPort = Loopback::freePort();
        StateServices services;
        std::unique_ptr<StateContainer> container;
        StateSubscription settingsFollower;
        RecordingUiHost ui;
        QStringList logs;
        GlobalState global { ui, [this](const QString &text, LogLevel) { logs.push_back(text); } };
        Debouncer debouncer { Clock::system() };
        NoRouteLoad routeLoad;
        std::unique_ptr<CoreAction> coreAction;
        std::unique_ptr<ProxiesAction> proxies;
        std::unique_ptr<SetupAction> setup;
        TestHttpServer http;
    };
}

TEST_F(SetupActionCoreTest, ALocalProfileIsAppliedConnectedCarriesTrafficAndDisconnects)
{
    startCore();
    EXPECT_TRUE(logs.contains(u"init result: true"_s)) << logs.join(u'\n').toStdString();
    addLocalProfile();

    // Connect as at launch: the configuration is written, the core loads it
    // while the session starts, the groups are published.
    ASSERT_TRUE(awaitTask(setup->updateStatus(true, true), 30s));
    QFile written(paths->configFilePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // If the port picked were 50123, for example, the file would have to contain "mixed-port:
    // 50123".
    EXPECT_TRUE(written.readAll().contains(QByteArray("mixed-port: ").append(QByteArray::number(mixedPort))));
    written.close();
    ASSERT_TRUE(global.lastAppliedConfigHash.has_value());
    // The port, and so the configuration, differs from run to run; only the length of the hash can
    // be fixed here.
    EXPECT_EQ(global.lastAppliedConfigHash->size(), 32);
    const QList<Group> groups = container->read(groupsProvider).get();
    ASSERT_FALSE(groups.isEmpty());
    EXPECT_TRUE(std::any_of(groups.cbegin(), groups.cend(), [](const Group &g) { return g.name == u"Choose"_s; }));
    EXPECT_TRUE(setup->ticking());
    EXPECT_TRUE(container->read(runTimeProvider).has_value());
    EXPECT_TRUE(logs.contains(u"setup ===> 7"_s)) << logs.join(u'\n').toStdString();

    // The client's own traffic really goes through the core's mixed port.
    http.route(u"/hello"_s, TestHttpResponse::ok("hello through the core"));
    QNetworkAccessManager network;
    // Using the mixed port as an HTTP proxy proves more than the connected state does: the reply
    // arrives only if the core listens there and forwards the request.
    network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, mixedPort));
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(http.url(u"/hello"_s))));
    ASSERT_TRUE(TestWait::until([&] { return reply->isFinished(); }));
    ASSERT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll(), "hello through the core");

    // The 1 s tick samples the traffic into the state.
    EXPECT_TRUE(TestWait::until(
        [&] {
            const Traffic total = container->read(totalTrafficProvider);
            return total.up > 0 && total.down > 0 && !container->read(trafficsProvider).isEmpty();
        },
        10s));
    EXPECT_TRUE(setup->isStart());

    // Nothing changed: a plain apply neither writes nor asks the core.
    ASSERT_TRUE(QFile::remove(paths->configFilePath()));
    const auto again = awaitTask(setup->applyProfile({}), 30s);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again);
    EXPECT_FALSE(QFileInfo::exists(paths->configFilePath()));

    // Disconnecting ends the session; the core keeps running.
    ASSERT_TRUE(awaitTask(setup->updateStatus(false), 30s));
    EXPECT_FALSE(container->read(runTimeProvider).has_value());
    EXPECT_FALSE(setup->ticking());
    EXPECT_FALSE(setup->isStart());
    EXPECT_TRUE(container->read(trafficsProvider).isEmpty());
    EXPECT_TRUE(controller->isCompleted());
    EXPECT_EQ(container->read(coreStatusProvider), CoreStatus::connected);
}

TEST_F(SetupActionCoreTest, AMixedPortHeldByAnotherProgramFailsTheConnectionUntilItIsFreed)
{
    startCore();
    addLocalProfile();
    const AppLocalizations texts = actionTexts();
    http.route(u"/hello"_s, TestHttpResponse::ok("hello through the core"));

    struct Case
    {
        const char *name;
        bool isInit; // connecting as at launch or after a restart, or with the core up
        std::optional<bool> portAccepts; // the probe's answer; none: no probe
        bool heldByOther; // the message names the port in use, else the core's failure
    };
    // The port is really held in all three cases; what varies is what the client is told. With no
    // probe installed the port is named in the message. With one, its scripted answer chooses:
    // true names the port, false gives the general bind failure even though another program does
    // hold it.
    const QList<Case> cases {
        { "with the core up, no probe", false, std::nullopt, true },
        { "as at launch, the probe finds the holder", true, true, true },
        { "the probe finds nobody: the core failed", false, false, false },
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The hook stays set from one case to the next, so it is emptied first; the case without
        // an answer then runs with no probe.
        setup->hooks().portAccepts = {};
        if (entry.portAccepts)
            setup->hooks().portAccepts = [answer = *entry.portAccepts](int) -> QCoro::Task<bool> { co_return answer; };
        ui.messages.clear();
        // Left over from the previous case, this value would satisfy the check below without a new
        // failure.
        global.startFailureShownAt.reset();

        // Another program listens on the mixed port before the user connects.
        // It takes a port of its own first and the settings follow: a port
        // picked free earlier may be taken by anyone meanwhile.
        auto other = std::make_unique<QTcpServer>();
        ASSERT_TRUE(other->listen(QHostAddress::LocalHost, 0)) << other->errorString().toStdString();
        const quint16 heldPort = other->serverPort();
        container->notifier(patchClashConfigProvider).update([heldPort](PatchClashConfig config) {
            config.mixedPort = heldPort;
            return config;
        });
        ASSERT_TRUE(awaitTask(setup->applyProfile({ .force = true }), 30s));
        const QString message = entry.heldByOther ? texts.mvMixedPortInUse(heldPort) : texts.mvCoreFailedToBindPort();
        // This assertion says only that the call finished in time. That the connection failed is
        // read from the run time, the tick, the start time and the message.
        ASSERT_TRUE(awaitTask(setup->updateStatus(true, entry.isInit), 30s));
        EXPECT_FALSE(container->read(runTimeProvider).has_value()) << "the session shows as connected";
        EXPECT_FALSE(setup->ticking());
        EXPECT_FALSE(setup->startTime().has_value());
        ASSERT_EQ(ui.messages.size(), 1);
        EXPECT_EQ(ui.messages.first().message, message);
        // The connect button's time-out does not name another cause.
        EXPECT_TRUE(global.startFailureShownAt.has_value());

        // Freed, the port is the core's on the next connect and carries traffic.
        other.reset();
        // Destroying the server closed its socket. The same call with the same settings now
        // succeeds, so the failed attempt left nothing behind that blocks a retry.
        ASSERT_TRUE(awaitTask(setup->updateStatus(true, entry.isInit), 30s));
        EXPECT_TRUE(container->read(runTimeProvider).has_value());
        EXPECT_TRUE(setup->ticking());
        QNetworkAccessManager network;
        network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, heldPort));
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(http.url(u"/hello"_s))));
        ASSERT_TRUE(TestWait::until([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->readAll(), "hello through the core");
        EXPECT_EQ(ui.messages.size(), 1);
        ASSERT_TRUE(awaitTask(setup->updateStatus(false), 30s));
        EXPECT_FALSE(container->read(runTimeProvider).has_value());
    }
}

TEST_F(SetupActionCoreTest, MovingTheMixedPortOntoATakenOneEndsTheSession)
{
    startCore();
    addLocalProfile();
    ASSERT_TRUE(awaitTask(setup->updateStatus(true, true), 30s));
    ASSERT_TRUE(container->read(runTimeProvider).has_value());

    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    // This server has a port of its own while the session holds the old one, so the change asks
    // the core to move from a working port to a taken one.
    const int taken = other.serverPort();
    container->notifier(patchClashConfigProvider).update([taken](PatchClashConfig config) {
        config.mixedPort = taken;
        return config;
    });
    setup->updateConfigDebounce();
    ASSERT_TRUE(TestWait::until([&] { return !container->read(runTimeProvider).has_value(); }, 10s))
        << "still connected without a mixed port";
    EXPECT_FALSE(setup->ticking());
    // The loss is told once, as a message that names the port, and not a second time as a notice.
    ASSERT_EQ(ui.messages.size(), 1);
    EXPECT_EQ(ui.messages.first().message, actionTexts().mvMixedPortInUse(taken));
    EXPECT_TRUE(ui.notices.isEmpty()) << ui.notices.join(u'\n').toStdString();
}

TEST_F(SetupActionCoreTest, AConfigurationTheCoreRefusesRecordsNoHash)
{
    startCore();
    addLocalProfile();
    // A group naming a proxy that does not exist does not load.
    QFile file(paths->getProfilePath(7));
    // Opening for writing truncates the file, so this replaces the profile that addLocalProfile()
    // wrote under the same id, and the record needs no change.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("proxies: []\nproxy-groups:\n  - {name: Broken, type: select, proxies: [missing]}\nrules:\n  - "
               "MATCH,Broken\n");
    file.close();

    const auto applied = awaitTask(setup->applyProfile({ .force = true }), 30s);
    ASSERT_TRUE(applied.has_value());
    EXPECT_FALSE(*applied);
    // A recorded hash makes a later plain apply skip its work. If a refused configuration left
    // one, the next apply would report success without the core having loaded anything.
    EXPECT_FALSE(global.lastAppliedConfigHash.has_value());
}

TEST_F(SetupActionCoreTest, AFirstRunWithoutAProfileLoadsAnEmptyConfigurationAndKeepsTheCore)
{
    startCore();
    PatchClashConfig settings = container->read(patchClashConfigProvider);
    settings.tun.enable = true;
    container->notifier(patchClashConfigProvider).setValue(settings);
    const auto applied = awaitTask(setup->applyProfile({ .force = true }), 30s);
    ASSERT_TRUE(applied.has_value());
    EXPECT_TRUE(*applied) << logs.join(u'\n').toStdString();
    // The optional holds a value here, whereas a refused configuration leaves it without one.
    EXPECT_EQ(global.lastAppliedConfigHash, std::optional<QString>(QString()));
    // Expecting until() to fail means watching for the full 2 s, because a core that stops may do
    // so only some time after the apply has returned.
    EXPECT_FALSE(TestWait::until([&] { return !controller->isCompleted(); }, 2s));
}

namespace
{
    /// The real controller over a core that does not answer reading the
    /// profile but would accept whatever it is asked to load.
    class SilentProfileReadTest : public ::testing::Test
    {
    protected:
        SilentProfileReadTest()
        {
            // Only the load request gets a prepared reply; reading the profile gets none. A load
            // would be accepted, so a false result does not come from a refused load.
            core.reply(ActionMethod::setupConfig, Json(""));
            QDir().mkpath(paths.profilesPath());
            services.clock = &Clock::system();
            services.database = &database;
            services.paths = &paths;
            Config config;
            config.patchClashConfig.tun.enable = false;
            std::vector<StateOverride> overrides = buildAppStateOverrides(AppState {});
            for (StateOverride &entry : buildConfigOverrides(config))
                overrides.push_back(std::move(entry));
            container = std::make_unique<StateContainer>(services, overrides);
            global.setContainer(*container);
            settingsFollower = container->listen(configProvider, container.get(), [](const Config &) {});
            setup = std::make_unique<SetupAction>(SetupAction::Dependencies {
                .global = global,
                .core = port,
                .coreAction = coreAction,
                .proxies = proxies,
                .clock = Clock::system(),
                .debouncer = debouncer,
                .routeLoad = routeLoad,
                .configFilePath = paths.configFilePath(),
                .profilesPath = paths.profilesPath(),
                .defaultUserAgent = u"melvora-test"_s,
                .hooks = { .windowHidden = [] { return false; } },
            });
        }

        QTemporaryDir root;
        AppPath paths { AppPath::Locations {
            root.filePath(u"home"_s), root.filePath(u"downloads"_s), root.filePath(u"tmp"_s), {} } };
        FakeCoreHandler core;
        // One fake serves as both of the controller's core arguments, so the test has a single
        // record of calls to inspect.
        CoreController controller { core, core, paths };
        ControllerCorePort port { controller };
        Database database { root.filePath(u"home/database.sqlite"_s) };
        StateServices services;
        std::unique_ptr<StateContainer> container;
        StateSubscription settingsFollower;
        RecordingUiHost ui;
        GlobalState global { ui, [](const QString &, LogLevel) {} };
        Debouncer debouncer { Clock::system() };
        NoRouteLoad routeLoad;
        CoreAction coreAction { global, port, Clock::system() };
        ProxiesAction proxies { ProxiesAction::Dependencies {
            .global = global, .core = port, .clock = Clock::system(), .debouncer = debouncer } };
        std::unique_ptr<SetupAction> setup;
    };
}

TEST_F(SilentProfileReadTest, NoAnswerFailsBeforeTheConfigurationIsWritten)
{
    // The port and the rule are not in the profile written below, so a rewrite from that profile
    // would show in the byte comparison.
    const QByteArray good = "mixed-port: 7890\nrules:\n  - MATCH,DIRECT\n";
    QFile config(paths.configFilePath());
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(good);
    config.close();
    QFile profileFile(paths.getProfilePath(7));
    ASSERT_TRUE(profileFile.open(QIODevice::WriteOnly));
    profileFile.write("proxies: []\n");
    profileFile.close();
    Profile profile;
    profile.id = ProfileId(7);
    profile.label = u"local"_s;
    container->notifier(profilesProvider).setAndReorder({ profile });
    container->notifier(currentProfileIdProvider).setValue(ProfileId(7));

    const auto applied = awaitTask(setup->applyProfile({ .force = true }), 30s);
    // Having a value at all shows that the apply gives up by itself within 30 s instead of waiting
    // for the core for ever.
    ASSERT_TRUE(applied.has_value());
    EXPECT_FALSE(*applied);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), good) << "the configuration was replaced";
    // The unchanged file alone would not show this, since the core could still have been told to
    // load. Both the write and the load have to come after a successful read of the profile.
    for (const FakeCoreHandler::Call &call : core.calls())
        EXPECT_NE(call.method, ActionMethod::setupConfig) << "the core was asked to load something";
}
