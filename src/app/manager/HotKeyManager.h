#pragma once

#include <QObject>

#include <functional>
#include <optional>

#include "enum/Enums.h"
#include "models/HotKeyAction.h"
#include "models/Shared.h"
#include "providers/StateContainer.h"

class HotKeyService;
class ShellActions;

/// Registers the configured global hot keys and runs their actions.
/// Updates run one after the other: a change while one runs waits for it,
/// and only the newest waiting list is applied, so no stale registration is
/// left behind.
class HotKeyManager final : public QObject
{
public:
    using LogSink = std::function<void(const QString &, LogLevel)>;

    HotKeyManager(StateContainer &container, HotKeyService &service, ShellActions &actions, LogSink log,
        QObject *parent = nullptr);

    /// The bindings that get registered: those with a key and a modifier.
    [[nodiscard]] static QList<HotKeyAction> registrable(const QList<HotKeyAction> &bindings);

    /// Runs the action bound to `action`.
    void runAction(HotAction action);

    /// True while an update is running or waiting.
    [[nodiscard]] bool isUpdating() const { return m_running; }

private:
    void scheduleUpdate(SharedList<HotKeyAction> bindings);
    QCoro::Task<> runUpdates();
    QCoro::Task<> applyBindings(SharedList<HotKeyAction> bindings);

    HotKeyService &m_service;
    ShellActions &m_actions;
    LogSink m_log;
    std::optional<SharedList<HotKeyAction>> m_pending;
    std::optional<QList<HotKeyAction>> m_lastApplied;
    bool m_running = false;
    StateSubscription m_subscription;
};
