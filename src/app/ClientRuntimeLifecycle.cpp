// The runtime's lifecycle and remaining actions: constructed and connected
// here, apart from the start-up in ClientRuntime.cpp.

#include "ClientRuntime.h"
#include "melvora/MelvoraRemoteConfig.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "AppRoot.h"
#include "AppServices.h"
#include "actions/AppLifecycle.h"
#include "actions/CommonActions.h"
#include "actions/CoreAction.h"
#include "actions/GlobalState.h"
#include "actions/MelvoraProfileStore.h"
#include "actions/ProfilesAction.h"
#include "actions/ServiceProfileRefresh.h"
#include "actions/SetupAction.h"
#include "actions/StoreActions.h"
#include "actions/ThemeAction.h"
#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "common/Utils.h"
#include "core/CoreController.h"
#include "manager/AutoLaunch.h"
#include "manager/LinkManager.h"
#include "manager/Tray.h"
#include "manager/appstate/ProxyManager.h"
#include "manager/appstate/ShellState.h"
#include "manager/ui/MainWindowService.h"
#include "manager/ui/ShellManagers.h"
#include "melvora/MelvoraAccountPages.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraMacInstaller.h"
#include "melvora/MelvoraOwnHosts.h"
#include "melvora/MelvoraSession.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraUpdateDownload.h"
#include "network/MelvoraUpdateVersion.h"
#include "network/RemoteConfigTargets.h"
#include "network/Request.h"
#include "network/SilentUpdateCheck.h"
#include "network/UpdateManifest.h"
#include "platform/AppPath.h"
#include "platform/CommandRunner.h"
#include "providers/ConnectionState.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"
#include "providers/StoredLists.h"
#include "settings/Preferences.h"
#include "system/MacOS.h"
#include "system/Permissions.h"
#include "views/melvora/MelvoraUi.h"
#include "views/update/MacUpdateSheet.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The permission state the platform checks keep, in the state container.
    class ContainerPermissionsState final : public PermissionsState
    {
    public:
        // Lets the permission checks read and write their state without knowing the providers.
        // Only a reference is kept, so the container has to outlive this object.
        explicit ContainerPermissionsState(StateContainer &container)
            : m_container(container)
        {
        }

        [[nodiscard]] WifiSsidPermission locationPermission() const override
        {
            return m_container.read(locationPermissionsProvider);
        }
        void setLocationPermission(WifiSsidPermission permission) override
        {
            m_container.notifier(locationPermissionsProvider).setValue(permission);
        }
        [[nodiscard]] bool hasExcludedWifiNames() const override
        {
            // Only whether names are excluded is answered here; the names themselves are not
            // handed out.
            return !m_container.read(excludeSSIDsProvider)->isEmpty();
        }
        void setCurrentWifiName(std::optional<QString> name) override
        {
            // nullopt is stored like a name, so a name set earlier is replaced and not kept.
            m_container.notifier(currentSSIDProvider).setValue(std::move(name));
        }
        void setBatteryOptimizationDisabled(bool disabled) override
        {
            m_container.notifier(batteryOptimizationDisableProvider).setValue(disabled);
        }
        void setBatteryOptimizationLoading(bool loading) override
        {
            // The loading flag is selected by tag, so starting or stopping it here concerns
            // battery optimization alone. It is switched through start and stop and not through
            // setValue like the other states.
            Loading &flag = m_container.notifier(loadingProvider(LoadingTag::batteryOptimization));
            if (loading)
                flag.start();
            else
                flag.stop();
        }

    private:
        StateContainer &m_container;
    };
    // Used both for the installer and for the clean-up of leftovers. The two must agree on this
    // directory, or the clean-up would look in a different place from the one the installer was
    // given.
    QString updatesDirectory(const AppPath &paths)
    {
        return paths.homeDirPath() + u"/updates"_s;
    }

    /// The service's download page: the remote configuration's when it gives one.
    void openUpdateDownloadPage(ILinkOpener &links, const MelvoraRemoteConfig &config)
    {
        // The page address is read from the configuration on each call, so a value that arrives
        // later is used. A page that can't be opened is only logged; the caller gets no result.
        const QUrl page(config.downloadPageUrl());
        if (!links.open(page))
            appLog(u"the download page could not be opened: "_s + page.toString(), LogLevel::warning);
    }

    /// The desktop's dark preference as GTK themes state it; Qt 6.4 reports none.
    Brightness runtimePlatformBrightness()
    {
        // "Adwaita:dark" gives dark. "Adwaita-dark", "Adwaita:Dark" and an unset variable give
        // light, because only the exact, case-sensitive ending ":dark" counts.
        return qEnvironmentVariable("GTK_THEME").endsWith(u":dark"_s) ? Brightness::dark : Brightness::light;
    }
}

