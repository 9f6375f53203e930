// C entry points of the IPC library; the client resolves them by name.

#include "melvora_ipc.h"

#include "IpcServer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <string>

namespace
{
    // The application owns the server, and QPointer clears itself when that object is deleted, so
    // server() then answers with an error instead of handing out a dangling pointer.
    QPointer<IpcServer> g_server;
    QThread *g_thread = nullptr;
    // Kept per thread, so a call from the wrong thread finds its own error text and leaves the
    // main thread's text alone.
    thread_local std::string t_lastError;

    // Yields the C interface's failure value, so an entry point can record the text and return in
    // one statement.
    int fail(const QString &text)
    {
        t_lastError = text.toStdString();
        return -1;
    }

    int succeed()
    {
        t_lastError.clear();
        return 0;
    }

    // The server lives on the thread that initialised the library and must
    // only be touched there.
    IpcServer *server()
    {
        if (!g_server) {
            fail(QStringLiteral("melvora_ipc_init_app has not been called"));
            return nullptr;
        }
        if (QThread::currentThread() != g_thread) {
            fail(QStringLiteral("the IPC library must be called from the thread that initialised it"));
            return nullptr;
        }
        return g_server;
    }
}

extern "C" {

MELVORA_IPC_API const char *melvora_ipc_interface_hash(void)
{
    return MELVORA_IPC_INTERFACE_HASH;
}

MELVORA_IPC_API int melvora_ipc_init_app(void)
{
    // Repeating the call on the same thread succeeds without creating a second server; from
    // another thread it fails, because server() would reject that thread anyway.
    if (g_server) {
        if (QThread::currentThread() != g_thread)
            return fail(QStringLiteral("the IPC library was initialised on another thread"));
        return succeed();
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return fail(QStringLiteral("the IPC library needs a QCoreApplication"));
    if (QThread::currentThread() != app->thread())
        return fail(QStringLiteral("the IPC library must be initialised on the application's main thread"));
    g_thread = QThread::currentThread();
    // A child of the application: it goes away with the event loop it needs.
    g_server = new IpcServer(app);
    return succeed();
}

MELVORA_IPC_API int melvora_ipc_restart_server(const char *socket_path, MelvoraIpcFrameSink sink, void *context)
{
    IpcServer *s = server();
    if (!s)
        return -1;
    if (!socket_path || !sink)
        return fail(QStringLiteral("socket path and frame sink are required"));
    // The lambda copies both raw pointers, so the context must stay valid for as long as the
    // server may call the sink.
    auto started = s->restart(QString::fromUtf8(socket_path), [sink, context](const QByteArray &frame) {
        sink(context, reinterpret_cast<const unsigned char *>(frame.constData()), static_cast<size_t>(frame.size()));
    });
    return started ? succeed() : fail(started.error());
}

MELVORA_IPC_API int melvora_ipc_stop_server(void)
{
    IpcServer *s = server();
    if (!s)
        return -1;
    s->stop();
    return succeed();
}

MELVORA_IPC_API int melvora_ipc_send_message(const unsigned char *data, size_t length)
{
    IpcServer *s = server();
    if (!s)
        return -1;
    // A null pointer is accepted together with length 0, which sends an empty message.
    if (!data && length > 0)
        return fail(QStringLiteral("message data is missing"));
    // Checked on the unsigned length, before the cast to the signed qsizetype below.
    if (length > MelvoraWire::kMaxFrameLength)
        return fail(QStringLiteral("message of %1 bytes exceeds the frame limit").arg(length));
    auto sent = s->send(QByteArrayView(reinterpret_cast<const char *>(data), static_cast<qsizetype>(length)));
    return sent ? succeed() : fail(sent.error());
}

MELVORA_IPC_API int melvora_ipc_is_connected(void)
{
    IpcServer *s = server();
    // A failed server() check also reads as 0 here; only the error text tells it from a server
    // without a core.
    return s && s->isConnected() ? 1 : 0;
}

MELVORA_IPC_API int melvora_ipc_set_core_pid(long long pid)
{
    IpcServer *s = server();
    if (!s)
        return -1;
    s->setCorePid(pid);
    return succeed();
}

MELVORA_IPC_API const char *melvora_ipc_last_error(void)
{
    // Points into this thread's string, which the next fail() or succeed() rewrites, so a caller
    // that needs the text longer must copy it.
    return t_lastError.c_str();
}
}
