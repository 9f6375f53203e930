#pragma once

#include "FrameCodec.h"
#include "UnixSocketSupport.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

/// The socket server behind the C interface: serves one core connection on
/// a Unix socket and reports what happens as frames (type byte + payload).
class IpcServer final : public QObject
{
    Q_OBJECT

public:
    using FrameSink = std::function<void(const QByteArray &frame)>;

    enum class FrameType : quint8
    {
        Ready = 0,
        Connected = 1,
        Disconnected = 2,
        Data = 3,
        Error = 4,
    };

    explicit IpcServer(QObject *parent = nullptr);
    ~IpcServer() override;

    IpcServer(const IpcServer &) = delete;
    IpcServer &operator=(const IpcServer &) = delete;

    /// Stops a running server silently, then listens on the path. Ready is
    /// delivered from the event loop after this returns.
    [[nodiscard]] tl::expected<void, QString> restart(const QString &socketPath, FrameSink sink);

    /// Closes the core's connection and the socket; no frame follows.
    void stop();

    /// Outgoing bytes the core may leave unread before the link counts as
    /// broken: room for one frame of the largest size behind as much again.
    static constexpr qint64 kMaxPendingBytes = 2 * qint64(MelvoraWire::kMaxFrameLength);

    /// Writes one framed message to the connected core. When the core has
    /// left too much unread, the connection is dropped instead (Error and
    /// Disconnected follow from the event loop).
    [[nodiscard]] tl::expected<void, QString> send(QByteArrayView message);

    [[nodiscard]] bool isConnected() const;

    /// Only this process (of our own user) may connect; 0 admits none.
    void setCorePid(qint64 pid);

private:
    void acceptPendingConnections();
    void admit(QLocalSocket *socket);
    void refuse(QLocalSocket *socket, const QString &reason);
    void readCore();
    void coreDisconnected();
    void dropCore(const QString &reason);
    void dropCoreLater(const QString &reason);
    void deliverPendingDrop();
    void closeCore();
    void deliver(FrameType type, QByteArrayView payload = {});
    void deliverError(const QString &text);

    std::unique_ptr<QLocalServer> m_server;
    UnixSocketSupport::ListeningSocket m_listening;
    QPointer<QLocalSocket> m_core;
    MelvoraWire::FrameDecoder m_decoder;
    FrameSink m_sink;
    std::optional<QString> m_pendingDrop; // reported from the event loop
    QString m_socketPath;
    qint64 m_corePid = 0;
    quint64 m_generation = 0;
};
