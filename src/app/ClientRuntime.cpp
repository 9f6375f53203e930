#include "ClientRuntime.h"

#include <QApplication>
#include <QCoroTask>
#include <QDesktopServices>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "AppRoot.h"
#include "AppServices.h"
#include "MainWindow.h"
#include "actions/AppLifecycle.h"
#include "actions/BuiltinNameservers.h"
#include "actions/CommonActions.h"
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
#include "actions/StartupSequence.h"
#include "actions/ThemeAction.h"
#include "actions/TunPlatform.h"
#include "actions/UiHost.h"
#include "actions/ui/InitErrorScreen.h"
#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "common/Debouncer.h"
#include "common/FileExt.h"
#include "common/PackageInfo.h"
#include "common/Snowflake.h"
#include "core/CoreController.h"
#include "core/CoreEventManager.h"
#include "database/Database.h"
#include "l10n/AppLocalizations.h"
#include "l10n/ui/LocalizationScope.h"
#include "manager/AutoLaunch.h"
#include "manager/LinkManager.h"
#include "manager/LinkServer.h"
#include "manager/appstate/AppStateManager.h"
#include "manager/appstate/ProxyManager.h"
#include "manager/appstate/Render.h"
#include "manager/appstate/ui/StatusManager.h"
#include "manager/appstate/ui/ThemeManager.h"
#include "manager/ui/ClientShellActions.h"
#include "manager/ui/MainWindowService.h"
#include "manager/ui/ShellManagers.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraConnPrefs.h"
#include "melvora/MelvoraDetection.h"
#include "melvora/MelvoraDiagnosis.h"
#include "melvora/MelvoraIssueLog.h"
#include "melvora/MelvoraOwnHosts.h"
#include "melvora/MelvoraRemoteConfig.h"
#include "melvora/MelvoraRouteLoad.h"
#include "melvora/MelvoraSession.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "melvora/RouteLoadGuard.h"
#include "navigation/PageStack.h"
#include "network/PublicIpLookup.h"
#include "network/Request.h"
#include "network/SilentUpdateCheck.h"
#include "overlays/Dialog.h"
#include "overlays/Notifier.h"
#include "pickers/Picker.h"
#include "pickers/ui/QtFileDialogs.h"
#include "platform/AppPath.h"
#include "platform/CommandRunner.h"
#include "platform/SingleInstanceLock.h"
#include "profile/Migration.h"
#include "profile/ProfileFiles.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "proxy/Proxy.h"
#include "settings/ConfigStore.h"
#include "settings/DavPasswordStore.h"
#include "settings/Preferences.h"
#include "settings/credentials/CredentialStoreImpl.h"
#include "system/MacOS.h"
#include "system/MessagePresenter.h"
#include "system/Permissions.h"
#include "system/System.h"
#include "views/gate/MelvoraGate.h"
#include "views/gate/MelvoraPlanGuide.h"
#include "views/home/HomeShell.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"
#include "views/proxies/DelayTestEngine.h"
#include "views/shell/Navigation.h"
#include "views/shell/SessionSidebarServices.h"
#include "views/shell/ShellPages.h"
#include "views/signin/BrowserSignIn.h"
#include "views/signin/SignInPages.h"
#include "widgets/Scopes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cxxabi.h>
#include <exception>

using namespace Qt::StringLiterals;

namespace
{
    /// Messages and notices over the main window.
    class WindowUiHost final : public UiHost
    {
    public:
        explicit WindowUiHost(std::function<QWidget *()> window)
            : m_window(std::move(window))
        {
        }

        QCoro::Task<std::optional<bool>> showMessage(
            QString title, QString message, QString confirmText, bool cancelable) override
        {
            QWidget *over = m_window();
            if (!over)
                co_return std::nullopt;
            auto *dialog = new material::Dialog(over);
            dialog->setTitle(title);
            dialog->setText(message);
            if (cancelable)
                dialog->addAction(AppLocalizations::current().cancel(), false);
            dialog->addAction(confirmText, true);
            dialog->open(over);
            auto closing = dialog->result();
            const QVariant result = co_await std::move(closing);
            if (!result.isValid())
                co_return std::nullopt;
            co_return result.toBool();
        }

        void showNotifier(const QString &text) override
        {
            QWidget *over = m_window();
            if (text.isEmpty() || !over)
                return;
            // The status queue of the shell once it is there.
            if (auto *status = over->findChild<StatusManager *>()) {
                status->message(text);
                return;
            }
            material::Notifier::of(over)->show(text);
        }

        QCoro::Task<QVariant> showCommonDialog(std::function<QWidget *(QWidget *parent)> build, bool filter) override
        {
            QWidget *over = m_window();
            if (!over || !build)
                co_return QVariant();
            QWidget *built = build(over);
            auto *overlay = qobject_cast<material::Overlay *>(built);
            if (!overlay) {
                auto *dialog = new material::Dialog(over);
                dialog->setContent(built);
                overlay = dialog;
            }
            overlay->setBackdropBlur(filter ? 5.0 : 0.0);
            overlay->open(over);
            auto closing = overlay->result();
            const QVariant result = co_await std::move(closing);
            co_return result;
        }