// Writes what is still unsaved, without waiting. The exit hooks, the store action and the
// service's profile store all come through here, so the early return holds for each of them.
void ClientRuntime::flushSettings()
{
    // A save still waiting for the settings to go quiet is made now; after a
    // wipe nothing is written back.
    if (m_savesDropped)
        return;
    // Compared with the last saved configuration, so an unchanged one isn't saved again. The
    // preferences are flushed after this step, and also when it is skipped.
    if (m_configPersistence && m_container && m_container->read(configProvider) != m_lastSavedConfig)
        m_configPersistence->saveNow();
    m_root.preferences().flush();
}

// Builds the updater, the remaining actions and the lifecycle. Members dereferenced directly, such
// as the container, `m_melvora`, `m_melvoraConfig` and `m_global`, must exist before the call.
// Members used inside the lambdas are looked up when a hook runs, so those may be created later,
// but before the first call of that hook.
void ClientRuntime::attachLifecycle()
{
    StateContainer &container = *m_container;
    // A development build that talks to another panel fetches the manifest
    // from there too, through the panel's own proxy and certificates.
    HttpClient &manifestClient
        = m_melvora->usesDevelopmentPanel() ? m_melvora->panelClient() : m_root.request().defaultClient();
    // The invitations page builds its referral link on this base.
    m_remoteInviteBase = std::make_unique<MelvoraRemoteInviteBase>();
    // Takes the invitation base and the remote configuration by reference, so both must be created
    // before it and stay in place while it is used.
    m_updateManifest = std::make_unique<UpdateManifest>(
        manifestClient, m_melvora->remotePanelHosts(), *m_remoteInviteBase, *m_melvoraConfig);
    // What the silent check finds, the side bar's update link shows.
    m_updateVersion = std::make_unique<MelvoraUpdateVersion>();
    // The runtime is the context object of this connection, so Qt drops the connection when either
    // the sender or the runtime is destroyed.
    connect(m_updateVersion.get(), &MelvoraUpdateVersion::stateChanged, this,
        [this](const QString &tag) { m_container->notifier(melvoraUpdateVersionProvider).found(tag); });
    // Runs the same manifest check as the common action's `checkForUpdate` below; what differs is
    // that this one is given the version object to report to.
    m_silentUpdate = std::make_unique<SilentUpdateCheck>(
        [this] { return m_updateManifest->checkForUpdate(); }, *m_updateVersion, Clock::system());
    // Updates come through the same client as the manifest, so a development
    // panel's downloads verify against its own certificates too.
    m_updateDownload = std::make_unique<UpdateDownload>(manifestClient, UpdateManifestConfig::defaultDownloadHosts());
    // Wires the installer to the running program. The executable path is canonical, so a start
    // through a symbolic link gives the real file. In-place installation is switched on for macOS
    // builds alone. `handleExit` uses the system action, which is created further down; that works
    // because the member is read only when the hook runs.
    m_installer = std::make_unique<MacInstaller>(MacInstaller::Dependencies {
        .updatesDir = updatesDirectory(m_root.paths()),
        .executablePath = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath(),
        .processId = QCoreApplication::applicationPid(),
#ifdef Q_OS_MACOS
        .installsInPlace = true,
#else
        .installsInPlace = false,
#endif
        .commands = CommandRunner::platform(),
        .clock = Clock::system(),
        .download = [this](UpdateDownload::Request request) { return m_updateDownload->run(std::move(request)); },
        .startDetached = [](const QString &program,
                             const QStringList &arguments) { return QProcess::startDetached(program, arguments); },
        .handleExit = [this] { return m_systemAction->handleExit(); },
        .showNotifier = [this](const QString &text) { m_ui->showNotifier(text); },
        .log = [](const QString &text, LogLevel level) { appLog(text, level); },
    });
    // Status and start time come from the setup action, and traffic comes from the core port. The
    // update hooks share one manifest and one installer with the rest of the runtime.
    m_commonAction = std::make_unique<CommonAction>(CommonAction::Dependencies {
        .global = *m_global,
        .clock = Clock::system(),
        .startTime = [this] { return m_setupAction->startTime(); },
        .updateStatus = [this](bool start) { return m_setupAction->updateStatus(start); },
        .traffic = [this](bool onlyProxy) { return m_corePort->getTraffic(onlyProxy); },
        .totalTraffic = [this](bool onlyProxy) { return m_corePort->getTotalTraffic(onlyProxy); },
        .checkForUpdate = [this] { return m_updateManifest->checkForUpdate(); },
        .openUpdateSheet =
            [this](QString url, QString version, std::optional<QString> sha256) {
                // The sheet gets two ways forward: installing through the installer, or opening
                // the download page.
                showMacUpdateSheet(
                    m_window.get(), std::move(url), std::move(version), std::move(sha256),
                    [this](CancelToken cancel, std::function<void(const MacInstallState &)> report, QString sha,
                        QString address) {
                        // The sheet is given the address before the checksum, but this callback
                        // takes the checksum before the address. Both are QString, so the compiler
                        // wouldn't notice if they were swapped.
                        return m_installer->downloadInstallAndRelaunch(
                            std::move(cancel), std::move(report), std::move(sha), std::move(address));
                    },
                    [this] { openUpdateDownloadPage(*m_hooks.links, *m_melvoraConfig); });
            },
        .openDownloadPage = [this] { openUpdateDownloadPage(*m_hooks.links, *m_melvoraConfig); },
    });
    // The setup action is passed as a raw pointer and must already exist here. The window and tray
    // hooks check for the shell on each call, since it may be absent.
    m_systemAction = std::make_unique<SystemAction>(SystemAction::Dependencies {
        .global = *m_global,
        .clock = Clock::system(),
        .setup = m_setupAction.get(),
        .hooks = {
            .restoreDns = [this]() -> QCoro::Task<> {
                auto restoring = m_services->macOS().updateDns(true);
                co_await std::move(restoring);
            },
            .restoreSystemProxy = [this]() -> QCoro::Task<> {
                // Without a proxy switch there is nothing to restore, and the task ends without a
                // log entry.
                if (!m_proxySwitch)
                    co_return;
                auto stopping = m_proxySwitch->stopProxy();
                // The outcome goes into the log only. The hook returns no value, so its caller
                // can't tell a restored proxy from one left as it was.
                const bool stopped = co_await std::move(stopping);
                appLog(u"exit: system proxy "_s + (stopped ? u"restored"_s : u"left as it was"_s));
            },
            .destroyTray = [this]() -> QCoro::Task<> {
                if (m_shell)
                    m_shell->tray().destroy();
                // Nothing is awaited in this hook. The co_return is what makes the lambda a
                // coroutine, so that it can return a Task like the other exit hooks.
                co_return;
            },
            .closeWindow = [this]() -> QCoro::Task<> {
                if (!m_shell)
                    co_return;
                auto closing = m_shell->window().close();
                co_await std::move(closing);
            },
            .destroyCore = [this] { return m_root.coreController().destroy(); },
            .flushSettings = [this] { flushSettings(); },
            .saveSettings = [this] { flushSettings(); },
            .endProcess = [](int code) { QCoreApplication::exit(code); },
            .hideWindow =
                [this] {
                    if (m_shell)
                        m_shell->stowWindow();
                },
            .showWindow =
                [this] {
                    if (m_shell)
                        m_shell->window().show();
                },
            .windowVisible = [this]() -> std::optional<bool> {
                // nullopt says that there is no shell to ask, which is different from false for a
                // window that exists but is hidden.
                if (!m_shell)
                    return std::nullopt;
                return m_shell->window().isVisible();
            },
            .localIpAddress = []() -> std::optional<QString> {
                const QString address = Utils::getLocalIpAddress();
                // An empty text becomes nullopt, so the caller tests for presence and never
                // receives an empty address.
                return address.isEmpty() ? std::nullopt : std::optional(address);
            },
            .updateTray =
                [this] {
                    if (!m_shell)
                        return;
                    // The tray shows the newest sample: after samples A, B and C it gets C. Before
                    // the first one the list is empty, and `last()` must not be called on an empty
                    // QList, so a default Traffic is used.
                    const auto traffics = m_container->read(trafficsProvider);
                    m_shell->tray().update(
                        traffics.isEmpty() ? Traffic {} : traffics.last(), m_container->read(trayStateProvider));
                },
        },
    });
    // `saveNow` goes through `flushSettings`, so it writes nothing once saves have been dropped.
    // `exit` has no result: the exit task is started and its end is not waited for.
    m_storeAction = std::make_unique<StoreAction>(StoreAction::Dependencies {
        .global = *m_global,
        .preferences = m_root.preferences(),
        .database = m_root.database(),
        .debouncer = m_root.debouncer(),
        .paths = m_root.paths(),
        .coreDeleteFile = [this](QString path) { return m_root.coreController().deleteFile(std::move(path)); },
        .exit = [this] { QCoro::connect(m_systemAction->handleExit(), this, [] {}); },
        .saveNow = [this] { flushSettings(); },
        .dropPendingSaves = [this] { dropPendingSaves(); },
    });
    m_backupAction = std::make_unique<BackupAction>(BackupAction::Dependencies {
        .global = *m_global,
        .preferences = m_root.preferences(),
        .database = m_root.database(),
        .paths = m_root.paths(),
        .ids = m_root.snowflake(),
        .clock = Clock::system(),
    });
    // The brightness is passed as a function and not as a value, so the theme action can ask again
    // later.
    m_themeAction = std::make_unique<ThemeAction>(
        ThemeAction::Dependencies { .global = *m_global, .platformBrightness = runtimePlatformBrightness });

    // The permissions the Wi-Fi-dependent features need, checked once the
    // core is up and again on every return to the foreground.
    m_permissionsState = std::make_unique<ContainerPermissionsState>(container);
    // Holds a reference to the state object created just before, so that object must be there
    // first and live as long.
    m_permissions = std::make_unique<Permissions>(m_services->wifiSsid(), *m_permissionsState, Clock::system());

    // The session is what `m_webLoginSession` holds now, which is null as long as
    // `attachServiceSession` hasn't run. That method sets the session afterwards and needs the
    // lifecycle built here, so it has to be called second.
    m_lifecycle = std::make_unique<AppLifecycle>(AppLifecycle::Dependencies {
        .global = *m_global,
        .clock = Clock::system(),
        .preferences = m_root.preferences(),
        .preferencesFile = m_root.paths().sharedPreferencesPath(),
        .session = m_webLoginSession.get(),
        .hooks = {
            .updateTray = [this] { m_systemAction->updateTray(); },
            .autoUpdateProfiles = [this] { return m_profilesAction->autoUpdateProfiles(); },
            .cleanupUpdateLeftovers
            = [this] { cleanupMelvoraUpdateLeftovers(updatesDirectory(m_root.paths()), QDateTime::currentDateTime()); },
            .updateAutoLaunch =
                [this, &container] {
                    // `container` is captured by reference but stands for the StateContainer
                    // itself, not for a local copy. It stays usable after this method returns, as
                    // long as `m_container` isn't replaced.
                    if (!m_shell)
                        return;
                    // A failure to change the login item is logged as a warning and doesn't stop
                    // the lifecycle.
                    if (const auto launching
                        = m_shell->autoLaunch().updateStatus(container.read(appSettingProvider).autoLaunch);
                        !launching)
                        appLog(u"launch at login: "_s + launching.error(), LogLevel::warning);
                },
            .showWindow =
                [this] {
                    // Unlike the system action's hook of the same name, this one falls back to the
                    // bare window, so the client still becomes visible when there is no shell.
                    if (m_shell)
                        m_shell->window().show();
                    else
                        m_window->show();
                },
            // A silent start leaves the window where the user finds it again:
            // behind the tray, or in the taskbar on a desktop without one.
            .hideWindow =
                [this] {
                    // Without a shell nothing is hidden, because stowing the window is the shell's
                    // work.
                    if (m_shell)
                        m_shell->stowWindow();
                },
            .connectCore = [this]() -> QCoro::Task<bool> {
                appLog(u"starting core"_s);
                // The awaited call isn't used as the answer. Success is judged by the core status
                // in the container afterwards, so only a status of exactly `connected` gives true.
                auto connecting = m_coreAction->connectCore();
                co_await std::move(connecting);
                appLog(u"core status: "_s + enumName(m_container->read(coreStatusProvider)));
                co_return m_container->read(coreStatusProvider) == CoreStatus::connected;
            },
            .initCore = [this] { return m_coreAction->initCore(); },
            .initStatus = [this] { return m_setupAction->initStatus(); },
            .checkPermissions = [this] { m_permissions->check(); },
            .handleExit = [this] { QCoro::connect(m_systemAction->handleExit(), this, [] {}); },
            .addProfileFromUrl = [this](QString url) { return m_profilesAction->addProfileFormURL(std::move(url)); },
            .updateLocalIp = [this] { QCoro::connect(m_systemAction->updateLocalIp(), this, [] {}); },
            .stopLinks =
                [this] {
                    // The link manager may not exist; stopping is then a no-op.
                    if (m_links)
                        m_links->destroy();
                },
            .destroyCore = [this] { return m_root.coreController().destroy(); },
        },
    });
}

