#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>

#include "async/Completer.h"
#include "common/AsyncLock.h"
#include "common/Clock.h"
#include "core/CoreHandlerInterface.h"
#include "core/IPCCoreTransport.h"

class CommandRunner;
class CoreEventManager;
class IpcBackend;
class QProcess;

/// What a core service works with; empty optional members take the
/// platform's ones.
struct CoreServiceDependencies
{
    IpcBackend &backend;
    QString socketPath; ///< default: unixSocketPath()
    QString corePath; ///< the core executable
    CommandRunner *commands = nullptr; ///< default: CommandRunner::platform()
    Clock *clock = nullptr; ///< default: Clock::system()
    CoreEventManager *events = nullptr; ///< default: coreEventManager()
};

/// Owns the core process and the IPC transport it connects to, and carries
/// the requests, replies and events between the two.
class CoreService final : public QObject, public CoreHandlerInterface, public CoreProcessControl
{
    Q_OBJECT

public:
    using Dependencies = CoreServiceDependencies;

    /// The default time limit of a request.
    static constexpr std::chrono::seconds requestLimit { 180 };
    /// A disconnect this soon after an intended stop is no crash.
    static constexpr std::chrono::seconds intentionalStopWindow { 10 };
    /// How long a core may take to exit after SIGTERM before it is killed.
    static constexpr std::chrono::seconds killGrace { 3 };

    /// Creates the transport and starts the IPC server in the background.
    explicit CoreService(Dependencies dependencies, QObject *parent = nullptr);
    ~CoreService() override;

    QCoro::Task<std::optional<CoreValue>> invoke(
        ActionMethod method, Json data, std::optional<std::chrono::milliseconds> timeout) override;
    [[nodiscard]] Completer<> completer() const override;

    /// Sends the text once the transport is connected; drops it otherwise.
    QCoro::Task<> sendMessage(QString message);
    /// Completes the matching request, or publishes the event.
    void handleResult(ActionResult result);

    /// Starts the core; concurrent calls share one start.
    QCoro::Task<> start();
    QCoro::Task<QString> preload() override;
    QCoro::Task<bool> shutdown(bool wait) override;
    QCoro::Task<> destroy() override;

    [[nodiscard]] IPCCoreTransport &transport() { return *m_transport; }
    /// Whether a core process is held (started and not yet stopped).
    [[nodiscard]] bool hasProcess() const { return m_process != nullptr; }
    /// Process id of the held core, 0 when there is none.
    [[nodiscard]] qint64 processId() const;

Q_SIGNALS:
    /// The IPC server listens and the message handling is installed.
    void serverReady();

protected:
    [[nodiscard]] Clock &clock() const override { return m_clock; }

private:
    using Pending = Completer<std::optional<CoreValue>>;

    QCoro::Task<> startServer();
    QCoro::Task<> startSteps();
    QCoro::Task<bool> shutdownSteps(bool wait);
    /// Queues a payload; payloads are handled one at a time in arrival order.
    void receive(QByteArray payload);
    QCoro::Task<> drainInbox();
    QCoro::Task<> handleMessage(QByteArray payload);
    void onDisconnect();
    void publishCrash(const QString &message);
    QProcess *launchCore(const QString &corePath);
    /// Waits (bounded) until a stopped core has exited and its connection is gone.
    QCoro::Task<> waitUntilGone(QPointer<QProcess> process);
    void stopProcess(QProcess *process);
    void onProcessFinished(QProcess *process);
    void finishRequest(const QString &id);

    IpcBackend &m_backend;
    QString m_corePath;
    CommandRunner &m_commands;
    Clock &m_clock;
    CoreEventManager &m_events;

    IPCCoreTransport *m_transport = nullptr;
    Completer<bool> m_disconnectWaiter;
    QHash<QString, Pending> m_pending;
    QList<QByteArray> m_inbox;
    bool m_draining = false;
    QProcess *m_process = nullptr;
    AsyncLock m_lock;
    std::optional<std::chrono::milliseconds> m_lastIntentionalStop;
    std::optional<Completer<>> m_startInFlight;
    std::unordered_map<QProcess *, std::unique_ptr<ClockTimer>> m_killTimers;
};
