/*
 * Connects to a local socket and carries framed messages both ways. open starts a clock and the
 * first attempt; a failed attempt arms the retry timer or, once the patience is spent, ends in
 * closed. After one successful connect there are no more retries, and a disconnect is reported
 * through closed.
 */
#include "CoreLink.h"

CoreLink::CoreLink(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(100);
    connect(&m_retry, &QTimer::timeout, this, &CoreLink::attempt);
    connect(&m_socket, &QLocalSocket::connected, this, [this] {
        m_wasConnected = true;
        Q_EMIT connected();
    });
    connect(&m_socket, &QLocalSocket::readyRead, this, &CoreLink::readMessages);
    connect(&m_socket, &QLocalSocket::disconnected, this, [this] {
        if (m_wasConnected)
            Q_EMIT closed(QStringLiteral("the client closed the connection"));
    });
    connect(&m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        // Once a connection has existed, its end is reported by the disconnected handler, so
        // errors are ignored here to keep closed from being emitted for them as well.
        if (m_wasConnected || m_socket.state() != QLocalSocket::UnconnectedState)
            return;
        if (m_since.elapsed() < m_patience.count())
            m_retry.start();
        else
            Q_EMIT closed(QStringLiteral("cannot connect to %1: %2").arg(m_socketPath, m_socket.errorString()));
    });
}

void CoreLink::open(std::chrono::milliseconds patience)
{
    m_patience = patience;
    m_since.start();
    attempt();
}

void CoreLink::attempt()
{
    m_socket.connectToServer(m_socketPath);
}

void CoreLink::send(const QByteArray &message)
{
    if (!isConnected())
        return;
    m_socket.write(MelvoraWire::encodeFrame(message));
}

void CoreLink::sendRaw(const QByteArray &bytes)
{
    if (isConnected())
        m_socket.write(bytes);
}

void CoreLink::flush()
{
    if (isConnected())
        m_socket.flush();
}

bool CoreLink::isConnected() const
{
    return m_socket.state() == QLocalSocket::ConnectedState;
}

void CoreLink::readMessages()
{
    m_decoder.append(m_socket.readAll());
    // One read can bring several messages or just a part of one, so messages are taken until the
    // decoder has none complete; the remainder waits there for the next readyRead.
    while (true) {
        auto message = m_decoder.take();
        if (!message) {
            qWarning().noquote() << "closing IPC link:" << message.error();
            m_socket.abort();
            return;
        }
        if (!message->has_value())
            return;
        Q_EMIT messageReceived(**message);
    }
}
