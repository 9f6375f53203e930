#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <tl/expected.hpp>

#include <chrono>
#include <functional>

#include "async/Completer.h"
#include "common/Clock.h"
#include "core/IpcBackend.h"

/// Turns the native IPC library's frames into a ready signal, a connected
/// state with a stream of changes, a stream of message payloads and a send
/// operation. Lives on the event loop that delivers the frames.
class IPCCoreTransport final : public QObject
{
    Q_OBJECT

public:
    /// Single listener of the message payloads.
    using DataListener = std::function<void(const QByteArray &payload)>;

    /// How long waitConnected() waits for a core to connect.
    static constexpr std::chrono::seconds connectWait { 20 };

    IPCCoreTransport(
        QString socketPath, IpcBackend &backend, Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~IPCCoreTransport() override;

    [[nodiscard]] const QString &socketPath() const { return m_socketPath; }

    /// (Re)starts the IPC server and waits, without limit, for it to listen.
    QCoro::Task<tl::expected<void, QString>> init();

    /// Installs the one listener of the message payloads. Payloads that came
    /// before it are handed over first, in order.
    void setDataListener(DataListener listener);

    /// Sends one message; a failure of the library call reaches nobody.
    void send(const QString &message);

    /// True when a core is connected now, or connects within connectWait.
    QCoro::Task<bool> waitConnected();

    /// Marks the connection as ended without a frame (an intended stop).
    void disconnected();

    /// Stops the server for good: no frame and no payload follow.
    QCoro::Task<tl::expected<void, QString>> close();

    [[nodiscard]] bool isConnected() const { return m_connected; }
    /// Complete while a core is connected; replaced by a pending one at every disconnect.
    [[nodiscard]] Completer<> connectedSignal() const { return m_connectedSignal; }
    /// Complete once the server listens.
    [[nodiscard]] Completer<> readySignal() const { return m_readySignal; }

    /// Called at every Disconnected frame.
    void setDisconnectHook(std::function<void()> hook);

Q_SIGNALS:
    /// true when a core connected, false when its connection ended.
    void connectionChanged(bool connected);

private:
    void handleFrame(const QByteArray &frame);
    void publishConnection(bool connected);

    QString m_socketPath;
    IpcBackend &m_backend;
    Clock &m_clock;
    DataListener m_dataListener;
    QList<QByteArray> m_waitingPayloads;
    bool m_dataOpen = true;
    bool m_connectionOpen = true;
    bool m_subscribed = false;
    Completer<> m_connectedSignal;
    Completer<> m_readySignal;
    bool m_connected = false;
    std::function<void()> m_disconnectHook;
};