        QCoro::Task<> showUpdatingMessages(QString title, QList<UpdatingMessage> messages, QString confirmText) override
        {
            QWidget *over = m_window();
            if (!over)
                co_return;
            auto *dialog = new material::Dialog(over);
            dialog->setTitle(title);
            QStringList lines;
            for (const UpdatingMessage &message : messages)
                lines << message.label + u"\n"_s + message.message;
            dialog->setText(lines.join(u"\n\n"_s));
            dialog->addAction(confirmText, true);
            dialog->open(over);
            auto closing = dialog->result();
            co_await std::move(closing);
        }

    private:
        std::function<QWidget *()> m_window;
    };

    /// The platform services' message dialogs, over the window.
    class UiMessagePresenter final : public MessagePresenter
    {
    public:
        explicit UiMessagePresenter(UiHost &ui)
            : m_ui(ui)
        {
        }

        QCoro::Task<std::optional<bool>> showMessage(QString title, QString body, QString confirmText) override
        {
            return m_ui.showMessage(std::move(title), std::move(body), std::move(confirmText), true);
        }

    private:
        UiHost &m_ui;
    };

    /// The route-load guard's view of the service session, the subscription
    /// coordinator and the route-load state.
    class SessionRouteLoadServices final : public RouteLoadServices
    {
    public:
        SessionRouteLoadServices(MelvoraSession &session, MelvoraRouteLoad &state, const AppPath &paths)
            : m_session(session)
            , m_state(state)
            , m_paths(paths)
        {
        }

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
            MelvoraSubscriptionImport *import = m_session.import();
            if (!import)
                co_return false;
            auto checking = import->profileOwnedByCurrentToken();
            const bool owned = co_await std::move(checking);
            co_return owned;
        }
        QCoro::Task<bool> storedSubscriptionHasRoutes(ProfileId profileId) const override
        {
            return ::storedSubscriptionHasRoutes(m_paths.getProfilePath(profileId.value()));
        }
        bool hasLoadedRoutes(const QList<Group> &groups) const override { return ::hasLoadedRoutes(groups); }
        void routeLoadWarning(const QString &step, const QString &error) override
        {
            appLog(routeLoadWarningText(step, error), LogLevel::warning);
        }
        bool wasLoaded(const RouteLoadKey &key) const override { return m_state.wasLoaded(key); }
        void loaded(const RouteLoadKey &key) override { m_state.loaded(key); }
        void failed(const RouteLoadKey &key, std::function<bool()> canRestart, std::function<bool()> isCurrent,
            std::function<QCoro::Task<>()> restart) override
        {
            m_state.failed(key, std::move(isCurrent), std::move(canRestart), std::move(restart));
        }
        QCoro::Task<> reload(
            const RouteLoadKey &key, std::function<bool()> isCurrent, std::function<QCoro::Task<>()> restart) override
        {
            return m_state.reload(key, std::move(isCurrent), std::move(restart));
        }

    private:
        MelvoraSession &m_session;
        MelvoraRouteLoad &m_state;
        const AppPath &m_paths;
    };

    /// Where a second launch hands its link over: beside the lock file.
    QString clientLinkSocketPath(const AppPath &paths)
    {
        return QFileInfo(paths.lockFilePath()).absolutePath() + u"/link.sock"_s;
    }
    /// The system-proxy switch of the platform services, for the proxy manager.
    class ShellProxySwitch final : public SystemProxySwitch
    {
    public:
        explicit ShellProxySwitch(systemproxy::Proxy &proxy)
            : m_proxy(proxy)
        {
        }
        QCoro::Task<bool> startProxy(int port, QStringList bypass) override
        {
            return m_proxy.startProxy(port, std::move(bypass));
        }
        QCoro::Task<bool> stopProxy() override { return m_proxy.stopProxy(); }

    private:
        systemproxy::Proxy &m_proxy;
    };

    /// Runs the start-up and hands an exception that leaves it to
    /// `failed`, so that nothing awaits inside a try block.
    struct StartupFailureWatch
    {
        struct promise_type
        {
            promise_type(QCoro::Task<> &, std::function<void(std::exception_ptr)> &handler)
                : failed(handler)
            {
            }
            StartupFailureWatch get_return_object() noexcept { return {}; }
            std::suspend_never initial_suspend() noexcept { return {}; }
            std::suspend_never final_suspend() noexcept { return {}; }
            void return_void() noexcept { }
            void unhandled_exception() noexcept { failed(std::current_exception()); }

            std::function<void(std::exception_ptr)> failed;
        };
    };

    StartupFailureWatch watchStartup(QCoro::Task<> startup, std::function<void(std::exception_ptr)> failed)
    {
        Q_UNUSED(failed)
        co_await std::move(startup);
    }

    /// The exception's text and, as far as it can be told, where it came from.
    std::pair<QString, QString> describeStartupFailure(std::exception_ptr error)
    {
        QString text = u"unknown error"_s;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
        }
        QString origin = u"(no stack trace)"_s;
        if (const std::type_info *type = abi::__cxa_current_exception_type()) {
            int status = 0;
            char *name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
            origin = u"exception type: "_s + QString::fromUtf8(status == 0 && name ? name : type->name());
            std::free(name);
        }
        return { text, origin };
    }
}

