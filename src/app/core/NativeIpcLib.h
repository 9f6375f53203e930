#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

#include "core/IpcBackend.h"

/// Bindings to the native IPC library, opened by name at run time. Every
/// operation fails with a state error until init() has succeeded.
class NativeIpcLib final : public IpcBackend
{
public:
    /// Looks for the library beside the application (see candidatePaths()).
    NativeIpcLib();
    /// Opens exactly this file instead; tests point it at their build.
    explicit NativeIpcLib(QString libraryPath);
    ~NativeIpcLib() override;

    NativeIpcLib(const NativeIpcLib &) = delete;
    NativeIpcLib &operator=(const NativeIpcLib &) = delete;

    /// The files tried, in order: the executable's folder, then ../lib beside it.
    [[nodiscard]] static QStringList candidatePaths();

    /// Opens the library, checks its interface hash and prepares it. Once only.
    [[nodiscard]] tl::expected<void, IpcError> init();
    [[nodiscard]] bool isInitialized() const;

    tl::expected<void, IpcError> restartServer(const QString &socketPath, FrameSink sink) override;
    tl::expected<void, IpcError> stopServer() override;
    tl::expected<void, IpcError> sendMessage(const QByteArray &message) override;
    bool isConnected() override;
    tl::expected<void, IpcError> setCorePid(qint64 pid) override;

private:
    struct Functions;

    [[nodiscard]] tl::expected<void, IpcError> ready() const;
    [[nodiscard]] IpcError lastError(const QString &operation) const;
    static void deliver(void *context, const unsigned char *frame, size_t length);

    QString m_libraryPath;
    QLibrary m_library;
    std::unique_ptr<Functions> m_functions;
    // Boxed so the address handed to the library stays put.
    std::unique_ptr<FrameSink> m_sink;
    // The sink replaced last, kept until the next restart: a restart may be
    // asked for from inside that sink's own call.
    std::unique_ptr<FrameSink> m_retiredSink;
};
