// The core side of the composition: the core port and actions, the core
// manager and the set-up hooks, and the process-wide HTTP proxy rule.

#include "ClientRuntime.h"

#include <QCoreApplication>

#include "AppRoot.h"
#include "AppServices.h"
#include "MainWindow.h"
#include "actions/CoreAction.h"
#include "actions/CoreManager.h"
#include "actions/CorePort.h"
#include "actions/GlobalState.h"
#include "actions/KeepAlive.h"
#include "actions/ModeAction.h"
#include "actions/ProfilesAction.h"
#include "actions/ProxiesAction.h"
#include "actions/ServiceProfileRefresh.h"
#include "actions/ServiceRouteLoad.h"
#include "actions/SetupAction.h"
#include "actions/TunPlatform.h"
#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "common/PackageInfo.h"
#include "core/CoreController.h"
#include "core/CoreEventManager.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraConnPrefs.h"
#include "melvora/MelvoraDiagnosis.h"
#include "melvora/MelvoraIssueLog.h"
#include "melvora/MelvoraOwnHosts.h"
#include "melvora/MelvoraRouteLoad.h"
#include "melvora/MelvoraSession.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "melvora/RouteLoadGuard.h"
#include "navigation/PageStack.h"
#include "network/Request.h"
#include "overlays/Overlay.h"
#include "overlays/OverlayHost.h"
#include "pickers/Picker.h"
#include "platform/AppPath.h"
#include "platform/CommandRunner.h"
#include "profile/ProfileFiles.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "settings/Preferences.h"
#include "system/System.h"
#include "views/home/HomeShell.h"
#include "views/proxies/DelayTestEngine.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The route-load guard's view of the service session, the subscription
    /// coordinator and the route-load state.
    class SessionRouteLoadServices final : public RouteLoadServices
    {
    public:
        // Holds references only, so the session, the route-load state and the paths must outlive
        // this object. The runtime declares m_routeLoadState ahead of m_routeLoadServices, so the
        // state is destroyed after this view of it.
        SessionRouteLoadServices(MelvoraSession &session, MelvoraRouteLoad &state, const AppPath &paths)
            : m_session(session)
            , m_state(state)
            , m_paths(paths)
        {
        }

        // An epoch is given only for a usable sign-in: the status must be loggedIn and the token
        // present and not empty. A loggedIn status with an empty token therefore counts as signed
        // out and yields nothing.
        std::optional<qint64> signedInEpoch() const override
        {
            const MelvoraAuthState &auth = m_session.auth().state();
            if (auth.status != MelvoraAuthStatus::loggedIn || !auth.token || auth.token->isEmpty())
                return std::nullopt;
            return auth.sessionEpoch;
        }
        bool isServiceProfileUrl(const QString &url) const override { return isMelvoraProfileUrl(url); }
        bool admissionOpen() const override { return m_session.coordinator().admissionOpen(); }
        QCoro::Task<bool> profileOwnedByCurrentToken() const override
        {
            // Without an import object ownership can't be checked, and the answer is the cautious
            // one: the profile is not owned by the current token.
            MelvoraSubscriptionImport *import = m_session.import();
            if (!import)
                co_return false;
            auto checking = import->profileOwnedByCurrentToken();
            const bool owned = co_await std::move(checking);
            co_return owned;
        }
        QCoro::Task<bool> storedSubscriptionHasRoutes(ProfileId profileId) const override
        {
            // The leading :: picks the free function. Without it the name would resolve to this
            // very member, which hides the free one. This method is no coroutine itself; it hands
            // on the task it gets.
            return ::storedSubscriptionHasRoutes(m_paths.getProfilePath(profileId.value()));
        }
        bool hasLoadedRoutes(const QList<Group> &groups) const override { return ::hasLoadedRoutes(groups); }
        void routeLoadWarning(const QString &step, const QString &error) override
        {
            appLog(routeLoadWarningText(step, error), LogLevel::warning);
        }
        bool wasLoaded(const RouteLoadKey &key) const override { return m_state.wasLoaded(key); }
        void loaded(const RouteLoadKey &key) override { m_state.loaded(key); }
        // The two predicates have the same type but are passed on in a different order: here
        // canRestart comes first, while the state's call gets isCurrent first. A swap would
        // compile without a word, so check both signatures when touching either.
        void failed(const RouteLoadKey &key, std::function<bool()> canRestart, std::function<bool()> isCurrent,
            RouteLoadRestart restart) override
        {
            m_state.failed(key, std::move(isCurrent), std::move(canRestart), std::move(restart));
        }
        QCoro::Task<> reload(
            const RouteLoadKey &key, std::function<bool()> isCurrent, RouteLoadRestart restart) override
        {
            return m_state.reload(key, std::move(isCurrent), std::move(restart));
        }

    private:
        MelvoraSession &m_session;
        MelvoraRouteLoad &m_state;
        const AppPath &m_paths;
    };
}