std::unique_ptr<ClientRuntime> ClientRuntime::create(
    AppRoot &root, ShellChannels *channels, const std::function<void()> &prepare)
{
    return create(root, channels, prepare, Hooks {});
}

std::unique_ptr<ClientRuntime> ClientRuntime::create(
    AppRoot &root, ShellChannels *channels, const std::function<void()> &prepare, Hooks hooks)
{
    // Before anything else touches the data directory: a second copy of the
    // client leaves no trace and exits.
    if (!root.acquireLock()) {
        appLog(u"another instance is running; exiting"_s);
        // A link this copy was started with belongs to the running one.
        const QString link = LinkServer::linkFromArguments(QCoreApplication::arguments());
        if (!link.isEmpty()) {
            const bool forwarded = LinkServer::forward(clientLinkSocketPath(root.paths()), link);
            appLog(
                forwarded ? u"link forwarded to the running client"_s : u"the running client did not take the link"_s);
        } else {
            // The user asked for the client: the running one shows its window.
            const bool asked = LinkServer::activate(clientLinkSocketPath(root.paths()));
            appLog(asked ? u"asked the running client to show its window"_s
                         : u"the running client did not answer the request to show its window"_s);
        }
        return nullptr;
    }
    if (prepare)
        prepare();
    auto runtime = std::unique_ptr<ClientRuntime>(new ClientRuntime(root, channels, std::move(hooks)));
    runtime->start();
    return runtime;
}

ClientRuntime::ClientRuntime(AppRoot &root, ShellChannels *channels, Hooks hooks)
    : m_root(root)
    , m_channels(channels)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.credentials) {
        m_ownCredentials = std::make_unique<CredentialStoreImpl>();
        m_hooks.credentials = m_ownCredentials.get();
    }
    m_davPasswords = std::make_unique<DavPasswordStore>(*m_hooks.credentials);
    m_ui = std::make_unique<WindowUiHost>([this] { return m_window.get(); });
    m_messages = std::make_unique<UiMessagePresenter>(*m_ui);
    m_global = std::make_unique<GlobalState>(*m_ui, [](const QString &text, LogLevel level) { appLog(text, level); });
}

ClientRuntime::~ClientRuntime()
{
    // A save still waiting for the settings to go quiet is made now; settings
    // that did not change since the last save are not written again.
    if (m_configPersistence && !m_savesDropped && m_container && m_container->read(configProvider) != m_lastSavedConfig)
        m_configPersistence->saveNow();
    m_root.preferences().flush();
    // The pages reach the container, the actions and the service session
    // while they close, so the window goes before any of them, after the
    // managers that watch it.
    m_appStateManager.reset();
    m_proxyManager.reset();
    m_shell.reset();
    m_window.reset();
    // The detection page may still reset the system proxy through it.
    m_proxySwitch.reset();
}

void ClientRuntime::dropPendingSaves()
{
    m_savesDropped = true;
    m_configPersistence.reset();
}

QWidget *ClientRuntime::window() const
{
    return m_window.get();
}

bool ClientRuntime::windowShown() const
{
    return m_window && m_window->isVisible();
}

void ClientRuntime::start()
{
    auto window = std::make_unique<MainWindow>(m_root.throttler());
    m_services = new AppServices(m_channels, m_root.paths(), m_root.print(), m_messages.get(), window.get());
    m_services->setObjectName(u"appServices"_s);
    m_localizationScope = new LocalizationScope(window.get());
    m_localizationScope->setObjectName(u"localizationScope"_s);
    m_window = std::move(window);
    listenForLinks();

    // An exception anywhere in the start-up leaves the client on the error
    // screen and nothing else of it running.
    watchStartup(runStartup(), [this](std::exception_ptr error) {
        const auto [text, origin] = describeStartupFailure(error);
        appLog(u"start-up failed: "_s + text, LogLevel::error);
        showInitError(text, origin);
    });
}

void ClientRuntime::showInitError(const QString &error, const QString &stackTrace)
{
    m_window.reset(new InitErrorScreen(error, stackTrace));
    m_window->show();
}

