#include "ClientRuntime.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QVBoxLayout>

#include "AppRoot.h"
#include "AppServices.h"
#include "MainWindow.h"
#include "actions/CoreAction.h"
#include "actions/CorePort.h"
#include "actions/GlobalState.h"
#include "actions/ProxiesAction.h"
#include "actions/RouteLoadGuard.h"
#include "actions/SetupAction.h"
#include "actions/StartupSequence.h"
#include "actions/UiHost.h"
#include "common/AppPath.h"
#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "common/Debouncer.h"
#include "common/FileExt.h"
#include "common/MacOS.h"
#include "common/Migration.h"
#include "common/PackageInfo.h"
#include "common/Preferences.h"
#include "common/ProfileFiles.h"
#include "common/SingleInstanceLock.h"
#include "common/Snowflake.h"
#include "common/System.h"
#include "core/CoreController.h"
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
#include "manager/ui/ClientShellActions.h"
#include "manager/ui/ShellManagers.h"
#include "overlays/Dialog.h"
#include "overlays/Notifier.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "proxy/Proxy.h"
#include "views/shell/Navigation.h"
#include "views/shell/ShellPages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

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

    private:
        std::function<QWidget *()> m_window;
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

    /// What the client shows when it cannot start: the error, nothing else.
    QWidget *startupErrorScreen(const QString &error)
    {
        auto *screen = new QWidget;
        screen->setObjectName(u"initErrorScreen"_s);
        auto *layout = new QVBoxLayout(screen);
        auto *label = new QLabel(error, screen);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        layout->addWidget(label);
        screen->resize(640, 360);
        return screen;
    }
}

std::unique_ptr<ClientRuntime> ClientRuntime::create(
    AppRoot &root, ShellChannels *channels, const std::function<void()> &prepare)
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
        }
        return nullptr;
    }
    if (prepare)
        prepare();
    auto runtime = std::unique_ptr<ClientRuntime>(new ClientRuntime(root, channels));
    runtime->start();
    return runtime;
}

ClientRuntime::ClientRuntime(AppRoot &root, ShellChannels *channels)
    : m_root(root)
    , m_channels(channels)
{
    m_ui = std::make_unique<WindowUiHost>([this] { return m_window.get(); });
    m_global = std::make_unique<GlobalState>(*m_ui, [](const QString &text, LogLevel level) { appLog(text, level); });
}

ClientRuntime::~ClientRuntime()
{
    // Settings changed just before quitting still reach the disk.
    if (m_configPersistence)
        m_configPersistence->saveNow();
    m_root.preferences().flush();
}

QWidget *ClientRuntime::window() const
{
    return m_window.get();
}

void ClientRuntime::start()
{
    auto window = std::make_unique<MainWindow>(m_root.throttler());
    m_services = new AppServices(m_channels, m_root.paths(), m_root.print(), window.get());
    m_services->setObjectName(u"appServices"_s);
    auto *localizationScope = new LocalizationScope(window.get());
    localizationScope->setObjectName(u"localizationScope"_s);
    m_window = std::move(window);
    listenForLinks();

    QCoro::connect(runStartup(), this, [] {});
}

