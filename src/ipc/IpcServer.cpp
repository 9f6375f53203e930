/*
 * Serves one core process over a local socket and passes everything that happens to a single sink
 * as frames made of a type byte and a payload. restart opens the socket, admit checks who
 * connects, readCore cuts the stream into messages, and send writes the other way. The sink may
 * call stop or restart from inside a delivery, so m_generation, raised by each stop, is compared
 * after deliveries before the code goes on. The current connection is m_core; closeCore ends it
 * silently, and its callers decide what to report.
 */
#include "IpcServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMetaObject>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcIpc, "melvora.ipc")

IpcServer::IpcServer(QObject *parent)
    : QObject(parent)
{
}

IpcServer::~IpcServer()
{
    stop();
}

// Stops the running server first, so a failure at any later step leaves the server stopped and
// without a sink. The members are assigned only once listening has succeeded.
tl::expected<void, QString> IpcServer::restart(const QString &socketPath, FrameSink sink)
{
    stop();

    if (auto prepared = UnixSocketSupport::preparePath(socketPath); !prepared)
        return tl::unexpected(prepared.error());
    auto listening = UnixSocketSupport::listenOwnerOnly(socketPath);
    if (!listening)
        return tl::unexpected(listening.error());

    auto server = std::make_unique<QLocalServer>();
    if (!server->listen(listening->descriptor)) {
        const QString error = server->errorString();
        // The QLocalServer did not take over the descriptor, so both the socket file and the
        // descriptor are released here.
        UnixSocketSupport::removeSocketFile(socketPath, *listening);
        ::close(listening->descriptor);
        return tl::unexpected(QStringLiteral("cannot serve %1: %2").arg(socketPath, error));
    }
    connect(server.get(), &QLocalServer::newConnection, this, &IpcServer::acceptPendingConnections);

    m_server = std::move(server);
    m_listening = *listening;
    m_socketPath = socketPath;
    m_sink = std::move(sink);
    m_decoder.clear();

    // Ready goes out from the event loop, so the caller has its stream set up
    // before the first frame; a stop or restart meanwhile cancels it.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation && m_server)
                deliver(FrameType::Ready);
        },
        Qt::QueuedConnection);
    qCInfo(lcIpc) << "IPC server listening on" << socketPath;
    return {};
}

// Ends everything without delivering a frame, not even Disconnected. Raising the generation first
// cancels queued calls and tells loops further up the stack to quit. Calling it on a stopped
// server does no harm, which restart and the destructor rely on.
void IpcServer::stop()
{
    ++m_generation;
    closeCore();
    if (m_server) {
        // Remove our socket file before the server closes its descriptor; a
        // file some later server put at the path is left alone.
        UnixSocketSupport::removeSocketFile(m_socketPath, m_listening);
        m_server->disconnect(this);
        m_server->close();
        m_server.reset();
    }
    m_sink = nullptr;
    m_pendingDrop.reset();
}

// Success means the message was queued on the socket, not that the core has read it. Without a
// connected core, or with a message over the frame limit, nothing is written and the connection
// stays as it was.
tl::expected<void, QString> IpcServer::send(QByteArrayView message)
{
    if (!m_core || m_core->state() != QLocalSocket::ConnectedState)
        return tl::unexpected(QStringLiteral("no core is connected"));
    if (static_cast<quint64>(message.size()) > MelvoraWire::kMaxFrameLength)
        return tl::unexpected(QStringLiteral("message of %1 bytes exceeds the frame limit").arg(message.size()));
    // A core that stopped reading would otherwise make us buffer without end.
    const qint64 pending = m_core->bytesToWrite();
    // Counts the unsent bytes together with this message and its header. When the sum passes the
    // limit the connection is closed at once, so later sends fail with "no core is connected",
    // while the sink hears of it from the event loop.
    if (pending + MelvoraWire::kHeaderLength + message.size() > kMaxPendingBytes) {
        const QString reason
            = QStringLiteral("closing core connection: the core is not reading (%1 bytes unsent)").arg(pending);
        dropCoreLater(reason);
        return tl::unexpected(reason);
    }
    // Header and payload are written separately, which avoids copying a large message into a
    // joined frame.
    m_core->write(MelvoraWire::encodeHeader(static_cast<quint32>(message.size())));
    m_core->write(message.data(), message.size());
    return {};
}

bool IpcServer::isConnected() const
{
    return m_core && m_core->state() == QLocalSocket::ConnectedState;
}

// Must be called before the core connects: while the pid is zero or negative, admit refuses every
// peer. stop and restart leave the pid unchanged.
void IpcServer::setCorePid(qint64 pid)
{
    m_corePid = pid;
}

void IpcServer::acceptPendingConnections()
{
    if (!m_server)
        return;
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // admit can reach the sink, which may stop or restart the server. The loop then ends,
        // because the remaining connections belonged to the old server.
        const quint64 generation = m_generation;
        admit(socket);
        if (generation != m_generation || !m_server)
            return;
    }
}

