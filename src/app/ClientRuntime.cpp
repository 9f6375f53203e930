/*
 * Takes the client from launch to a running window and core, and closes it again. create() takes
 * the lock: a second copy passes its link, or a request to show the window, over a local socket
 * and yields nothing, while the first builds the runtime and calls start(). That makes the window
 * and the link server, then launches runStartup(), a coroutine that settles the stored state,
 * obtains the state container and attaches actions, pages and managers. An error result or an
 * exception on the way replaces the window with the error screen.
 */
#include "ClientRuntime.h"

#include <QApplication>
#include <QCoroTask>
#include <QPointer>

#include "AppRoot.h"
#include "AppServices.h"
#include "MainWindow.h"
#include "WindowUiHost.h"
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
#include "actions/StoreActions.h"
#include "actions/ThemeAction.h"
#include "actions/TunPlatform.h"
#include "actions/UiHost.h"
#include "actions/ui/InitErrorScreen.h"
#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "common/PackageInfo.h"
#include "common/Snowflake.h"
#include "core/CoreController.h"
#include "database/Database.h"
#include "l10n/ui/LocalizationScope.h"
#include "manager/LinkManager.h"
#include "manager/LinkServer.h"
#include "manager/appstate/AppStateManager.h"
#include "manager/appstate/ProxyManager.h"
#include "manager/appstate/ui/ThemeManager.h"
#include "manager/ui/MainWindowService.h"
#include "manager/ui/ShellManagers.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraAvatar.h"
#include "melvora/MelvoraBanners.h"
#include "melvora/MelvoraConnPrefs.h"
#include "melvora/MelvoraDiagnosis.h"
#include "melvora/MelvoraIssueLog.h"
#include "melvora/MelvoraMacInstaller.h"
#include "melvora/MelvoraNoticeUnread.h"
#include "melvora/MelvoraRemoteConfig.h"
#include "melvora/MelvoraRouteLoad.h"
#include "melvora/MelvoraSession.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "melvora/MelvoraUpdateDownload.h"
#include "network/FileCache.h"
#include "network/PublicIpLookup.h"
#include "network/Request.h"
#include "network/SilentUpdateCheck.h"
#include "network/UpdateManifest.h"
#include "pickers/Picker.h"
#include "pickers/ui/QtFileDialogs.h"
#include "platform/AppPath.h"
#include "platform/SingleInstanceLock.h"
#include "profile/Migration.h"
#include "profile/StartupRecovery.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "settings/ConfigStore.h"
#include "settings/DavPasswordStore.h"
#include "settings/Preferences.h"
#include "settings/credentials/CredentialStoreImpl.h"
#include "system/DeviceInfo.h"
#include "system/MessagePresenter.h"
#include "system/Permissions.h"
#include "system/System.h"
#include "views/gate/MelvoraPlanGuide.h"
#include "views/melvora/MelvoraOverlay.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraSupportKit.h"
#include "views/melvora/MelvoraUi.h"
#include "views/proxies/DelayTestEngine.h"
#include "views/shell/Navigation.h"
#include "views/shell/ShellPages.h"
#include "views/signin/BrowserSignIn.h"
#include "widgets/TargetIcon.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cxxabi.h>
#include <exception>

using namespace Qt::StringLiterals;

namespace
{
    /// Where a second launch hands its link over: beside the lock file.
    QString clientLinkSocketPath(const AppPath &paths)
    {
        // The running client listens on this path and a second launch connects to it, so both must
        // derive it the same way. A lock file /data/app/client.lock gives /data/app/link.sock.
        return QFileInfo(paths.lockFilePath()).absolutePath() + u"/link.sock"_s;
    }