// Builds the chain in dependency order, since each step dereferences objects made before it: port,
// core action, route load, proxies, latency tests, set-up. m_global, m_melvora and m_container
// must already exist. The core action also needs the set-up action, which is built after it, so
// that link is closed at the end through setHooks.
void ClientRuntime::attachCoreActions()
{
    AppPath &paths = m_root.paths();
    m_corePort = std::make_unique<ControllerCorePort>(m_root.coreController());
    m_coreAction = std::make_unique<CoreAction>(*m_global, *m_corePort, Clock::system());
    // The service profile's route load: tracked per session and profile.
    m_routeLoadState = std::make_unique<MelvoraRouteLoad>([](const QString &stage, const QString &error) {
        appLog(routeLoadWarningText(stage, error), LogLevel::warning);
    });
    m_routeLoadServices = std::make_unique<SessionRouteLoadServices>(*m_melvora, *m_routeLoadState, m_root.paths());
    m_routeLoad = std::make_unique<ServiceRouteLoad>(*m_global, *m_coreAction, *m_routeLoadServices);
    // The session epoch is a callback rather than a value, so each call reads the epoch of that
    // moment and a later sign-in or sign-out is noticed.
    m_proxiesAction = std::make_unique<ProxiesAction>(ProxiesAction::Dependencies {
        .global = *m_global,
        .core = *m_corePort,
        .clock = Clock::system(),
        .debouncer = m_root.debouncer(),
        .sessionEpoch = [this] { return m_melvora->auth().state().sessionEpoch; },
        .hasLoadedRoutes = [](const QList<Group> &groups) { return hasLoadedRoutes(groups); },
        .routeLoadWarning
        = [](const QString &stage,
              const QString &error) { appLog(routeLoadWarningText(stage, error), LogLevel::warning); },
    });
    // Measurements are requested from the core controller and results are written through the
    // proxies action. Delay events the core sends by itself reach this engine by another way, the
    // delayResult hook of the core manager.
    m_delayTests = std::make_unique<DelayTestEngine>(DelayTestEngine::Dependencies {
        .container = *m_container,
        .clock = Clock::system(),
        .getDelay = [this](QString url,
                        QString name) { return m_root.coreController().getDelay(std::move(url), std::move(name)); },
        .setDelay = [this](const Delay &delay) { m_proxiesAction->setDelay(delay); },
    });
    // setupHooks() runs while m_setupAction is still null, so it may only build callbacks and must
    // not use the action itself. The hooks that need the TUN platform, the keep-alive or the mode
    // action are added later, in attachCoreManager.
    m_setupAction = std::make_unique<SetupAction>(SetupAction::Dependencies {
        .global = *m_global,
        .core = *m_corePort,
        .coreAction = *m_coreAction,
        .proxies = *m_proxiesAction,
        .clock = Clock::system(),
        .debouncer = m_root.debouncer(),
        .routeLoad = *m_routeLoad,
        .configFilePath = paths.configFilePath(),
        .profilesPath = paths.profilesPath(),
        .defaultUserAgent = packageUserAgent(),
        .hooks = setupHooks(),
    });
    // Closes the loop between the two actions: the core action asks the set-up action whether the
    // connection is on, and goes through it to connect again or to apply the profile after a
    // restart. The callbacks look up m_setupAction when called, not when stored.
    m_coreAction->setHooks({
        .isStart = [this] { return m_setupAction->isStart(); },
        .connectAfterRestart = [this] { return m_setupAction->updateStatus(true, true); },
        .reapplyProfile = [this]() -> QCoro::Task<> {
            // `this` is read before the first suspension; after it the coroutine touches only its
            // own local task, not the closure.
            auto applying = m_setupAction->applyProfile({ .force = true });
            co_await std::move(applying);
        },
        .updateGroups = [this] { return m_proxiesAction->updateGroups(); },
    });
}

