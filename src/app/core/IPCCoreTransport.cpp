/*
 * Translates the library's frames into signals, completers and listener calls. init() starts the
 * server with a sink that leads to handleFrame(), where the first byte of a frame decides whether
 * it changes the connection state, carries a payload or is just logged. Payloads without a
 * listener are queued until setDataListener() is called. close() shuts the gates m_subscribed,
 * m_dataOpen and m_connectionOpen, and the last two do not open again.
 */
#include "core/IPCCoreTransport.h"

#include <QPointer>

#include "common/CommonPrint.h"

using namespace Qt::StringLiterals;

namespace
{
    // The values are the type byte as it arrives in a frame, so they must not be renumbered. A
    // plain "disconnected" would name the member function inside handleFrame().
    enum FrameType : unsigned char
    {
        ready = 0,
        connected = 1,
        disconnectedFrame = 2,
        data = 3,
        error = 4,
    };
}

IPCCoreTransport::IPCCoreTransport(QString socketPath, IpcBackend &backend, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_backend(backend)
    , m_clock(clock)
{
}

// The sink holds only a weak reference, so frames after destruction go nowhere.
IPCCoreTransport::~IPCCoreTransport() = default;

QCoro::Task<tl::expected<void, QString>> IPCCoreTransport::init()
{
    QPointer<IPCCoreTransport> self(this);
    const auto started = m_backend.restartServer(m_socketPath, [self](const QByteArray &frame) {
        if (self)
            self->handleFrame(frame);
    });
    if (!started) {
        appLog(u"Failed to start IPC server: "_s + started.error().message, LogLevel::error);
        co_return tl::unexpected(started.error().message);
    }
    // Setting this after the call loses nothing, because the backend never delivers a frame from
    // inside a call.
    m_subscribed = true;
    const Completer<> readySignal = m_readySignal;
    co_await readySignal;
    co_return tl::expected<void, QString> {};
}

void IPCCoreTransport::setDataListener(DataListener listener)
{
    m_dataListener = std::move(listener);
    // The queue is taken out first, so the loop does not depend on a member that the listener may
    // change. A listener that calls close() ends the loop through the check inside it.
    const QList<QByteArray> waiting = std::exchange(m_waitingPayloads, {});
    for (const QByteArray &payload : waiting) {
        if (!m_dataOpen || !m_dataListener)
            return;
        m_dataListener(payload);
    }
}

void IPCCoreTransport::send(const QString &message)
{
    (void)m_backend.sendMessage(message.toUtf8());
}

QCoro::Task<bool> IPCCoreTransport::waitConnected()
{
    // The library may know of a connection whose Connected frame has not been handled yet. This
    // sets the flag but emits no signal.
    if (m_backend.isConnected()) {
        m_connected = true;
        co_return true;
    }
    if (m_connected)
        co_return true;

    QPointer<IPCCoreTransport> self(this);
    Completer<bool> outcome;
    // A false is ignored: a connection that ends during the wait may still be followed by a new
    // one within the limit.
    const QMetaObject::Connection connection
        = connect(this, &IPCCoreTransport::connectionChanged, this, [outcome](bool isUp) mutable {
              if (isUp)
                  outcome.complete(true);
          });
    const auto limit = m_clock.singleShot(connectWait, [outcome]() mutable { outcome.complete(false); });
    const bool connectedInTime = co_await outcome;
    if (!self)
        co_return false;
    disconnect(connection);
    if (connectedInTime)
        co_return true;
    // One last look at the library, in case the core connected while its frame was still on the
    // way.
    co_return m_backend.isConnected();
}

void IPCCoreTransport::disconnected()
{
    m_connected = false;
    publishConnection(false);
    // A completed completer cannot be waited on afresh, so the next connection gets a new one.
    m_connectedSignal = Completer<>();
}

QCoro::Task<tl::expected<void, QString>> IPCCoreTransport::close()
{
    // Comes first, so that handleFrame() drops frames from here on, even if stopping the server
    // fails.
    m_subscribed = false;
    // The old sink only holds a weak reference; after the stop it gets nothing.
    const auto stopped = m_backend.stopServer();
    if (!stopped)
        co_return tl::unexpected(stopped.error().message);
    m_connected = false;
    // Must come before m_connectionOpen is cleared, which silences publishConnection().
    publishConnection(false);
    m_readySignal = Completer<>();
    m_connectedSignal = Completer<>();
    m_dataOpen = false;
    m_waitingPayloads.clear();
    m_dataListener = nullptr;
    m_connectionOpen = false;
    co_return tl::expected<void, QString> {};
}

void IPCCoreTransport::setDisconnectHook(std::function<void()> hook)
{
    m_disconnectHook = std::move(hook);
}

void IPCCoreTransport::publishConnection(bool isUp)
{
    if (m_connectionOpen)
        Q_EMIT connectionChanged(isUp);
}

void IPCCoreTransport::handleFrame(const QByteArray &frame)
{
    if (frame.isEmpty() || !m_subscribed)
        return;
    // For example, the bytes 03 7B 7D are a data frame with the payload "{}". The unsigned cast
    // keeps values from 128 up from turning negative.
    const auto type = static_cast<unsigned char>(frame.at(0));
    const QByteArray payload = frame.mid(1);
    switch (type) {
    case ready:
        appLog(u"IPC Ready"_s, LogLevel::info);
        m_readySignal.complete();
        return;
    case connected:
        appLog(u"IPC Connected"_s, LogLevel::info);
        m_connected = true;
        publishConnection(true);
        m_connectedSignal.complete();
        return;
    case disconnectedFrame:
        appLog(u"IPC Disconnected"_s, LogLevel::info);
        // Runs before the hook, so that the hook finds the transport already marked as down.
        disconnected();
        if (m_disconnectHook)
            m_disconnectHook();
        return;
    case data:
        if (!m_dataOpen)
            return;
        if (m_dataListener)
            m_dataListener(payload);
        else
            m_waitingPayloads.append(payload);
        return;
    case error:
        appLog(u"IPC error: "_s + QString::fromUtf8(payload), LogLevel::error);
        return;
    default:
        appLog(u"IPC unknown frame type: "_s + QString::number(type), LogLevel::warning);
        return;
    }
}
