#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <vector>

#include "enum/EnumTraits.h"
#include "enum/Enums.h"
#include "providers/StateContainer.h"

class Debouncer;
class Render;

/// States of the application's life the manager reacts to.
MELVORA_ENUM(AppLifecycleState, resumed, inactive, hidden, paused, detached)

/// Turns state changes and the application's lifecycle into side effects:
/// saves settings, rebuilds proxy groups, asks for public-IP checks, stops
/// the core's event stream on an excluded Wi-Fi network, switches the system
/// DNS, pauses rendering while hidden and runs the silent update check. It
/// holds no business logic; every effect is an operation it is given.
class AppStateManager final : public QObject
{
public:
    using LogSink = std::function<void(const QString &, LogLevel)>;

    struct Operations
    {
        /// The store action's debounced settings save.
        std::function<void()> savePreferences;
        /// The proxies action's debounced group rebuild.
        std::function<void()> updateGroups;
        /// The core controller's event stream: start (true) or stop (false).
        std::function<QCoro::Task<bool>(bool start)> eventListener;
        /// The DNS switch: apply the built-in resolver (true) or restore.
        std::function<void(bool apply)> updateDns;
        /// The platform permission checks, restarted on return.
        std::function<void()> checkPermissions;
        /// The setup action's public-IP check when none is known.
        std::function<void()> tryCheckIp;
        /// The service session's user refresh.
        std::function<void()> refreshUser;
        /// The silent update check with a delay.
        std::function<void(std::chrono::milliseconds delay)> silentUpdateCheck;
        /// The theme action's brightness update.
        std::function<void()> updateBrightness;
    };

    struct Dependencies
    {
        StateContainer &container;
        Render &render;
        Debouncer &debouncer;
        Operations operations;
        LogSink log;
    };

    /// Registers the listeners and starts the silent update check with its
    /// start delay. `container`, `render` and `debouncer` must outlive it.
    explicit AppStateManager(Dependencies dependencies, QObject *parent = nullptr);
    /// What it calls, for the composition's check of its hooks.
    [[nodiscard]] const Operations &operations() const { return m_operations; }
    ~AppStateManager() override;

    /// A change of the application's lifecycle state.
    void lifecycleChanged(AppLifecycleState state);
    /// The pointer hovers the window.
    void pointerHovered();
    /// The platform's brightness changed.
    void brightnessChanged();

    /// Follows the application's state and palette from Qt.
    void followApplication();

private:
    void suspendChanged(bool suspended);
    QCoro::Task<> runSuspend(bool suspended);

    StateContainer &m_container;
    Render &m_render;
    Debouncer &m_debouncer;
    Operations m_operations;
    LogSink m_log;
    std::vector<StateSubscription> m_subscriptions;
};

/// The lifecycle state of a Qt application state.
[[nodiscard]] AppLifecycleState lifecycleStateOf(Qt::ApplicationState state);
