#pragma once

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "enum/Enums.h"

class Clock;
class CoreController;
class Debouncer;
class GlobalState;
class MelvoraSubscriptionImport;
class ModeAction;
class QObject;
class QWidget;
class SetupAction;
class StateContainer;

/// What the shell adds to the dashboard from the service session and the
/// support kit; an empty one shows nothing (or answers neutrally).
struct DashboardPageHooks
{
    /// The no-plan banner above the cards; none without the service session.
    std::function<QWidget *()> makeNoPlanBanner {};
    std::function<void(QWidget *context)> showQuickSettings {};
    /// The network detection page, pushed by the service-connectivity tile.
    std::function<QWidget *()> makeDetectionPage {};
    /// Puts the current-route card under the route-load notice; none without
    /// the service session.
    std::function<QWidget *(QWidget *child)> wrapCurrentRoute {};
    /// The account card tile; none without the service session.
    std::function<QWidget *()> makeAccountCard {};
    std::function<void(QWidget *context)> showOnboarding {};
    /// The service's pushed banner and the new-version notice above the
    /// cards; stand-ins that show nothing without them.
    std::function<QWidget *()> makeRemoteBanner {};
    std::function<QWidget *()> makeUpdateBanner {};
    std::function<void(QWidget *context)> maybeStartTour {};
    std::function<bool()> tipSeen {};
    std::function<void()> markTipSeen {};
};

/// What the dashboard's cards call on the rest of the client. The page fills
/// it from the runtime's actions; tests fill in fakes. An empty function
/// does nothing (or answers neutrally).
struct DashboardServices : DashboardPageHooks
{
    StateContainer *container = nullptr;
    Clock *clock = nullptr;
    Debouncer *debouncer = nullptr;

    /// Starts or stops the connection (the setup action's updateStatus).
    std::function<void(bool start, bool isInit)> updateStatus;
    /// When the setup action last warned about a conflicting tunnel or proxy program.
    std::function<std::optional<QDateTime>()> lastTunnelConflictAt;
    /// When the setup action last ended a start as failed and said why.
    std::function<std::optional<QDateTime>()> lastStartFailureAt;
    std::function<void(const QString &text)> showNotifier;
    /// A modal message with a confirm button only.
    std::function<void(QWidget *context, const QString &title, const QString &message)> showMessage;
    std::function<void(Mode mode)> changeMode;
    std::function<bool(bool on)> setEnhancedByUser;
    std::function<bool(bool on)> setSystemProxyByUser;
    std::function<void()> tryCheckIp;
    /// The core's memory in bytes, when the core is connected.
    std::function<QCoro::Task<std::optional<qint64>>()> coreMemory;
    std::function<void()> requestGc;
    /// The interfaces the LAN card lists; the system's when empty.
    std::function<QList<QPair<QString, QStringList>>()> lanInterfaces;

    // The service's subscription and onboarding; they arrive with the sign-in
    // and account features.
    std::function<bool()> importing;
    std::function<bool()> importFailed;
    /// Calls `changed` whenever `importing` or `importFailed` may answer
    /// differently, for as long as `context` lives.
    std::function<void(QObject *context, std::function<void()> changed)> watchImport;
    std::function<void()> importSubscription;
};

/// The one set of services the dashboard page and all its cards share.
using SharedDashboardServices = std::shared_ptr<const DashboardServices>;

/// The runtime objects the dashboard page is built from.
struct DashboardDeps
{
    StateContainer *container = nullptr;
    Clock *clock = nullptr;
    GlobalState *global = nullptr;
    CoreController *coreController = nullptr;
    SetupAction *setup = nullptr;
    ModeAction *mode = nullptr;
    Debouncer *debouncer = nullptr;
    /// The service subscription's import, for the connect button.
    MelvoraSubscriptionImport *melvoraImport = nullptr;
    DashboardPageHooks hooks {};
};

/// The services wired to the runtime's actions and core controller.
[[nodiscard]] DashboardServices dashboardServices(const DashboardDeps &deps);
