#pragma once

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>

#include "enum/Enums.h"
#include "melvora/LocalDiagnosis.h"

class AppPath;
class BackBlockCounter;
class BackupAction;
class CommonAction;
class Clock;
class CoreController;
class Debouncer;
class DelayTestEngine;
class GlobalState;
class MelvoraApi;
class MelvoraAuthNotifier;
class MelvoraClientConfigSource;
class MelvoraPlanGuide;
struct MelvoraServiceKit;
class MelvoraRouteLoad;
class MelvoraSubscriptionCoordinator;
class MelvoraSubscriptionImport;
class MelvoraTokenStore;
class ModeAction;
class Navigation;
class ProfilesAction;
class ProxiesAction;
class Request;
class ServiceRouteLoad;
class SetupAction;
class StateContainer;
class StoreAction;
class SystemAction;
class SystemProxySwitch;
class Snowflake;
class Throttler;
struct DetectionSettings;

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
    Request *request = nullptr;
    // The service session: panel client, sign-in session, token store,
    // subscription coordinator and the panel's guest configuration.
    MelvoraApi *melvoraApi = nullptr;
    MelvoraAuthNotifier *melvoraAuth = nullptr;
    MelvoraTokenStore *melvoraTokens = nullptr;
    MelvoraSubscriptionCoordinator *melvoraCoordinator = nullptr;
    MelvoraClientConfigSource *melvoraClientConfig = nullptr;
    MelvoraSubscriptionImport *melvoraImport = nullptr;
    MelvoraPlanGuide *melvoraPlanGuide = nullptr;
    /// What the service's account pages work with.
    MelvoraServiceKit *melvoraKit = nullptr;
    CommonAction *common = nullptr;
    SystemAction *system = nullptr;
    StoreAction *store = nullptr;
    BackupAction *backup = nullptr;
    /// The latency tests of the proxies page.
    DelayTestEngine *delayTests = nullptr;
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
};

/// The page of `label` under `parent`; a placeholder for a page this build
/// does not have yet.
[[nodiscard]] QWidget *makeShellPage(const ShellPageContext &context, PageLabel label, QWidget *parent);

/// The navigation table whose pages come from makeShellPage().
[[nodiscard]] std::shared_ptr<Navigation> makeShellNavigation(std::shared_ptr<const ShellPageContext> context);