// Connects the signed-in account with the profile actions. It needs `m_lifecycle`,
// `m_profilesAction` and `m_melvora` to be in place. The three arguments are kept by reference in
// the objects and lambdas made here, so they must outlive those.
void ClientRuntime::attachServiceSession(
    MelvoraApi &api, MelvoraAuthNotifier &auth, MelvoraSubscriptionCoordinator &coordinator)
{
    // The refresh works on this adapter and the next one, both passed to it by reference below.
    // They therefore have to be created first.
    m_refreshSession = std::make_unique<MelvoraRefreshSession>(auth, m_root.preferences());
    m_refreshCoordinator = std::make_unique<MelvoraRefreshCoordinator>(coordinator);
    // One lambda serves both the refresh and the import, each holding its own copy, so a profile
    // is applied with the same forced, silent options in either case. The result tells the caller
    // whether it was applied.
    const auto applyProfile = [this]() -> QCoro::Task<bool> {
        SetupAction::ApplyOptions options;
        options.force = true;
        options.silence = true;
        auto applying = m_setupAction->applyProfile(std::move(options));
        const bool applied = co_await std::move(applying);
        co_return applied;
    };
    // Must be created before the profile store below, which takes it by reference. Disconnecting
    // is the setup action's status change with false, the same method the common action uses.
    m_serviceRefresh = std::make_unique<ServiceProfileRefresh>(ServiceProfileRefresh::Dependencies {
        .global = *m_global,
        .profiles = *m_profilesAction,
        .session = *m_refreshSession,
        .coordinator = *m_refreshCoordinator,
        .paths = m_root.paths(),
        .clock = Clock::system(),
        .download = [&api](QString url) -> QCoro::Task<tl::expected<std::optional<ServiceDownload>, QString>> {
            auto fetching = api.fetchSubscribeBytes(std::move(url));
            const auto fetched = co_await std::move(fetching);
            // Three outcomes are kept apart: an error is passed on as unexpected, a fetch without
            // content becomes a successful result holding an empty optional, and content becomes a
            // ServiceDownload with its bytes and URL. A caller has to test both levels before
            // using the bytes.
            if (!fetched)
                co_return tl::unexpected(fetched.error());
            if (!*fetched)
                co_return std::optional<ServiceDownload>();
            // The fetched result is const, so the bytes and the URL are copied out of it, not
            // moved.
            co_return std::optional(ServiceDownload { (*fetched)->bytes, (*fetched)->url });
        },
        .isServiceUrl = [](const QString &url) { return isMelvoraProfileUrl(url); },
        .applyProfile = applyProfile,
        .disconnect = [this] { return m_setupAction->updateStatus(false); },
    });
    // The import deletes service profiles as the refresh does.
    m_melvora->attachProfiles(std::make_unique<ContainerMelvoraProfileStore>(
        *m_container, *m_serviceRefresh, m_root.paths(), m_root.snowflake(), Clock::system(),
        [this] { flushSettings(); }, applyProfile));
    m_webLoginSession = std::make_unique<MelvoraWebLoginSession>(auth);
    // The lifecycle gets a raw pointer while `m_webLoginSession` keeps ownership. If the session
    // object is ever replaced, the new pointer must be set here again, or the lifecycle would hold
    // a dangling one.
    m_lifecycle->setSession(m_webLoginSession.get());
}