QCoro::Task<> ClientRuntime::runStartup()
{
    // Without the library no core can ever connect: nothing else starts.
    if (const QString ipcError = m_root.ipcLibError(); !ipcError.isEmpty()) {
        showInitError(ipcError, u"(no stack trace)"_s);
        co_return;
    }
    auto reading = m_services->system().version();
    const int version = co_await std::move(reading);

    AppPath &paths = m_root.paths();
    Preferences &preferences = m_root.preferences();
    m_migration = std::make_unique<Migration>(preferences, paths.homeDirPath(), m_root.snowflake(), Clock::system());
    StateServices &services = m_stateServices;
    services.clock = &Clock::system();
    services.database = &m_root.database();
    services.preferences = &preferences;
    services.coreController = &m_root.coreController();
    services.ids = &m_root.snowflake();
    services.paths = &paths;
    // The log export's save dialog.
    m_fileDialogs = std::make_unique<QtFileDialogs>(m_window.get());
    m_picker = std::make_unique<Picker>(*m_fileDialogs, paths);
    services.picker = m_picker.get();
    // The network detection asks through the client's own HTTP, so a
    // connected client's address is the one its traffic leaves by.
    PublicIpLookup::Options ipOptions;
    if (!m_hooks.ipInfoSources.isEmpty())
        ipOptions.sources = m_hooks.ipInfoSources;
    m_ipLookup = std::make_unique<PublicIpLookup>(m_root.request().defaultClient(), std::move(ipOptions));
    services.checkIp = [lookup = m_ipLookup.get()](CancelToken cancel) { return lookup->checkIp(std::move(cancel)); };
    services.appVersion = QCoreApplication::applicationVersion();
    services.osVersion = QString::number(version);
    services.log = [](const QString &text, LogLevel level) { appLog(text, level); };
    m_issueLog = std::make_unique<MelvoraIssueLog>(paths.homeDirPath(), Clock::system());
    services.issueLog = [log = m_issueLog.get()](const Log &entry) { log->add(entry); };
    services.navigationItems = [navigation = makeShellNavigation(m_pageContext)](
                                   bool hasProxies) { return navigation->getItems(hasProxies); };
    StartupSequence sequence({
        .global = *m_global,
        .preferences = preferences,
        .migration = *m_migration,
        .clock = Clock::system(),
        .acquireLock = [this] { return m_root.lock().isHeld(); },
        .provisionCore = [&paths]() -> QCoro::Task<> {
            auto provisioning = paths.provisionExternalCore();
            co_await std::move(provisioning);
        },
        .preferencesDirectory = QFileInfo(paths.sharedPreferencesPath()).absolutePath(),
        .services = services,
        .builtinNameserverPolicy = builtinNameserverPolicy(),
        .packageInfo = {
            .appName = QCoreApplication::applicationName(),
            .version = QCoreApplication::applicationVersion(),
            .buildNumber = QCoreApplication::instance()->property("buildNumber").toString(),
        },
        .loadSecrets = [this](Config config) { return m_davPasswords->load(std::move(config)); },
    });
    auto starting = sequence.run(version);
    StartupSequence::Result result = co_await std::move(starting);
    if (result.outcome != StartupSequence::Outcome::started) {
        appLog(u"start-up failed: "_s + result.error, LogLevel::error);
        showInitError(result.error, u"(no stack trace)"_s);
        co_return;
    }
    m_container = std::move(result.container);
    m_global->setContainer(*m_container);
    startMelvora();
    m_lastSavedConfig = m_container->read(configProvider);
    m_configPersistence
        = std::make_unique<ConfigPersistence>(*m_container, Clock::system(), [this](const Config &config) {
              if (m_savesDropped)
                  return;
              const std::optional<Config> previous = m_lastSavedConfig;
              m_lastSavedConfig = config;
              QCoro::connect(
                  ConfigStore::save(m_root.preferences(), *m_davPasswords, config, previous), this, [](bool saved) {
                      if (!saved)
                          appLog(u"saving settings failed"_s, LogLevel::warning);
                  });
          });

    const WindowProps windowProps = m_container->read(windowSettingProvider);
    m_window->setMinimumSize(static_cast<int>(WindowProps::minWidth), static_cast<int>(WindowProps::minHeight));
    m_window->resize(windowProps.size().toSize());
    followLanguage();

    if (m_hooks.restoreRemotePanelHosts) {
        auto restoring = m_hooks.restoreRemotePanelHosts();
        co_await std::move(restoring);
    }
    if (m_hooks.restoreRemoteAppConfig) {
        auto restoring = m_hooks.restoreRemoteAppConfig();
        co_await std::move(restoring);
    }
    m_root.request().setUserAgent([global = m_global.get()] { return global->ua(); });
    if (m_hooks.deviceHeaders)
        m_root.request().setDeviceHeaders(m_hooks.deviceHeaders);
    followProxyRule();

    m_corePort = std::make_unique<ControllerCorePort>(m_root.coreController());
    m_coreAction = std::make_unique<CoreAction>(*m_global, *m_corePort, Clock::system());
    // The service profile's route load: tracked per session and profile.
    m_routeLoadState = std::make_unique<MelvoraRouteLoad>();
    m_routeLoadServices = std::make_unique<SessionRouteLoadServices>(*m_melvora, *m_routeLoadState, m_root.paths());
    m_routeLoad = std::make_unique<ServiceRouteLoad>(*m_global, *m_coreAction, *m_routeLoadServices);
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
    m_delayTests = std::make_unique<DelayTestEngine>(DelayTestEngine::Dependencies {
        .container = *m_container,
        .clock = Clock::system(),
        .getDelay = [this](QString url,
                        QString name) { return m_root.coreController().getDelay(std::move(url), std::move(name)); },
        .setDelay = [this](const Delay &delay) { m_proxiesAction->setDelay(delay); },
    });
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
    m_coreAction->setHooks({
        .isStart = [this] { return m_setupAction->isStart(); },
        .connectAfterRestart = [this] { return m_setupAction->updateStatus(true, true); },
        .reapplyProfile = [this]() -> QCoro::Task<> {
            auto applying = m_setupAction->applyProfile({ .force = true });
            co_await std::move(applying);
        },
        .updateGroups = [this] { return m_proxiesAction->updateGroups(); },
    });
    attachCoreManager();
    attachLifecycle();
    attachServiceSession(m_melvora->api(), m_melvora->auth(), m_melvora->coordinator());

    m_proxySwitch = std::make_unique<ShellProxySwitch>(m_services->proxy());
    m_diagnoser = std::make_unique<LocalDiagnoser>(LocalDiagnoser::Dependencies {
        .commands = CommandRunner::platform(),
        .readSystemProxy = [this] { return m_services->system().readSystemProxyResult(); },
        .portAccepts = &loopbackPortAccepts,
        .logDebug = [](const QString &text) { appLog(text, LogLevel::debug); },
    });
    // Pages are built from here on (the first one with the shell).
    *m_pageContext = ShellPageContext {
        .container = m_container.get(),
        .clock = &Clock::system(),
        .global = m_global.get(),
        .coreController = &m_root.coreController(),
        .setup = m_setupAction.get(),
        .proxies = m_proxiesAction.get(),
        .profiles = m_profilesAction.get(),
        .mode = m_modeAction.get(),
        .paths = &m_root.paths(),
        .debouncer = &m_root.debouncer(),
        .throttler = &m_root.throttler(),
        .request = &m_root.request(),
        .melvoraApi = &m_melvora->api(),
        .melvoraAuth = &m_melvora->auth(),
        .melvoraTokens = &m_melvora->tokens(),
        .melvoraCoordinator = &m_melvora->coordinator(),
        .melvoraClientConfig = &m_melvora->clientConfig(),
        .melvoraImport = m_melvora->import(),
        .melvoraPlanGuide = m_planGuide.get(),
        .common = m_commonAction.get(),
        .system = m_systemAction.get(),
        .store = m_storeAction.get(),
        .backup = m_backupAction.get(),
        .delayTests = m_delayTests.get(),
        .picker = m_picker.get(),
        .session = makeSidebarServices(*m_window),
        .ids = &m_root.snowflake(),
        .systemProxy = m_proxySwitch.get(),
        .detection = std::make_shared<const DetectionSettings>(
            m_hooks.detection ? *m_hooks.detection : DetectionSettings::fromBuild()),
        .diagnoseLocal
        = [this](bool connected, int port, bool tun) { return m_diagnoser->diagnoseLocal(connected, port, tun); },
        .backBlocks
        = std::make_shared<BackBlockCounter>([container = QPointer<StateContainer>(m_container.get())](bool blocked) {
              if (container)
                  container->notifier(backBlockProvider).setValue(blocked);
          }),
        .melvoraRouteLoad = m_routeLoadState.get(),
        .routeLoad = m_routeLoad.get(),
        // The report-an-issue sheet comes with the tools page.
        .showFeedbackSheet = {},
    };
    attachServicePages();
    attachShell();
    attachGate();

    startShellManagers();

    // Shows the window (unless launched silently), then core and connection.
    auto running = m_lifecycle->postFrameStartup();
    const bool started = co_await std::move(running);
    if (!started)
        co_return;
    m_global->startupDone = true;
    attachLog();
    m_lifecycle->armAutoUpdate();
}

