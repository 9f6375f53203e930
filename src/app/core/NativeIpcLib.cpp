/*
 * Loads the native IPC library at run time and offers its C functions as IpcBackend operations.
 * init() opens the library, resolves the functions and compares interface hashes before it
 * initialises anything; m_functions is set as the very last step, so a non-null pointer means that
 * all of it succeeded. The other operations check that pointer first and turn a failed call into
 * an IpcError with the library's own message. Frames come back through deliver(), whose context
 * pointer is the sink stored by restartServer().
 */
#include "core/NativeIpcLib.h"

#include <QCoreApplication>
#include <QDir>

#include "melvora_ipc.h"

using namespace Qt::StringLiterals;

// The pointer types are taken from the declarations in the C header, so a changed signature there
// shows up at compile time. The addresses are looked up by name in init().
struct NativeIpcLib::Functions
{
    decltype(&melvora_ipc_interface_hash) interfaceHash = nullptr;
    decltype(&melvora_ipc_init_app) initApp = nullptr;
    decltype(&melvora_ipc_restart_server) restartServer = nullptr;
    decltype(&melvora_ipc_stop_server) stopServer = nullptr;
    decltype(&melvora_ipc_send_message) sendMessage = nullptr;
    decltype(&melvora_ipc_is_connected) isConnected = nullptr;
    decltype(&melvora_ipc_set_core_pid) setCorePid = nullptr;
    decltype(&melvora_ipc_last_error) lastError = nullptr;
};

namespace
{
    // Without prefix or suffix, because QLibrary tries the platform's own, such as
    // "libmelvora-ipc.so" on Linux.
    const auto libraryBaseName = u"melvora-ipc"_s;

    template <typename Function> bool resolve(QLibrary &library, const char *symbol, Function &target)
    {
        target = reinterpret_cast<Function>(library.resolve(symbol));
        return target != nullptr;
    }
}

NativeIpcLib::NativeIpcLib() = default;

NativeIpcLib::NativeIpcLib(QString libraryPath)
    : m_libraryPath(std::move(libraryPath))
{
}

// Defined here because destroying m_functions needs the complete Functions type.
NativeIpcLib::~NativeIpcLib() = default;

// For an executable in /opt/app/bin this gives /opt/app/bin/melvora-ipc, then
// /opt/app/lib/melvora-ipc.
QStringList NativeIpcLib::candidatePaths()
{
    const QDir executableDir(QCoreApplication::applicationDirPath());
    return { executableDir.filePath(libraryBaseName),
        QDir::cleanPath(executableDir.filePath(u"../lib/"_s + libraryBaseName)) };
}

tl::expected<void, IpcError> NativeIpcLib::init()
{
    if (m_functions)
        return tl::unexpected(
            IpcError { IpcError::Code::state, u"Bad state: the native IPC bridge is already initialized"_s });

    // A path given to the constructor replaces the default places; it is not tried in addition to
    // them.
    const QStringList candidates = m_libraryPath.isEmpty() ? candidatePaths() : QStringList { m_libraryPath };
    QStringList failures;
    for (const QString &candidate : candidates) {
        m_library.setFileName(candidate);
        if (m_library.load())
            break;
        // Kept for each failed place, so that the final error can say why none of them worked.
        failures.append(m_library.errorString());
    }
    if (!m_library.isLoaded()) {
        return tl::unexpected(IpcError {
            IpcError::Code::libraryUnavailable, u"Cannot open the native IPC library: "_s + failures.join(u"; "_s) });
    }

    auto functions = std::make_unique<Functions>();
    // The chain stops at the first missing symbol, so errorString() below describes that one.
    const bool resolved = resolve(m_library, "melvora_ipc_interface_hash", functions->interfaceHash)
        && resolve(m_library, "melvora_ipc_init_app", functions->initApp)
        && resolve(m_library, "melvora_ipc_restart_server", functions->restartServer)
        && resolve(m_library, "melvora_ipc_stop_server", functions->stopServer)
        && resolve(m_library, "melvora_ipc_send_message", functions->sendMessage)
        && resolve(m_library, "melvora_ipc_is_connected", functions->isConnected)
        && resolve(m_library, "melvora_ipc_set_core_pid", functions->setCorePid)
        && resolve(m_library, "melvora_ipc_last_error", functions->lastError);
    if (!resolved) {
        // Read before unload(), which may change the error text.
        const QString reason = m_library.errorString();
        m_library.unload();
        return tl::unexpected(IpcError { IpcError::Code::state,
            u"Bad state: the native IPC library lacks a function the bindings need ("_s + reason
                + u"); library and bindings are out of sync"_s });
    }

    // Checked before any other library function is called, since with a different interface the
    // signatures may not match. fromUtf8() copies the text, so it can still be used in the message
    // after the unload.
    const QString libraryHash = QString::fromUtf8(functions->interfaceHash());
    const QString expectedHash = QString::fromUtf8(MELVORA_IPC_INTERFACE_HASH);
    if (libraryHash != expectedHash) {
        m_library.unload();
        return tl::unexpected(IpcError { IpcError::Code::state,
            u"Bad state: the native IPC library and its bindings are out of sync (library "_s + libraryHash
                + u", bindings "_s + expectedHash + u")"_s });
    }

    if (functions->initApp() != 0) {
        // Goes through the local table, because m_functions is still null and the lastError()
        // member would dereference it.
        const QString reason = QString::fromUtf8(functions->lastError());
        return tl::unexpected(IpcError { IpcError::Code::callFailed, u"initApp failed: "_s + reason });
    }
    m_functions = std::move(functions);
    return {};
}