QCoro::Task<> ClientRuntime::runStartup()
{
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
    services.paths = &paths;
    services.log = [](const QString &text, LogLevel level) { appLog(text, level); };
    services.navigationItems
        = [navigation = makeShellNavigation()](bool hasProxies) { return navigation->getItems(hasProxies); };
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
        .builtinNameserverPolicy = {},
    });
    auto starting = sequence.run(version);
    StartupSequence::Result result = co_await std::move(starting);
    if (result.outcome != StartupSequence::Outcome::started) {
        appLog(u"start-up failed: "_s + result.error, LogLevel::error);
        m_window.reset(startupErrorScreen(result.error));
        m_window->show();
        co_return;
    }
    m_container = std::move(result.container);
    m_global->setContainer(*m_container);
    followProxyRule();
    attachShell();
    static_cast<MainWindow *>(m_window.get())->attachShell(*m_container, Clock::system());
    m_window->show();

    m_corePort = std::make_unique<ControllerCorePort>(m_root.coreController());
    m_coreAction = std::make_unique<CoreAction>(*m_global, *m_corePort, Clock::system());
    m_routeLoad = std::make_unique<NoRouteLoad>();
    m_proxiesAction = std::make_unique<ProxiesAction>(ProxiesAction::Dependencies {
        .global = *m_global,
        .core = *m_corePort,
        .clock = Clock::system(),
        .debouncer = m_root.debouncer(),
        .sessionEpoch = {},
        .hasLoadedRoutes = {},
        .routeLoadWarning = {},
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
        .hooks = {
            .windowHidden = [this] { return !m_window || !m_window->isVisible(); },
            .checkProfileFile =
                [this](Profile profile) {
                    return ProfileExtension::checkAndUpdateAndCopy(std::move(profile), m_root.request());
                },
            .scriptText =
                [&paths](const Script &script) {
                    QFile file(script.path(paths));
                    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
                },
        },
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

    startShellManagers();

    appLog(u"starting core"_s);
    auto connecting = m_coreAction->connectCore();
    co_await std::move(connecting);
    appLog(u"core status: "_s + enumName(m_container->read(coreStatusProvider)));
    if (m_container->read(coreStatusProvider) != CoreStatus::connected)
        co_return;
    auto initialising = m_coreAction->initCore();
    co_await std::move(initialising);
    m_container->notifier(initProvider).setValue(true);
    auto deciding = m_setupAction->initStatus();
    co_await std::move(deciding);
    m_global->startupDone = true;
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
    m_linkServer = std::make_unique<LinkServer>(
        clientLinkSocketPath(m_root.paths()), [this](const QUrl &url) { m_links->handleLink(url); });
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
        .onConnectivityChanged
        = [](const QStringList &kinds) { appLog(u"connectivity changed: "_s + kinds.join(u',')); },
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
        .rememberSelection = {},
        .savePreferences =
            [this] {
                if (m_configPersistence)
                    m_configPersistence->saveNow();
                else
                    QCoro::connect(
                        m_root.preferences().saveConfig(m_container->read(configProvider).toJson()), this, [](bool) {});
            },
        // Undoing the DNS change and the system proxy plugs in here.
        .beforeExit = {},
        .quit = [] { QCoreApplication::quit(); },
    });
    m_links->initAppLinksListen([](const QString &) { appLog(u"app link: install-config received"_s); },
        [](const QString &) { appLog(u"app link: web sign-in code received"_s); });
    void ClientRuntime::startShellManagers()
    {
        auto *window = static_cast<MainWindow *>(m_window.get());
        const auto log = [](const QString &text, LogLevel level) { appLog(text, level); };
        m_proxySwitch = std::make_unique<ShellProxySwitch>(m_services->proxy());
        m_proxyManager = std::make_unique<ProxyManager>(*m_container, m_proxySwitch.get(), log);
        // Settings are saved by the config persistence; checks that reach the
        // network stay with their own features.
        AppStateManager::Operations operations;
        operations.updateGroups = [this] { m_proxiesAction->updateGroupsDebounce(); };
        operations.eventListener
            = [this](bool start) { return start ? m_corePort->startListener() : m_corePort->stopListener(); };
        operations.updateDns
            = [this](bool apply) { QCoro::connect(m_services->macOS().updateDns(!apply), this, [] {}); };
        m_appStateManager = std::make_unique<AppStateManager>(AppStateManager::Dependencies {
            .container = *m_container,
            .render = window->render(),
            .debouncer = m_root.debouncer(),
            .operations = std::move(operations),
            .log = log,
        });
        m_appStateManager->followApplication();
        connect(window, &MainWindow::pointerHovered, m_appStateManager.get(),
            [this] { m_appStateManager->pointerHovered(); });
    }