void ClientRuntime::startMelvora()
{
    m_melvora = std::make_unique<MelvoraSession>(MelvoraSession::Dependencies {
        .preferences = m_root.preferences(),
        .keyring = *m_hooks.credentials,
        .tokenFallbackPath = m_root.paths().homeDirPath() + u"/melvora-token"_s,
        .log = m_root.print(),
        .clock = Clock::system(),
        .overrides = MelvoraDevOverrides::fromEnvironment(m_root.print()),
        .recordFetch = [log = m_issueLog.get()](const QString &host, bool ok,
                           const QString &detail) { log->recordSubscriptionFetch(host, ok, detail); },
    });
    // The start-up hooks the caller left empty come from the session.
    if (!m_hooks.restoreRemotePanelHosts)
        m_hooks.restoreRemotePanelHosts = [session = m_melvora.get()] { return session->restorePanelHosts(); };
    m_melvoraConfig = std::make_unique<MelvoraRemoteConfig>(MelvoraRemoteConfig::Dependencies {
        .preferences = m_root.preferences(),
        .panelHosts = m_melvora->remotePanelHosts(),
        .setInviteBase =
            [this](const QString &base) {
                if (m_remoteInviteBase)
                    m_remoteInviteBase->applyRemote(Json(base));
            },
        .localeName = {},
    });
    if (!m_hooks.restoreRemoteAppConfig)
        m_hooks.restoreRemoteAppConfig = [config = m_melvoraConfig.get()] { return config->load(); };
    if (!m_hooks.deviceHeaders)
        m_hooks.deviceHeaders
            = [session = m_melvora.get()](QUrl url) { return session->deviceHeadersFor(std::move(url)); };
    // The profile list leaves out what the coordinator retired.
    connect(&m_melvora->coordinator(), &MelvoraSubscriptionCoordinator::runtimeChanged, this,
        [this](const MelvoraSubscriptionRuntime &runtime) {
            QSet<ProfileId> retired;
            for (const qint64 id : runtime.retiredProfileIds)
                retired.insert(ProfileId(id));
            if (*m_container->read(retiredProfileIdsProvider) != retired)
                m_container->notifier(retiredProfileIdsProvider).setValue(Shared<QSet<ProfileId>>(std::move(retired)));
        });
    m_planGuide = std::make_unique<MelvoraPlanGuide>(MelvoraPlanGuide::Dependencies {
        .auth = m_melvora->auth(),
        .container = *m_container,
        .ui = *m_ui,
        .clock = Clock::system(),
        // The plan onboarding sheet belongs to the account pages.
        .openOnboarding = {},
        .defaultContext = [this] { return m_window.get(); },
    });
    m_melvora->start();
}

