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
    QCoro::Task<> restartForRouteLoad(std::function<bool()> condition);

    [[nodiscard]] bool restartInFlight() const { return m_restart != nullptr; }

private:
    struct Restart;
    QCoro::Task<> restartSteps(bool start);

    GlobalState &m_global;
    CorePort &m_core;
    Clock &m_clock;
    Hooks m_hooks;
    std::shared_ptr<Restart> m_restart;
    /// Waits that end after the action went stop there.
    OwnerLifetime m_lifetime;
};
