#pragma once

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "common/OwnerLifetime.h"

class Clock;
class CorePort;
class GlobalState;

/// Starts, initialises and restarts the core; the only writer of the core
/// status during a start.
class CoreAction final
{
public:
    /// What a restart does once the core is back; the setup action fills
    /// these in.
    struct Hooks
    {
        std::function<bool()> isStart {};
        /// Connect again as at launch.
        std::function<QCoro::Task<>()> connectAfterRestart {};
        /// Apply the current profile again, forced.
        std::function<QCoro::Task<>()> reapplyProfile {};
        /// Refresh the proxy groups of an already initialised core.
        std::function<QCoro::Task<>()> updateGroups {};
    };

    CoreAction(GlobalState &global, CorePort &core, Clock &clock);
    ~CoreAction();

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    QCoro::Task<> connectCore();
    QCoro::Task<> initCore();
    /// Restarts once for every caller until the running restart ends; the
    /// argument of a caller that joins a running restart is ignored.
    QCoro::Task<> restartCore(bool start = false);
    /// True when the core was not up and has been restarted (and connected).
    QCoro::Task<bool> tryStartCore();
    /// After any restart in progress, restarts when `condition` still holds.
    /// Why the restart failed (the core did not come back), if it did.
    QCoro::Task<std::optional<QString>> restartForRouteLoad(std::function<bool()> condition);

    [[nodiscard]] bool restartInFlight() const { return m_restart != nullptr; }

private:
    struct Restart;
    /// The restart, or the one already running; why it failed, if it did.
    QCoro::Task<std::optional<QString>> runRestart(bool start);
    QCoro::Task<std::optional<QString>> restartSteps(bool start);

    GlobalState &m_global;
    CorePort &m_core;
    Clock &m_clock;
    Hooks m_hooks;
    std::shared_ptr<Restart> m_restart;
    /// Why the last start did not connect; none after one that did.
    std::optional<QString> m_startFailure;
    /// Waits that end after the action went stop there.
    OwnerLifetime m_lifetime;
};