void ClientRuntime::attachGate()
{
    auto *window = static_cast<MainWindow *>(m_window.get());
    auto *gate = new MelvoraGate(
        MelvoraGate::Dependencies {
            .auth = m_melvora->auth(),
            .import = *m_melvora->import(),
            .clock = Clock::system(),
            .guideIfNoPlan = [guide = m_planGuide.get()] { return guide->guideIfNoPlan(); },
        },
        MelvoraGate::Builders {
            .splash = {},
            .signIn =
                [this](QWidget *parent) {
                    return makeSignInPage(
                        {
                            .auth = &m_melvora->auth(),
                            .clientConfig = &m_melvora->clientConfig(),
                            .hosts = &m_melvora->hosts(),
                            .preferences = &m_root.preferences(),
                            .clock = &Clock::system(),
                            .browser = m_browserSignIn.get(),
                            .connectivity = m_shell ? &m_shell->connectivity() : nullptr,
                            .logWarning = [](const QString &text) { appLog(text, LogLevel::warning); },
                        },
                        parent);
                },
            .home =
                [this, window](QWidget *parent) {
                    return window->buildShell(*m_container, Clock::system(), makeSidebarServices(*window), parent,
                        [this] { return m_shell->actions().handleBackOrExit(); });
                },
        });
    window->setContent(gate);
}

SetupAction::Hooks ClientRuntime::setupHooks()
{
    AppPath &paths = m_root.paths();
    SetupAction::Hooks hooks = m_hooks.setup;
    if (!hooks.windowHidden)
        hooks.windowHidden = [this] { return !windowShown(); };
    if (!hooks.checkProfileFile)
        hooks.checkProfileFile = [this](Profile profile) {
            return ProfileExtension::checkAndUpdateAndCopy(m_root.paths(), std::move(profile), m_root.request());
        };
    if (!hooks.scriptText)
        hooks.scriptText
            = [&paths](const Script &script) -> QCoro::Task<tl::expected<std::optional<QString>, QString>> {
            const Script held = script;
            auto reading = held.content(paths);
            auto text = co_await std::move(reading);
            co_return text;
        };
    if (!hooks.syncProviders)
        hooks.syncProviders
            = [this] { QCoro::connect(m_container->notifier(providersProvider).syncProviders(), this, [] {}); };
    return hooks;
}

void ClientRuntime::followLanguage()
{
    m_subscriptions.push_back(m_container->listen(
        appSettingProvider, this,
        [this](const AppSettingProps &settings) {
            if (m_localizationScope)
                m_localizationScope->setLanguageSetting(settings.locale.value_or(QString()));
        },
        StateListen::fireImmediately));
}

void ClientRuntime::attachLog()
{
    // From here on the client's own lines also reach the in-app log list.
    CommonPrint &print = m_root.print();
    connect(&print, &CommonPrint::entryLogged, this,
        [this](LogLevel level, const QString &payload, const QDateTime &dateTime) {
            m_container->notifier(logsProvider)
                .add(Log {
                    .logLevel = level,
                    .payload = payload,
                    .dateTime = dateTime.toString(u"yyyy-MM-dd HH:mm:ss"_s),
                });
        });
    print.setAttached(true);
}