// Takes a connection only from a process with our user id and the expected pid. A refused peer
// does not disturb the core already connected, since that one is replaced only after all checks
// have passed.
void IpcServer::admit(QLocalSocket *socket)
{
    const auto credentials = UnixSocketSupport::peerCredentials(socket->socketDescriptor());
    if (!credentials) {
        refuse(socket, credentials.error());
        return;
    }
    if (credentials->uid != ::geteuid()) {
        refuse(socket,
            QStringLiteral("refused IPC peer pid %1: user id %2 is not ours")
                .arg(credentials->pid)
                .arg(credentials->uid));
        return;
    }
    if (m_corePid <= 0 || credentials->pid != m_corePid) {
        refuse(socket,
            QStringLiteral("refused IPC peer pid %1: not the core process (expected pid %2)")
                .arg(credentials->pid)
                .arg(m_corePid));
        return;
    }

    const quint64 generation = m_generation;
    // The end of the previous connection is reported before the new one.
    if (m_pendingDrop) {
        deliverPendingDrop();
    } else if (m_core) {
        // A newer core replaces the old connection.
        closeCore();
        deliver(FrameType::Disconnected);
    }
    // The sink stopped the server during the report above. The new socket is not yet m_core, so
    // stop could not close it and it has to be closed here.
    if (generation != m_generation) {
        socket->abort();
        socket->deleteLater();
        return;
    }

    // The socket starts out as a child of the QLocalServer and would be deleted together with it.
    socket->setParent(this);
    m_core = socket;
    m_decoder.clear();
    connect(socket, &QLocalSocket::readyRead, this, &IpcServer::readCore);
    connect(socket, &QLocalSocket::disconnected, this, &IpcServer::coreDisconnected);
    qCInfo(lcIpc) << "core connected, pid" << credentials->pid;
    // Connected is delivered before the explicit read below, so the sink learns of the new core
    // ahead of its first waiting message.
    deliver(FrameType::Connected);
    // Bytes the core sent before it was admitted are waiting already.
    if (generation == m_generation && m_core == socket && socket->bytesAvailable() > 0)
        readCore();
}

// Delivers an Error frame alone: this peer was never reported as connected, so no Disconnected
// follows.
void IpcServer::refuse(QLocalSocket *socket, const QString &reason)
{
    qCWarning(lcIpc).noquote() << reason;
    socket->abort();
    socket->deleteLater();
    deliverError(reason);
}

void IpcServer::readCore()
{
    QLocalSocket *socket = m_core;
    if (!socket)
        return;
    const quint64 generation = m_generation;
    m_decoder.append(socket->readAll());
    // One read may hold several frames: with two and a half, two are delivered and the half stays
    // in the decoder for the next readyRead. Both conditions are needed, because a failed send
    // inside the sink can drop the core without changing the generation.
    while (generation == m_generation && m_core == socket) {
        auto frame = m_decoder.take();
        if (!frame) {
            dropCore(QStringLiteral("closing core connection: %1").arg(frame.error()));
            return;
        }
        if (!frame->has_value())
            return;
        deliver(FrameType::Data, **frame);
    }
}

void IpcServer::coreDisconnected()
{
    auto *socket = qobject_cast<QLocalSocket *>(sender());
    // Ignores a signal from a socket that is no longer the current one.
    if (!socket || socket != m_core)
        return;
    // Whatever is still buffered arrived before the end; hand it over first.
    if (socket->bytesAvailable() > 0) {
        const quint64 generation = m_generation;
        readCore();
        // readCore may have dropped the connection over a bad frame and reported it already; going
        // on would send Disconnected twice.
        if (generation != m_generation || m_core != socket)
            return;
    }
    // Must be read before closeCore, which clears the decoder.
    if (m_decoder.pendingBytes() > 0)
        qCWarning(lcIpc) << "core connection ended inside a frame;" << m_decoder.pendingBytes() << "bytes dropped";
    closeCore();
    qCInfo(lcIpc) << "core disconnected";
    deliver(FrameType::Disconnected);
}

// Closes first, so the sink already finds the server unconnected when Error arrives. If the sink
// restarts the server on that frame, Disconnected is withheld, as it would reach the new sink.
void IpcServer::dropCore(const QString &reason)
{
    qCWarning(lcIpc).noquote() << reason;
    closeCore();
    const quint64 generation = m_generation;
    deliverError(reason);
    if (generation == m_generation)
        deliver(FrameType::Disconnected);
}

void IpcServer::dropCoreLater(const QString &reason)
{
    // Called from inside the library: frames may only follow from the event
    // loop, and only while this server generation still runs.
    qCWarning(lcIpc).noquote() << reason;
    closeCore();
    // The reason is kept in a member because a new core may be admitted before the queued call
    // runs. admit then delivers it early, and the queued call finds nothing left to do.
    m_pendingDrop = reason;
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation)
                deliverPendingDrop();
        },
        Qt::QueuedConnection);
}

void IpcServer::deliverPendingDrop()
{
    if (!m_pendingDrop)
        return;
    const QString reason = *m_pendingDrop;
    // Cleared before delivering, so a nested call from the sink cannot report the same drop again.
    m_pendingDrop.reset();
    const quint64 generation = m_generation;
    deliverError(reason);
    if (generation == m_generation)
        deliver(FrameType::Disconnected);
}

void IpcServer::closeCore()
{
    QLocalSocket *socket = m_core;
    m_core = nullptr;
    m_decoder.clear();
    if (!socket)
        return;
    // Signals are cut before abort, which would otherwise emit disconnected straight into
    // coreDisconnected. deleteLater is used because this can run inside one of the socket's own
    // signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// Builds the type byte followed by the payload: a 3-byte message becomes 4 bytes, and Ready is the
// type byte alone. Without a sink, as after stop, the frame is dropped.
void IpcServer::deliver(FrameType type, QByteArrayView payload)
{
    if (!m_sink)
        return;
    QByteArray frame;
    frame.reserve(payload.size() + 1);
    frame.append(static_cast<char>(type));
    frame.append(payload);
    // The sink may stop or restart the server; keep it alive for this call.
    const FrameSink sink = m_sink;
    sink(frame);
}

void IpcServer::deliverError(const QString &text)
{
    deliver(FrameType::Error, text.toUtf8());
}
