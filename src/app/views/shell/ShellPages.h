#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <tl/expected.hpp>

#include "enum/Enums.h"
#include "manager/appstate/ShellState.h"
#include "melvora/LocalDiagnosis.h"

class AppPath;
class BackupAction;
class BackBlockCounter;
class CommonAction;
class Clock;
class CoreController;
class Debouncer;
class DelayTestEngine;
class GlobalState;
class IIconImageSource;
class MelvoraAuthNotifier;
class MelvoraPlanGuide;
struct MelvoraServiceKit;
struct MelvoraSupportKit;
class MelvoraRouteLoad;
class MelvoraSubscriptionImport;
class ModeAction;
class Navigation;
class Picker;
struct Profile;
class ProfilesAction;
class ProxiesAction;
class Request;
class ServiceRouteLoad;
class SetupAction;
class StoreAction;
class MelvoraRemoteConfig;
class StateContainer;
class SidebarServices;
class SystemProxySwitch;
class Snowflake;
class Throttler;
struct DetectionSettings;
struct EditProfileServices;
struct ProfilesViewServices;
struct ToolsViewServices;
struct AdvancedSettingsServices;
class WifiNameService;

/// What the pages work with. The runtime fills it once the actions exist,
/// before the first page is built; the pointers outlive every page.
struct ShellPageContext
{
    StateContainer *container = nullptr;
    Clock *clock = nullptr;
    GlobalState *global = nullptr;
    CoreController *coreController = nullptr;
    SetupAction *setup = nullptr;
    ProxiesAction *proxies = nullptr;
    ProfilesAction *profiles = nullptr;
    ModeAction *mode = nullptr;
    AppPath *paths = nullptr;
    Debouncer *debouncer = nullptr;
    Throttler *throttler = nullptr;
    // The service session: sign-in state, subscription import and plan guide.
    MelvoraAuthNotifier *melvoraAuth = nullptr;
    MelvoraSubscriptionImport *melvoraImport = nullptr;
    MelvoraPlanGuide *melvoraPlanGuide = nullptr;
    /// What the service's account pages work with.
    MelvoraServiceKit *melvoraKit = nullptr;
    /// What onboarding, banners, tickets, live chat and the tour work with.
    MelvoraSupportKit *melvoraSupport = nullptr;
    CommonAction *common = nullptr;
    /// The latency tests of the proxies page.
    DelayTestEngine *delayTests = nullptr;
    /// The client's file dialogs (a profile's export).
    Picker *picker = nullptr;
    /// The Wi-Fi name and its location permission (the on-demand page).
    WifiNameService *wifi = nullptr;
    /// Packs and restores the backup archive (the backup page).
    BackupAction *backup = nullptr;
    /// The service pieces the account pages share with the side bar:
    /// subscription import and refresh, plan guidance, sign-out.
    std::shared_ptr<SidebarServices> session;
    /// Draws the ids of new records (the quick rules).
    Snowflake *ids = nullptr;
    /// The platform's system-proxy switch, for the detection page's reset.
    SystemProxySwitch *systemProxy = nullptr;
    /// Hosts and trust of the detection page's measurements.
    std::shared_ptr<const DetectionSettings> detection;
    /// The detection page's check of this computer's own set-up: connected,
    /// mixed port, TUN wanted.
    std::function<QCoro::Task<LocalDiagnosis>(bool connected, int port, bool tun)> diagnoseLocal;
    /// Where back blocks (a scaffold's search) hold the back-block flag.
    std::shared_ptr<BackBlockCounter> backBlocks;
    /// The service profile's route load and its guard, for the dashboard's notice.
    MelvoraRouteLoad *melvoraRouteLoad = nullptr;
    ServiceRouteLoad *routeLoad = nullptr;
    /// Opens the report-an-issue sheet over `context`.
    std::function<void(QWidget *context)> showFeedbackSheet {};
    /// The developer page's clear data and prune cache.
    StoreAction *store = nullptr;
    /// The service's texts and addresses for the about page.
    const MelvoraRemoteConfig *remoteConfig = nullptr;
    /// Icon pictures through the network file cache, and the icon records.
    IIconImageSource *icons = nullptr;
    /// The client's own downloads (the code editor's import from an address).
    Request *request = nullptr;
};

/// The page of `label` under `parent`; a placeholder for a page this build
/// does not have yet.
[[nodiscard]] QWidget *makeShellPage(const ShellPageContext &context, PageLabel label, QWidget *parent);

/// What the profiles page works with in the running client.
[[nodiscard]] ProfilesViewServices shellProfilesServices(const ShellPageContext &context);
/// What a profile's edit sheet works with in the running client.
[[nodiscard]] EditProfileServices editProfileServices(const ShellPageContext &context);
/// Asks the user for a file through `picker` and answers its content: none
/// when the user cancelled, the message when it could not be read.
[[nodiscard]] std::function<QCoro::Task<tl::expected<std::optional<QByteArray>, QString>>()> shellFilePicker(
    Picker *picker);
/// What the advanced settings pages work with in the running client.
[[nodiscard]] AdvancedSettingsServices shellAdvancedServices(const ShellPageContext &context);
/// What the tools page works with in the running client.
[[nodiscard]] ToolsViewServices shellToolsServices(const ShellPageContext &context);
/// Puts the theme, hot keys, resources, about and developer pages into the
/// tools page's entries.
void addShellToolPages(ToolsViewServices &services, const ShellPageContext &context);
/// The profile preview page of a profile; none without the setup action.
[[nodiscard]] std::function<QWidget *(const Profile &)> shellPreviewPage(const ShellPageContext &context);
/// The body of the "Add Profile" sheet; none without the profile actions.
[[nodiscard]] std::function<QWidget *()> shellAddProfilePage(const ShellPageContext &context);
/// The resources page; a placeholder without the runtime's state.
[[nodiscard]] QWidget *makeResourcesPage(const ShellPageContext &context, QWidget *parent);
/// A profile's custom proxy groups (the custom override overview's "Proxy group").
[[nodiscard]] QWidget *makeCustomProxyGroupsPage(const ShellPageContext &context, qint64 profileId);

/// The page hooks still empty because their screens come later: the hook
/// and the screen that will fill it.
[[nodiscard]] QList<std::pair<QString, QString>> pendingShellPageHooks();
/// Every optional hook of the pages, by name, and whether it is set.
[[nodiscard]] QList<std::pair<QString, bool>> shellPageHookStates(const ShellPageContext &context);

/// The pages the side bar lays over the page area; nothing (the side bar's
/// placeholder) for an overlay whose page this build does not have.
[[nodiscard]] std::function<QWidget *(ContentOverlay overlay, std::function<void()> close, QWidget *parent)>
shellOverlayFactory(std::shared_ptr<const ShellPageContext> context);

/// The navigation table whose pages come from makeShellPage().
[[nodiscard]] std::shared_ptr<Navigation> makeShellNavigation(std::shared_ptr<const ShellPageContext> context);