bool NativeIpcLib::isInitialized() const
{
    return m_functions != nullptr;
}

tl::expected<void, IpcError> NativeIpcLib::ready() const
{
    if (!m_functions)
        return tl::unexpected(
            IpcError { IpcError::Code::state, u"Bad state: the native IPC bridge has not been initialized"_s });
    return {};
}

// Call it only after ready() has succeeded, and right after the failed call, before another one
// can replace the message.
IpcError NativeIpcLib::lastError(const QString &operation) const
{
    return { IpcError::Code::callFailed, operation + u" failed: "_s + QString::fromUtf8(m_functions->lastError()) };
}

tl::expected<void, IpcError> NativeIpcLib::restartServer(const QString &socketPath, FrameSink sink)
{
    if (auto state = ready(); !state)
        return state;
    // On the heap because the library keeps the raw pointer as its callback context: the sink's
    // address must not change when ownership moves to m_sink.
    auto box = std::make_unique<FrameSink>(std::move(sink));
    if (m_functions->restartServer(socketPath.toUtf8().constData(), &NativeIpcLib::deliver, box.get()) != 0)
        return tl::unexpected(lastError(u"restartIpcServer"_s));
    // The previous sink is kept until the next successful restart. Destroying it at once would
    // pull it away from under itself if this restart was called from inside it.
    m_retiredSink = std::exchange(m_sink, std::move(box));
    return {};
}

tl::expected<void, IpcError> NativeIpcLib::stopServer()
{
    if (auto state = ready(); !state)
        return state;
    if (m_functions->stopServer() != 0)
        return tl::unexpected(lastError(u"stopIpcServer"_s));
    return {};
}

tl::expected<void, IpcError> NativeIpcLib::sendMessage(const QByteArray &message)
{
    if (auto state = ready(); !state)
        return state;
    // Passes an explicit length, so the message needs no terminator and may contain zero bytes.
    if (m_functions->sendMessage(
            reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()))
        != 0)
        return tl::unexpected(lastError(u"sendIpcMessage"_s));
    return {};
}

bool NativeIpcLib::isConnected()
{
    // Here 1 means yes, unlike the other calls, where 0 means success. Before init() the answer is
    // simply false, not an error.
    return m_functions && m_functions->isConnected() == 1;
}

tl::expected<void, IpcError> NativeIpcLib::setCorePid(qint64 pid)
{
    if (auto state = ready(); !state)
        return state;
    if (m_functions->setCorePid(pid) != 0)
        return tl::unexpected(lastError(u"setCorePid"_s));
    return {};
}

void NativeIpcLib::deliver(void *context, const unsigned char *frame, size_t length)
{
    // The context is the pointer that restartServer() passed in. The frame's bytes are copied into
    // a QByteArray, so a sink may keep them after the library's buffer is gone.
    const auto *sink = static_cast<const FrameSink *>(context);
    if (!sink || !*sink)
        return;
    // Nothing may unwind into the C library.
    try {
        (*sink)(QByteArray(reinterpret_cast<const char *>(frame), static_cast<qsizetype>(length)));
    } catch (const std::exception &error) {
        qWarning("IPC frame handler failed: %s", error.what());
    } catch (...) {
        qWarning("IPC frame handler failed");
    }
}
