#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "actions/SetupAction.h"
#include "models/Config.h"
#include "network/PublicIpLookup.h"
#include "network/Request.h"
#include "network/TorvaneHttpOverrides.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "views/shell/ShellPages.h"

class AppRoot;
class AppServices;
class BrowserSignIn;
class AppStateManager;
class ProxyManager;
class SystemProxySwitch;
class ConfigPersistence;
class CoreAction;
class MelvoraRouteLoad;
class RouteLoadServices;
class ServiceRouteLoad;
class ProxiesAction;
class DelayTestEngine;
class SetupAction;
class ControllerCorePort;
class CoreManager;
class KeepAlive;
class ModeAction;
class ProfilesAction;
class TunPlatform;
class ClockTimer;
class Picker;
class QtFileDialogs;
struct CoreNoticeMemory;
class DavPasswordStore;
class GlobalState;
class ICredentialStore;
class LinkManager;
class LinkServer;
class LocalizationScope;
class ShellManagers;
class Migration;
class MelvoraSession;
class MelvoraConnPrefs;
struct DetectionSettings;
class MelvoraPlanGuide;
class ShellChannels;

class StateContainer;
class UiHost;
class QWidget;
class AppLifecycle;
class BackupAction;
class CommonAction;
class MelvoraApi;
class MelvoraAuthNotifier;
class MelvoraSubscriptionCoordinator;
class RefreshCoordinator;
class RefreshSession;
class ServiceProfileRefresh;
class StoreAction;
class SystemAction;
class ThemeAction;
class WebLoginSession;
class IRemoteInviteBase;
class UpdateManifest;
class SilentUpdateCheck;
class MelvoraUpdateVersion;
class MelvoraRemoteConfig;
class ILinkOpener;
class CsAliveNotifier;
struct MelvoraServiceKit;
class MelvoraAvatarNotifier;
class MelvoraNoticeUnread;
struct MelvoraSupportKit;
class MelvoraBannerDismissals;
class MessagePresenter;
class Permissions;
class PermissionsState;
class ThemeManager;
class UpdateDownload;
class MacInstaller;
class MelvoraIssueLog;
class FileCache;
class IIconImageSource;
class LocalDiagnoser;
class SessionSidebarServices;

/// The running client: takes the single-instance lock, runs the start-up
/// sequence, shows the window and starts the core.
class ClientRuntime final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientRuntime)

public:
    /// What other parts of the client plug into the start-up; each may be
    /// left empty.
    struct Hooks
    {
        /// Restore the service's panel hosts and remote application
        /// configuration from the preferences; they never fail.
        std::function<QCoro::Task<>()> restoreRemotePanelHosts {};
        std::function<QCoro::Task<>()> restoreRemoteAppConfig {};
        /// Extra headers of subscription downloads (the service session's
        /// device header).
        Request::DeviceHeaders deviceHeaders {};
        /// Where the WebDAV password is kept; the system keyring by default.
        ICredentialStore *credentials = nullptr;
        /// Where links outside the client open; the desktop's browser by default.
        ILinkOpener *links = nullptr;
        /// Route checks, keep-alive and TUN authorisation of the session:
        /// the entries given replace the setup action's defaults.
        SetupAction::Hooks setup {};
        /// Where the detection page measures; the production hosts and the
        /// system's trust store when absent.
        std::shared_ptr<const DetectionSettings> detection {};
        /// Where the network detection asks for the public address; the
        /// public services when empty.
        QList<IpInfoSource> ipInfoSources {};
        /// How long the automatic update check waits after start-up; its
        /// own few seconds when absent.
        std::optional<std::chrono::milliseconds> updateCheckDelay {};
    };

    /// A hook of the composition that is still empty on purpose, and the
    /// feature that will fill it.
    struct PendingHook
    {
        QString hook;
        QString filledBy;
    };
    /// Every hook left empty; the list shrinks as the features land.
    [[nodiscard]] static QList<PendingHook> pendingHooks();
    /// Every optional hook of the composed objects, by name, and whether it
    /// is set.
    [[nodiscard]] QList<std::pair<QString, bool>> hookStates() const;

    /// Nothing when another copy of the client runs (the caller then exits
    /// with 0); `prepare` runs once the lock is held. `root` and `channels`
    /// must outlive the runtime.
    static std::unique_ptr<ClientRuntime> create(
        AppRoot &root, ShellChannels *channels, const std::function<void()> &prepare, Hooks hooks);
    static std::unique_ptr<ClientRuntime> create(
        AppRoot &root, ShellChannels *channels, const std::function<void()> &prepare);
    ~ClientRuntime() override;

    [[nodiscard]] QWidget *window() const;
    /// The settings are being wiped: no pending or later save may write them back.
    void dropPendingSaves();
    /// Plugs in the service session: the refresh of its subscription profile
    /// and web sign-in links; after the actions exist. The objects must
    /// outlive the runtime.
    void attachServiceSession(MelvoraApi &api, MelvoraAuthNotifier &auth, MelvoraSubscriptionCoordinator &coordinator);