void ClientRuntime::followProxyRule()
{
    const auto update = [state = m_proxyRule](auto change) {
        const std::lock_guard guard(state->mutex);
        change(state->inputs);
    };
    m_subscriptions.push_back(m_container->listen(
        isStartProvider, this, [update](bool on) { update([on](ProxyRuleInputs &rule) { rule.isStart = on; }); },
        StateListen::fireImmediately));
    m_subscriptions.push_back(m_container->listen(
        suspendProvider, this, [update](bool on) { update([on](ProxyRuleInputs &rule) { rule.suspended = on; }); },
        StateListen::fireImmediately));
    m_subscriptions.push_back(m_container->listen(
        patchClashConfigProvider, this,
        [update](const PatchClashConfig &config) {
            update([port = static_cast<int>(config.mixedPort)](ProxyRuleInputs &rule) { rule.mixedPort = port; });
        },
        StateListen::fireImmediately));
    // The rule outlives the runtime (Qt owns it), so it shares the state.
    TorvaneHttpOverrides::install([state = m_proxyRule] {
        const std::lock_guard guard(state->mutex);
        return state->inputs;
    });
}

void ClientRuntime::listenForLinks()
{
    m_links = std::make_unique<LinkManager>([](const QString &text) { appLog(text); });
    m_browserSignIn = std::make_unique<BrowserSignIn>([](const QUrl &url) { return QDesktopServices::openUrl(url); },
        Clock::system(), [](const QString &text) { appLog(text); });
    m_links->setBrowserSignInHandler([browser = m_browserSignIn.get()](const QUrl &url) {
        // Accepted only while the sign-in page waits for it; see BrowserSignIn.
        browser->handleCallback(url);
    });
    m_linkServer = std::make_unique<LinkServer>(
        clientLinkSocketPath(m_root.paths()), [this](const QUrl &url) { m_links->handleLink(url); });
    m_linkServer->setActivateHandler([this] {
        appLog(u"another launch asked for the window"_s);
        if (m_shell) {
            m_shell->window().show();
        } else if (m_window) {
            m_window->showNormal();
            m_window->raise();
            m_window->activateWindow();
        }
    });
    if (m_linkServer->listen())
        appLog(u"link server listening on "_s + m_linkServer->socketPath());
    else
        appLog(u"link server not listening: "_s + m_linkServer->errorString(), LogLevel::warning);
    if (const QString link = LinkServer::linkFromArguments(QCoreApplication::arguments()); !link.isEmpty())
        m_links->handleLink(QUrl(link));
}

void ClientRuntime::attachShell()
{
    auto *window = static_cast<MainWindow *>(m_window.get());
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    m_shell = std::make_unique<ShellManagers>(ShellManagers::Dependencies {
        .container = *m_container,
        .window = *m_window,
        .windowExt = m_services->windowExt(),
        .wifi = m_services->wifiSsid(),
        .debouncer = m_root.debouncer(),
        .log = [](const QString &text, LogLevel level) { appLog(text, level); },
        .render = { .pause = [render = &window->render()] { render->pause(); },
            .resume = [render = &window->render()] { render->resume(); },
            .active = [render = &window->render()] { render->active(); } },
        .executable = QCoreApplication::applicationFilePath(),
        .autostartDirectory = AutoLaunch::defaultAutostartDirectory(),
        .applicationsDirectory = dataHome + u"/applications"_s,
        .onConnectivityChanged =
            [this](const QStringList &kinds) {
                if (m_lifecycle)
                    m_lifecycle->onConnectivityChanged(kinds);
            },
    });
    // The window manager runs the orderly exit on the shell's request now.
    m_services->releaseTermination();
    m_shell->actions().setHooks({
        .updateStatus = [this](bool start) -> QCoro::Task<> {
            if (!m_setupAction)
                co_return;
            auto updating = m_setupAction->updateStatus(start);
            co_await std::move(updating);
        },
        .isStart = [this] { return m_setupAction && m_setupAction->isStart(); },
        .changeProxy =
            [this](const QString &group, const QString &proxy) {
                if (m_proxiesAction)
                    m_proxiesAction->changeProxyDebounce(group, proxy);
            },
        // The profiles action keeps the choice in the profile once it exists.
        .rememberSelection =
            [this](const QString &group, const QString &proxy) {
                if (m_profilesAction)
                    m_profilesAction->updateCurrentSelectedMap(group, proxy);
            },
        .savePreferences =
            [this] {
                if (m_configPersistence)
                    m_configPersistence->saveNow();
                else
                    QCoro::connect(
                        m_root.preferences().saveConfig(m_container->read(configProvider).toJson()), this, [](bool) {});
            },
        // The system action runs the orderly exit (undo, settings, core, quit).
        .beforeExit = {},
        .quit = {},
        .handleExit = [this] { return m_systemAction->handleExit(); },
        .handleBackOrExit = [this] { return m_systemAction->handleBackOrExit(); },
        .updateTun = [this] { m_systemAction->updateTun(); },
        .updateSystemProxy = [this] { m_systemAction->updateSystemProxy(); },
        .changeMode = [this](Mode mode) { m_modeAction->changeMode(mode); },
        .updateMode = [this] { m_commonAction->updateMode(); },
        .updateVisible = [this] { m_systemAction->updateVisible(); },
    });
    m_links->initAppLinksListen(
        [this](const QString &url) { QCoro::connect(m_lifecycle->onInstallConfig(url), this, [] {}); },
        [this](const QString &code) { QCoro::connect(m_lifecycle->onWebLogin(code), this, [] {}); });
}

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
                    auto *window = dynamic_cast<MainWindow *>(m_window.get());
                    if (HomeShell *home = window ? window->homeShell() : nullptr)
                        home->rootNavigator()->popToFirst();
                },
            .pickFile = [picker = m_picker.get()]() -> QCoro::Task<tl::expected<std::optional<PickedFile>, QString>> {
                auto picking = picker->pickerFile();
                const auto picked = co_await std::move(picking);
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
                    return ServiceProfileRefresh::refreshForPass(m_serviceRefresh.get(), std::move(profile));
                },
            .isServiceUrl = [](const QString &url) { return isMelvoraProfileUrl(url); },
            // Without a connected core nothing waits for one: the action
            // removes the files itself.
            .coreDeleteFile = [this](QString path) -> QCoro::Task<QString> {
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
    m_keepAlive = std::make_unique<KeepAlive>(KeepAlive::Dependencies {
        .global = *m_global,
        .clock = Clock::system(),
        .commands = CommandRunner::platform(),
        .startTime = [this] { return m_setupAction->startTime(); },
        .connectedAt = [this] { return m_setupAction->connectedAt(); },
    });

    m_setupAction->setTunPlatform(*m_tunPlatform, [this] { m_setupAction->updateConfigDebounce(); });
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
    hooks.verifyTunConnected
        = [this] { QCoro::connect(m_setupAction->verifyDesktopTunConnected(), m_keepAlive.get(), [] {}); };
    hooks.verifySystemProxyConnected
        = [this] { QCoro::connect(m_setupAction->verifyDesktopSystemProxyConnected(), m_keepAlive.get(), [] {}); };
    hooks.repairGlobalBinding = [this] { return m_modeAction->repairGlobalBinding(); };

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
    m_coreManager->start();
    appLog(u"core manager listening to core events"_s);
}