    /// Runs the start-up and hands an exception that leaves it to
    /// `failed`, so that nothing awaits inside a try block.
    struct StartupFailureWatch
    {
        // Neither suspend point stops the coroutine: it begins running inside the call to
        // watchStartup() and frees its own frame at the end. That is why the returned object is
        // empty and the caller may discard it.
        struct promise_type
        {
            // A promise constructor whose parameters match the coroutine's receives the
            // coroutine's own arguments. This is how the handler reaches the promise, so a change
            // to watchStartup()'s parameters must be repeated here.
            promise_type(QCoro::Task<> &, std::function<void(std::exception_ptr)> &handler)
                : failed(handler)
            {
            }
            StartupFailureWatch get_return_object() noexcept { return {}; }
            std::suspend_never initial_suspend() noexcept { return {}; }
            std::suspend_never final_suspend() noexcept { return {}; }
            void return_void() noexcept { }
            // Runs while the exception is still being handled, which describeStartupFailure()
            // relies on to learn its type. The handler must not throw, because leaving a noexcept
            // function with an exception ends the process.
            void unhandled_exception() noexcept { failed(std::current_exception()); }

            std::function<void(std::exception_ptr)> failed;
        };
    };

    StartupFailureWatch watchStartup(QCoro::Task<> startup, std::function<void(std::exception_ptr)> failed)
    {
        // The body has no use for the handler; the promise has already copied it.
        Q_UNUSED(failed)
        co_await std::move(startup);
    }