private:
    /// The teardown test reads what the pages reach, to check what goes first.
    friend class ClientRuntimeProbe;

    ClientRuntime(AppRoot &root, ShellChannels *channels, Hooks hooks);
    void start();
    [[nodiscard]] bool windowShown() const;
    QCoro::Task<> runStartup();
    void showInitError(const QString &error, const QString &stackTrace);
    void followProxyRule();
    void followLanguage();
    void attachLog();
    [[nodiscard]] SetupAction::Hooks setupHooks();
    void listenForLinks();
    void attachShell();
    void startShellManagers();
    /// The side bar's services over the service session; `window` hosts their dialogs.
    std::shared_ptr<SessionSidebarServices> makeSidebarServices(QWidget &window);
    void startMelvora();
    void attachGate();
    /// The core port, the core, proxies, latency and set-up actions.
    void attachCoreActions();
    /// What the pages work with; before the first page is built.
    void attachPages();
    /// The service pages' kit and the support keep-alive.
    void attachServicePages();
    /// Onboarding, banners, tickets, live chat and the tour.
    void attachSupportPages();

    AppRoot &m_root;
    ShellChannels *m_channels;
    Hooks m_hooks;
    /// The platform services' dialogs, over the window.
    std::unique_ptr<MessagePresenter> m_messages;
    std::unique_ptr<ICredentialStore> m_ownCredentials;
    std::unique_ptr<DavPasswordStore> m_davPasswords;
    std::optional<Config> m_lastSavedConfig;
    bool m_savesDropped = false;
    QPointer<LocalizationScope> m_localizationScope;
    std::unique_ptr<UiHost> m_ui;
    std::unique_ptr<GlobalState> m_global;
    std::unique_ptr<QWidget> m_window;
    AppServices *m_services = nullptr;
    std::unique_ptr<Migration> m_migration;
    std::unique_ptr<QtFileDialogs> m_fileDialogs;
    std::unique_ptr<Picker> m_picker;
    std::unique_ptr<PublicIpLookup> m_ipLookup;
    /// Warnings and errors kept for support reports; before the container,
    /// whose log list feeds it.
    std::unique_ptr<MelvoraIssueLog> m_issueLog;
    /// The detection page's check of this computer's own set-up.
    std::unique_ptr<LocalDiagnoser> m_diagnoser;
    // Icon pictures of the pages, fetched once and kept in the data directory.
    std::unique_ptr<FileCache> m_iconCache;
    std::unique_ptr<IIconImageSource> m_iconSource;
    StateServices m_stateServices;
    std::shared_ptr<ShellPageContext> m_pageContext = std::make_shared<ShellPageContext>();
    std::unique_ptr<StateContainer> m_container;
    /// The service session; after the container, which its hooks reach.
    std::unique_ptr<MelvoraSession> m_melvora;
    std::unique_ptr<MelvoraPlanGuide> m_planGuide;
    /// The service's remote application configuration; restored before the
    /// window, fed by the update manifest.
    std::unique_ptr<MelvoraRemoteConfig> m_melvoraConfig;
    std::unique_ptr<ILinkOpener> m_ownLinkOpener;
    /// The chosen avatar and the announcements' unread flag; before the
    /// kit that hands them to the pages.
    std::unique_ptr<MelvoraAvatarNotifier> m_avatar;
    std::unique_ptr<MelvoraNoticeUnread> m_noticeUnread;
    std::unique_ptr<MelvoraServiceKit> m_melvoraKit;
    std::unique_ptr<MelvoraBannerDismissals> m_bannerDismissals;
    std::unique_ptr<MelvoraSupportKit> m_supportKit;
    std::unique_ptr<CsAliveNotifier> m_csAlive;
    std::unique_ptr<ConfigPersistence> m_configPersistence;
    std::unique_ptr<ControllerCorePort> m_corePort;
    std::unique_ptr<CoreAction> m_coreAction;
    std::unique_ptr<MelvoraRouteLoad> m_routeLoadState;
    std::unique_ptr<RouteLoadServices> m_routeLoadServices;
    std::unique_ptr<ServiceRouteLoad> m_routeLoad;
    std::unique_ptr<ProxiesAction> m_proxiesAction;
    std::unique_ptr<DelayTestEngine> m_delayTests;
    std::unique_ptr<SetupAction> m_setupAction;
    void attachCoreManager();
    std::unique_ptr<CoreNoticeMemory> m_coreNotices;
    /// The remembered system-proxy choice, read by the route checks.
    std::unique_ptr<MelvoraConnPrefs> m_connPrefs;
    std::unique_ptr<TunPlatform> m_tunPlatform;
    std::unique_ptr<ModeAction> m_modeAction;
    std::unique_ptr<ProfilesAction> m_profilesAction;
    std::unique_ptr<KeepAlive> m_keepAlive;
    std::unique_ptr<CoreManager> m_coreManager;
    // The lifecycle and the remaining actions (attachLifecycle).
    void attachLifecycle();
    void flushSettings();
    std::unique_ptr<CommonAction> m_commonAction;
    std::unique_ptr<SystemAction> m_systemAction;
    std::unique_ptr<StoreAction> m_storeAction;
    std::unique_ptr<BackupAction> m_backupAction;
    std::unique_ptr<ThemeAction> m_themeAction;
    std::unique_ptr<PermissionsState> m_permissionsState;
    std::unique_ptr<Permissions> m_permissions;
    std::unique_ptr<AppLifecycle> m_lifecycle;
    /// The update manifest and where the remote values it carries go.
    std::unique_ptr<IRemoteInviteBase> m_remoteInviteBase;
    std::unique_ptr<UpdateManifest> m_updateManifest;
    std::unique_ptr<MelvoraUpdateVersion> m_updateVersion;
    std::unique_ptr<UpdateDownload> m_updateDownload;
    std::unique_ptr<MacInstaller> m_installer;
    std::unique_ptr<SilentUpdateCheck> m_silentUpdate;
    std::unique_ptr<RefreshSession> m_refreshSession;
    std::unique_ptr<RefreshCoordinator> m_refreshCoordinator;
    std::unique_ptr<ServiceProfileRefresh> m_serviceRefresh;
    std::unique_ptr<WebLoginSession> m_webLoginSession;
    /// What the process-wide HTTP proxy rule reads, from any thread.
    struct ProxyRuleState
    {
        std::mutex mutex;
        ProxyRuleInputs inputs;
    };
    std::shared_ptr<ProxyRuleState> m_proxyRule = std::make_shared<ProxyRuleState>();
    std::vector<StateSubscription> m_subscriptions;
    /// The one browser sign-in the sign-in page may wait for; fed by the links.
    std::unique_ptr<BrowserSignIn> m_browserSignIn;
    std::unique_ptr<LinkManager> m_links;
    std::unique_ptr<LinkServer> m_linkServer;
    /// Last: its managers watch the container and the window.
    std::unique_ptr<ShellManagers> m_shell;
    std::unique_ptr<SystemProxySwitch> m_proxySwitch;
    std::unique_ptr<ProxyManager> m_proxyManager;
    std::unique_ptr<AppStateManager> m_appStateManager;
    std::unique_ptr<ThemeManager> m_themeManager;
};
