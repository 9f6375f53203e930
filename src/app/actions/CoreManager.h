#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>
#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/CoreEventManager.h"
#include "enum/Enums.h"
#include "models/ExternalProvider.h"
#include "providers/StateContainer.h"

class Clock;
class ClockTimer;
class CorePort;
class Debouncer;
class GlobalState;

/// What the core manager remembers for the whole process: the "another VPN"
/// dialog is shown once, core-error notices at most every five minutes.
struct CoreNoticeMemory
{
    bool otherVpnNoticeShown = false;
    std::optional<QDateTime> lastCoreErrorNoticeAt;
};

/// The one listener of the core's events: turns them into application state
/// and restarts the core when it dies while the user is connected.
class CoreManager final : public QObject, public CoreEventListener
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CoreManager)

public:
    /// What the other actions do for the manager; an empty one does nothing.
    struct Hooks
    {
        /// Loads the persistent issue log (not awaited).
        std::function<void()> loadIssueLog {};
        /// The current profile changed.
        std::function<void()> fullSetup {};
        /// The routing mode is about to change from this one.
        std::function<void(Mode)> recordModeBeforeChange {};
        std::function<void()> updateConfigDebounce {};
        /// The latency engine's share of a delay result.
        std::function<void(const Delay &)> delayResult {};
        std::function<void()> updateGroupsDebounce {};
        std::function<QCoro::Task<tl::expected<std::optional<ExternalProvider>, QString>>(QString)>
            getExternalProvider {};
        /// Whether the application is in the foreground; notices wait for it.
        std::function<bool()> isForeground {};
        /// Ends the session (the setup action's stop).
        std::function<QCoro::Task<>()> disconnect {};
        std::function<QCoro::Task<>()> recoverAfterCoreCrash {};
    };

    struct Dependencies
    {
        GlobalState &global;
        CoreEventManager &bus;
        CorePort &core;
        Clock &clock;
        Debouncer &debouncer;
        CoreNoticeMemory &notices;
        /// Host of the default delay-test address; its lines are noise.
        QString testHost;
        Hooks hooks {};
    };

    static constexpr int maxRestarts = 3;
    static constexpr qint64 restartWindowSeconds = 300;
    static constexpr qint64 errorNoticeIntervalSeconds = 300;

    explicit CoreManager(Dependencies dependencies, QObject *parent = nullptr);
    /// What it was given, for the composition's check of its hooks.
    [[nodiscard]] const Dependencies &dependencies() const { return m_deps; }
    ~CoreManager() override;

    /// Registers with the bus and follows the settings it keeps the core in
    /// step with.
    void start();

    void onLog(const Log &log) override;
    void onDelay(const Delay &delay) override;
    void onRequest(const TrackerInfo &connection) override;
    void onLoaded(const QString &providerName) override;
    void onCrash(const QString &message) override;

    [[nodiscard]] const QList<QDateTime> &recentRestarts() const { return m_recentRestarts; }

private:
    [[nodiscard]] bool isNoise(const QString &payload) const;
    QCoro::Task<> loadProvider(QString name);
    /// Asks for a groups update once a burst of `tag` events has settled.
    void updateGroupsSoon(FunctionTag tag);
    void recover();

    Dependencies m_deps;
    bool m_started = false;
    bool m_logsLostInCrash = false;
    QList<QDateTime> m_recentRestarts;
    std::vector<std::unique_ptr<ClockTimer>> m_restartTimers;
    std::vector<StateSubscription> m_subscriptions;
};