    /// The exception's text and, as far as it can be told, where it came from.
    std::pair<QString, QString> describeStartupFailure(std::exception_ptr error)
    {
        // Stays as the text for a thrown object that does not derive from std::exception, which
        // the empty handler below swallows.
        QString text = u"unknown error"_s;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception &e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
        }
        QString origin = u"(no stack trace)"_s;
        // The handlers above have ended, yet a type is still found, because the promise calls in
        // while the original exception is being handled. Outside any handler this returns null and
        // the origin keeps its default text.
        if (const std::type_info *type = abi::__cxa_current_exception_type()) {
            int status = 0;
            // The demangled name is allocated with malloc, hence the free() below. When demangling
            // fails the raw type name is shown instead, and freeing a null pointer does nothing.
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
    // With empty hooks the constructor makes its own credential store and link opener, and the
    // optional start-up steps are skipped.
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
        // The two requests exclude each other: a launch with a link hands over just the link, one
        // without asks for the window. Whether or not the running client answers, this copy ends
        // up returning null.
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
    // Runs after the lock because the preparation in AppEntry uses the IPC library and the core
    // controller, which exist only from then on. It runs before the window is built, so language
    // and theme are already set for it.
    if (prepare)
        prepare();
    auto runtime = std::unique_ptr<ClientRuntime>(new ClientRuntime(root, channels, std::move(hooks)));
    // Returns when the start-up first has to wait, so the caller can receive a runtime that is
    // still starting and finishes under the event loop.
    runtime->start();
    return runtime;
}

ClientRuntime::ClientRuntime(AppRoot &root, ShellChannels *channels, Hooks hooks)
    : m_root(root)
    , m_channels(channels)
    , m_hooks(std::move(hooks))
{
    // A hook the caller supplied stays the caller's property; otherwise the runtime owns the
    // default and points the hook at it. Either way the code below can use the pointer without a
    // check.
    if (!m_hooks.credentials) {
        m_ownCredentials = std::make_unique<CredentialStoreImpl>();
        m_hooks.credentials = m_ownCredentials.get();
    }
    m_davPasswords = std::make_unique<DavPasswordStore>(*m_hooks.credentials);
    if (!m_hooks.links) {
        m_ownLinkOpener = std::make_unique<DesktopLinkOpener>();
        m_hooks.links = m_ownLinkOpener.get();
    }
    // The window is looked up at each use, as it does not exist yet and showInitError() may later
    // put another in its place.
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
    // Comes after the last save, which goes through these same preferences. They exist even if
    // start-up failed early, because a runtime is built only once the lock is held.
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
    // Read in two places: the save callback returns early on it, and the destructor skips its
    // final save.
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
    // The services and the localization scope become children of this window, so Qt deletes them
    // with it, also when the error screen takes its place. The members keep plain access to them,
    // not ownership.
    auto window = std::make_unique<MainWindow>(m_root.throttler());
    m_services = new AppServices(m_channels, m_root.paths(), m_root.print(), m_messages.get(), window.get());
    m_services->setObjectName(u"appServices"_s);
    m_localizationScope = new LocalizationScope(window.get());
    m_localizationScope->setObjectName(u"localizationScope"_s);
    m_window = std::move(window);
    // Comes before the start-up, which may wait many times, so that a launch made meanwhile
    // already finds a socket to talk to.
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
    // The error screen is constructed first; only then does reset() delete the previous window
    // together with its children.
    m_window.reset(new InitErrorScreen(error, stackTrace));
    m_window->show();
}

// Each early co_return below is an ordinary end, not an exception, so the watcher in start() stays
// silent and the error screen has to be shown before leaving. The steps are awaited one by one, so
// a later step can count on the earlier ones having finished.
QCoro::Task<> ClientRuntime::runStartup()
{
    // Without the library no core can ever connect: nothing else starts.
    if (const QString ipcError = m_root.ipcLibError(); !ipcError.isEmpty()) {
        showInitError(ipcError, u"(no stack trace)"_s);
        co_return;
    }
    AppPath &paths = m_root.paths();
    Preferences &preferences = m_root.preferences();
    // What a killed client left halfway is settled before the settings and
    // the database are read.
    auto recovering = StartupRecovery::run(paths, preferences, m_root.database(), QDateTime::currentDateTime());
    co_await std::move(recovering);

    auto reading = m_services->system().version();
    // Kept for sequence.run() further down; the version put in the state services is a different
    // one, taken from the device information.
    const int version = co_await std::move(reading);

    m_migration = std::make_unique<Migration>(preferences, paths.homeDirPath(), m_root.snowflake(), Clock::system());
    // Filled in place in the member. Its pointers lead to objects owned by the root or by this
    // runtime, so whatever uses them must not outlive either.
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
    // Without sources from the hooks, the lookup keeps the defaults of its options.
    if (!m_hooks.ipInfoSources.isEmpty())
        ipOptions.sources = m_hooks.ipInfoSources;
    m_ipLookup = std::make_unique<PublicIpLookup>(m_root.request().defaultClient(), std::move(ipOptions));
    // The function captures a plain pointer; m_ipLookup keeps the lookup alive. The issue log
    // below is wired in the same way.
    services.checkIp = [lookup = m_ipLookup.get()](CancelToken cancel) { return lookup->checkIp(std::move(cancel)); };
    services.appVersion = QCoreApplication::applicationVersion();
    // The snapshot names the system the client really runs on.
    const HostSystem host = m_services->deviceInfo().hostSystem();
    services.osPlatform = host.platform;
    services.osVersion = host.version;
    services.log = [](const QString &text, LogLevel level) { appLog(text, level); };
    m_issueLog = std::make_unique<MelvoraIssueLog>(paths.homeDirPath(), Clock::system());
    services.issueLog = [log = m_issueLog.get()](const Log &entry) { log->add(entry); };
    services.navigationItems = [navigation = makeShellNavigation(m_pageContext)](
                                   bool hasProxies) { return navigation->getItems(hasProxies); };
    // The sequence lives in this coroutine's frame, so it and the functions it was given remain in
    // place while its run is awaited. Its acquireLock step only reports that the lock is held,
    // since create() has already taken it.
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
    // Failures the sequence reports as a result end here; those it throws reach the watcher in
    // start(). Both lead to the same error screen. No container has been taken over yet, so the
    // destructor has no settings to save.
    if (result.outcome != StartupSequence::Outcome::started) {
        appLog(u"start-up failed: "_s + result.error, LogLevel::error);
        showInitError(result.error, u"(no stack trace)"_s);
        co_return;
    }
    // From here the runtime holds the container. GlobalState is given access to it before the
    // service session and the other users below are started.
    m_container = std::move(result.container);
    m_global->setContainer(*m_container);
    startMelvora();
    // The starting point for comparison: the first save receives it as the previous settings, and
    // the destructor writes nothing if the settings still equal it.
    m_lastSavedConfig = m_container->read(configProvider);
    m_configPersistence
        = std::make_unique<ConfigPersistence>(*m_container, Clock::system(), [this](const Config &config) {
              if (m_savesDropped)
                  return;
              // Copied before m_lastSavedConfig is overwritten; otherwise the save would get the
              // same settings as both old and new.
              const std::optional<Config> previous = m_lastSavedConfig;
              m_lastSavedConfig = config;
              // The save runs on its own and nobody waits for it. With `this` as context, the
              // callback is not called once the runtime is gone.
              QCoro::connect(
                  ConfigStore::save(m_root.preferences(), *m_davPasswords, config, previous), this, [](bool saved) {
                      if (!saved)
                          appLog(u"saving settings failed"_s, LogLevel::warning);
                  });
          });

    const WindowProps windowProps = m_container->read(windowSettingProvider);
    // Qt keeps a widget at least as large as its minimum, so a stored size below it opens at the
    // minimum.
    m_window->setMinimumSize(static_cast<int>(WindowProps::minWidth), static_cast<int>(WindowProps::minHeight));
    m_window->resize(windowProps.size().toSize());
    followLanguage();

    // Both restore hooks are optional. Each is awaited, so the request setup and everything
    // attached below begin only after they have finished.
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
    // A development panel is reached through its own proxy by every download,
    // as by the panel's requests.
    if (auto route = m_melvora->developmentRoute())
        m_root.request().setPanelRoute(std::move(*route));
    followProxyRule();

    // These steps come before postFrameStartup(), which shows the window, so that the pages and
    // managers are attached by the time the user sees it.
    attachCoreActions();
    attachCoreManager();
    attachLifecycle();
    attachServiceSession(m_melvora->api(), m_melvora->auth(), m_melvora->coordinator());
    attachPages();
    attachShell();
    attachGate();

    startShellManagers();

    // Shows the window (unless launched silently), then core and connection.
    auto running = m_lifecycle->postFrameStartup();
    const bool started = co_await std::move(running);
    // On false the start-up ends quietly: startupDone stays unset, the in-app log is not attached
    // and no automatic update is armed.
    if (!started)
        co_return;
    m_global->startupDone = true;
    attachLog();
    m_lifecycle->armAutoUpdate();
}

void ClientRuntime::followLanguage()
{
    // Firing immediately applies the stored language now, without waiting for the first change;
    // later changes arrive through the same function.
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
    // The logger belongs to the root and outlives this runtime. Passing `this` as context makes Qt
    // drop the connection when the runtime is destroyed, so no line reaches a container that is
    // gone.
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

void ClientRuntime::listenForLinks()
{
    m_links = std::make_unique<LinkManager>([](const QString &text) { appLog(text); });
    m_browserSignIn
        = std::make_unique<BrowserSignIn>([links = m_hooks.links](const QUrl &url) { return links->open(url); },
            Clock::system(), [](const QString &text) { appLog(text); });
    // Set before the server listens and before this launch's own link is handled, so a sign-in
    // link cannot arrive without its handler.
    m_links->setBrowserSignInHandler([browser = m_browserSignIn.get()](const QUrl &url) {
        // Accepted only while the sign-in page waits for it; see BrowserSignIn.
        browser->handleCallback(url);
    });
    m_linkServer = std::make_unique<LinkServer>(
        clientLinkSocketPath(m_root.paths()), [this](const QUrl &url) { m_links->handleLink(url); });
    m_linkServer->setActivateHandler([this] {
        appLog(u"another launch asked for the window"_s);
        // Once the shell managers exist, the window is shown through their window service. Before
        // that, or on the error screen after an early failure, the bare window is restored from a
        // minimised state, raised and activated.
        if (m_shell) {
            m_shell->window().show();
        } else if (m_window) {
            m_window->showNormal();
            m_window->raise();
            m_window->activateWindow();
        }
    });
    // Failing to listen is logged but does not stop the client; only links and window requests
    // from later launches cannot reach it.
    if (m_linkServer->listen())
        appLog(u"link server listening on "_s + m_linkServer->socketPath());
    else
        appLog(u"link server not listening: "_s + m_linkServer->errorString(), LogLevel::warning);
    // A link this launch was started with takes the same path through the link manager as one
    // handed over by a second copy.
    if (const QString link = LinkServer::linkFromArguments(QCoreApplication::arguments()); !link.isEmpty())
        m_links->handleLink(QUrl(link));
}