// Runs after attachCoreActions, whose set-up action it dereferences here. m_services must be set,
// and m_picker must hold its final object, because the pick hooks copy its raw pointer now and
// would not notice a replacement.
void ClientRuntime::attachCoreManager()
{
    m_coreNotices = std::make_unique<CoreNoticeMemory>();
    m_connPrefs = std::make_unique<MelvoraConnPrefs>(m_root.preferences());
    m_tunPlatform = std::make_unique<SystemTunPlatform>(m_services->system(), *m_connPrefs);
    m_profilesAction = std::make_unique<ProfilesAction>(ProfilesAction::Dependencies {
        .global = *m_global,
        .request = m_root.request(),
        .clock = Clock::system(),
        .paths = m_root.paths(),
        .ids = m_root.snowflake(),
        .hooks = {
            .popToFirstRoute =
                [this] {
                    // Gives null when the window is absent or of another type; the overlay and
                    // navigator steps below are then both skipped, and the call does nothing.
                    auto *window = dynamic_cast<MainWindow *>(m_window.get());
                    // Sheets and dialogs are overlays over the navigator: they
                    // close too, top first.
                    if (material::OverlayHost *host = window ? material::OverlayHost::of(window) : nullptr) {
                        // The walk goes over a local list, so overlays that leave the host while
                        // being dismissed don't disturb the iteration. With a sheet opened first
                        // and a dialog over it, the reverse order closes the dialog, then the
                        // sheet.
                        const QList<material::Overlay *> open = host->overlays();
                        for (auto it = open.crbegin(); it != open.crend(); ++it) {
                            // Asked again at each turn, as dismissing an upper overlay may already
                            // have closed this one.
                            if ((*it)->isOpen())
                                (*it)->dismiss();
                        }
                    }
                    if (HomeShell *home = window ? window->homeShell() : nullptr)
                        home->rootNavigator()->popToFirst();
                },
            .pickFile = [picker = m_picker.get()]() -> QCoro::Task<tl::expected<std::optional<PickedFile>, QString>> {
                auto picking = picker->pickerFile();
                const auto picked = co_await std::move(picking);
                // Only the message of a failed pick is kept, since the hook's error type is plain
                // text. A success is passed on unchanged, and its optional can still be empty.
                if (!picked)
                    co_return tl::unexpected(picked.error().message);
                co_return *picked;
            },
            .pickQrCode = [picker = m_picker.get()] { return picker->pickerConfigQRCode(); },
            .applyProfileDebounce = [this] { m_setupAction->applyProfileDebounce(); },
            .disconnect = [this] { return m_setupAction->updateStatus(false); },
            // The service's own subscriptions: left alone until its session is plugged in.
            .refreshServiceProfile =
                [this](Profile profile) {
                    // The pointer is fetched on every call, so a session attached later takes
                    // effect without rebuilding the profiles action. Until then null is passed.
                    return ServiceProfileRefresh::refreshForPass(m_serviceRefresh.get(), std::move(profile));
                },
            .isServiceUrl = [](const QString &url) { return isMelvoraProfileUrl(url); },
            // Without a connected core nothing waits for one: the action
            // removes the files itself.
            .coreDeleteFile = [this](QString path) -> QCoro::Task<QString> {
                // The status is read at call time and answered with a text at once, before any
                // request goes to the controller.
                if (m_container->read(coreStatusProvider) != CoreStatus::connected)
                    co_return u"the core is not connected"_s;
                auto deleting = m_root.coreController().deleteFile(std::move(path));
                const QString answer = co_await std::move(deleting);
                co_return answer;
            },
        },
    });
    m_modeAction = std::make_unique<ModeAction>(ModeAction::Dependencies {
        .global = *m_global,
        .proxies = *m_proxiesAction,
        .rememberSelection = [this](const QString &group,
                                 const QString &proxy) { m_profilesAction->updateCurrentSelectedMap(group, proxy); },
    });
    // The keep-alive keeps no start times of its own here; both callbacks read them from the
    // set-up action, so the two can't drift apart.
    m_keepAlive = std::make_unique<KeepAlive>(KeepAlive::Dependencies {
        .global = *m_global,
        .clock = Clock::system(),
        .commands = CommandRunner::platform(),
        .startTime = [this] { return m_setupAction->startTime(); },
        .connectedAt = [this] { return m_setupAction->connectedAt(); },
    });

    m_setupAction->setTunPlatform(*m_tunPlatform, [this] { m_setupAction->updateConfigDebounce(); });
    // A reference into the live action, not a copy: the assignments below change the hooks it
    // already holds. They could not be filled by setupHooks() because the objects they call did
    // not exist then.
    SetupAction::Hooks &hooks = m_setupAction->hooks();
    hooks.requestAdmin = [this](bool wanted, bool automatic) { return m_setupAction->requestAdmin(wanted, automatic); };
    hooks.startKeepalive = [this] { m_keepAlive->start(); };
    hooks.stopKeepalive = [this] { m_keepAlive->stop(); };
    // The connect-time conflict checks ask the platform who else carries
    // traffic; the hooks the caller gave win.
    if (!hooks.detectThirdPartyTunnel)
        hooks.detectThirdPartyTunnel = [this] { return m_tunPlatform->detectThirdPartyTunnel(); };
    if (!hooks.thirdPartyDisplayName)
        hooks.thirdPartyDisplayName
            = [this](const QString &owner) { return m_tunPlatform->thirdPartyDisplayName(owner); };
    if (!hooks.listOtherProxyProcesses)
        hooks.listOtherProxyProcesses = [this] { return m_services->system().listOtherProxyProcesses(); };
    // The hook returns nothing and so can't be awaited. QCoro::connect lets the check run on its
    // own and drops its result; the keep-alive is the context object that bounds the life of the
    // empty continuation.
    hooks.verifyTunConnected
        = [this] { QCoro::connect(m_setupAction->verifyDesktopTunConnected(), m_keepAlive.get(), [] {}); };
    hooks.verifySystemProxyConnected
        = [this] { QCoro::connect(m_setupAction->verifyDesktopSystemProxyConnected(), m_keepAlive.get(), [] {}); };
    hooks.repairGlobalBinding = [this] { return m_modeAction->repairGlobalBinding(); };
    if (!hooks.portAccepts)
        hooks.portAccepts = [](int port) { return loopbackPortAccepts(port, std::chrono::seconds(1)); };

    // Core events come in over the bus and leave through these hooks: delays to the latency
    // engine, group changes to the proxies action, set-up, disconnect and crash recovery to the
    // set-up action. m_issueLog must exist before loadIssueLog is called.
    m_coreManager = std::make_unique<CoreManager>(CoreManager::Dependencies {
        .global = *m_global,
        .bus = coreEventManager(),
        .core = *m_corePort,
        .clock = Clock::system(),
        .debouncer = m_root.debouncer(),
        .notices = *m_coreNotices,
        .testHost = {},
        .hooks = {
            .loadIssueLog = [this] { m_issueLog->load(); },
            .fullSetup = [this] { m_setupAction->fullSetup(); },
            .recordModeBeforeChange = [this](Mode mode) { m_setupAction->modeBeforeChange = mode; },
            .updateConfigDebounce = [this] { m_setupAction->updateConfigDebounce(); },
            .delayResult = [this](const Delay &delay) { m_delayTests->onCoreDelayEvent(delay); },
            .updateGroupsDebounce = [this] { m_proxiesAction->updateGroupsDebounce(); },
            .getExternalProvider
            = [this](QString name) { return m_root.coreController().getExternalProvider(std::move(name)); },
            .isForeground = [this] { return windowShown(); },
            .disconnect = [this] { return m_setupAction->updateStatus(false); },
            .recoverAfterCoreCrash = [this] { return m_setupAction->recoverAfterCoreCrash(); },
        },
    });
    // Started last, once every object the hooks reach has been built; an event handled earlier
    // could run into a null pointer.
    m_coreManager->start();
    appLog(u"core manager listening to core events"_s);
}

