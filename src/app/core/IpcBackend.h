#pragma once

#include <QByteArray>
#include <QString>

#include <tl/expected.hpp>

#include <functional>

/// Why a call into the native IPC library failed.
struct IpcError
{
    enum class Code
    {
        /// The library file could not be found or opened.
        libraryUnavailable,
        /// The library and these bindings were written for different interfaces,
        /// the bindings were initialised twice, or used before initialisation.
        state,
        /// The library refused the call; the message is its own.
        callFailed,
    };

    Code code = Code::callFailed;
    QString message;

    bool operator==(const IpcError &) const = default;
};

/// The operations of the native IPC library that serves the core's socket.
/// Frames reach the sink on the event loop, in order, never from inside a call.
class IpcBackend
{
public:
    /// Receives one frame: byte 0 the frame type, the rest the payload.
    using FrameSink = std::function<void(const QByteArray &frame)>;

    virtual ~IpcBackend() = default;

    /// Starts the server on the socket path, or restarts it; the previous sink
    /// receives nothing more.
    virtual tl::expected<void, IpcError> restartServer(const QString &socketPath, FrameSink sink) = 0;
    /// Stops serving the socket; no frame follows.
    virtual tl::expected<void, IpcError> stopServer() = 0;
    /// Hands one whole message to the connected core.
    virtual tl::expected<void, IpcError> sendMessage(const QByteArray &message) = 0;
    /// True exactly while a core is connected.
    [[nodiscard]] virtual bool isConnected() = 0;
    /// Admits only this process id as the core (0 admits none).
    virtual tl::expected<void, IpcError> setCorePid(qint64 pid) = 0;
};