std::shared_ptr<SessionSidebarServices> ClientRuntime::makeSidebarServices(QWidget &window)
{
    return std::make_shared<SessionSidebarServices>(SessionSidebarServices::Dependencies {
        .auth = m_melvora->auth(),
        .import = *m_melvora->import(),
        .refresh = *m_serviceRefresh,
        .planGuide = *m_planGuide,
        .common = *m_commonAction,
        .window = window,
        .showNotifier = [this](const QString &text) { m_ui->showNotifier(text); },
        .log = [](const QString &text, LogLevel level) { appLog(text, level); },
        .appVersion = QCoreApplication::applicationVersion(),
    });
}

void ClientRuntime::startShellManagers()
{
    auto *window = static_cast<MainWindow *>(m_window.get());
    const auto log = [](const QString &text, LogLevel level) { appLog(text, level); };
    // The saved theme is in force before the window first shows; the system
    // mode reads the platform's brightness, taken now and on each change.
    m_themeManager = std::make_unique<ThemeManager>(*m_container);
    m_themeAction->updateBrightness();
    m_proxyManager = std::make_unique<ProxyManager>(*m_container, m_proxySwitch.get(), log);
    // Settings are saved by the config persistence; checks that reach the
    // network stay with their own features.
    AppStateManager::Operations operations;
    operations.updateGroups = [this] { m_proxiesAction->updateGroupsDebounce(); };
    operations.eventListener
        = [this](bool start) { return start ? m_corePort->startListener() : m_corePort->stopListener(); };
    operations.updateDns = [this](bool apply) { QCoro::connect(m_services->macOS().updateDns(!apply), this, [] {}); };
    operations.updateBrightness = [this] { m_themeAction->updateBrightness(); };
    operations.silentUpdateCheck
        = [this](std::chrono::milliseconds delay) { QCoro::connect(m_silentUpdate->run(delay), this, [] {}); };
    operations.checkPermissions = [this] { m_permissions->check(); };
    operations.tryCheckIp = [this] { m_setupAction->tryCheckIp(); };
    operations.refreshUser = [this] { QCoro::connect(m_melvora->auth().refreshUser(), this, [] {}); };
    m_appStateManager = std::make_unique<AppStateManager>(AppStateManager::Dependencies {
        .container = *m_container,
        .render = window->render(),
        .debouncer = m_root.debouncer(),
        .operations = std::move(operations),
        .log = log,
    });
    m_appStateManager->followApplication();
    connect(
        window, &MainWindow::pointerHovered, m_appStateManager.get(), [this] { m_appStateManager->pointerHovered(); });
}