// Works on a copy of the caller's hooks and fills only the empty entries, so a hook given at
// creation wins over the default and m_hooks itself stays as it was.
SetupAction::Hooks ClientRuntime::setupHooks()
{
    AppPath &paths = m_root.paths();
    SetupAction::Hooks hooks = m_hooks.setup;
    // The exact opposite of the core manager's isForeground; both rest on windowShown(), so the
    // two actions agree on the window's state.
    if (!hooks.windowHidden)
        hooks.windowHidden = [this] { return !windowShown(); };
    if (!hooks.checkProfileFile)
        hooks.checkProfileFile = [this](Profile profile) {
            return ProfileExtension::checkAndUpdateAndCopy(m_root.paths(), std::move(profile), m_root.request());
        };
    // Capturing `paths` by reference is sound after this function returns: it refers to the object
    // owned by the root, which must outlive the runtime, not to the local name.
    if (!hooks.scriptText)
        hooks.scriptText
            = [&paths](const Script &script) -> QCoro::Task<tl::expected<std::optional<QString>, QString>> {
            // The parameter is a reference to the caller's script, which may be gone once the
            // coroutine suspends. The copy lives in the coroutine frame until the reading ends.
            const Script held = script;
            auto reading = held.content(paths);
            auto text = co_await std::move(reading);
            co_return text;
        };
    // Started without waiting: the hook returns at once, and nothing is reported back when the
    // providers have been synchronised.
    if (!hooks.syncProviders)
        hooks.syncProviders
            = [this] { QCoro::connect(m_container->notifier(providersProvider).syncProviders(), this, [] {}); };
    return hooks;
}

// Copies three values from the container into a shared block that the proxy rule reads from other
// threads. The container itself is never touched from the rule. fireImmediately fills the block
// with the current values before the rule is installed, so its first reading doesn't see mere
// defaults.
void ClientRuntime::followProxyRule()
{
    // Captures the shared state and not `this`. Every write goes through here, so none can miss
    // the lock. Each call locks separately: a reader may see a new isStart together with a port
    // that is about to change.
    const auto update = [state = m_proxyRule](auto change) {
        const std::lock_guard guard(state->mutex);
        change(state->inputs);
    };
    // Subscriptions are kept in m_subscriptions, which is declared after m_container and therefore
    // destroyed before it.
    m_subscriptions.push_back(m_container->listen(
        isStartProvider, this, [update](bool on) { update([on](ProxyRuleInputs &rule) { rule.isStart = on; }); },
        StateListen::fireImmediately));
    m_subscriptions.push_back(m_container->listen(
        suspendProvider, this, [update](bool on) { update([on](ProxyRuleInputs &rule) { rule.suspended = on; }); },
        StateListen::fireImmediately));
    // Runs for any change of the config, and simply stores the port again if it is the same.
    m_subscriptions.push_back(m_container->listen(
        patchClashConfigProvider, this,
        [update](const PatchClashConfig &config) {
            update([port = static_cast<int>(config.mixedPort)](ProxyRuleInputs &rule) { rule.mixedPort = port; });
        },
        StateListen::fireImmediately));
    // The rule outlives the runtime (Qt owns it), so it shares the state.
    TorvaneHttpOverrides::install([state = m_proxyRule] {
        const std::lock_guard guard(state->mutex);
        // Returns a copy, made before the guard unlocks, so the caller can use it without the
        // lock. After a start with mixedPort 7890, the next call gives isStart true and mixedPort
        // 7890.
        return state->inputs;
    });
}
