/*
 * Accepts local connections and gives each its own MixedSession, which does the protocol work and
 * reports back through finished. The session list serves both as the count for the connection
 * limit and as the set to abort on close. Sessions delete themselves, so the list holds guarded
 * pointers.
 */
#include "MixedPortServer.h"

#include "MixedSession.h"

#include <QTcpSocket>

MixedPortServer::MixedPortServer(MixedPortContext &context, MixedPortLimits limits, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_limits(limits)
{
    connect(&m_server, &QTcpServer::newConnection, this, &MixedPortServer::acceptConnections);
}

MixedPortServer::~MixedPortServer()
{
    close();
}

tl::expected<void, QString> MixedPortServer::listen(quint16 port)
{
    if (m_server.isListening()) {
        // The running listener and its sessions stay untouched when the port is the same.
        if (m_server.serverPort() == port)
            return {};
        close();
    }
    // Loopback only, whatever the configuration says about the LAN.
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return tl::unexpected(QStringLiteral("listen 127.0.0.1:%1: %2").arg(port).arg(m_server.errorString()));
    return {};
}

void MixedPortServer::close()
{
    m_server.close();
    // abort emits finished at once, and its handler removes from m_sessions; iterating a copy
    // keeps the loop valid.
    const auto sessions = m_sessions;
    m_sessions.clear();
    for (const QPointer<MixedSession> &session : sessions) {
        if (session)
            session->abort();
    }
}

void MixedPortServer::acceptConnections()
{
    // One newConnection signal may stand for several waiting sockets.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_sessions.size() >= m_limits.maxSessions) {
            m_context.log(LogLevel::Warning,
                QStringLiteral("[Mixed] %1 connections are open; closing the one from %2:%3")
                    .arg(m_sessions.size())
                    .arg(socket->peerAddress().toString())
                    .arg(socket->peerPort()));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *session = new MixedSession(socket, m_context, m_server.serverPort(), m_limits, this);
        m_sessions.append(session);
        connect(session, &MixedSession::finished, this, [this, session] { m_sessions.removeAll(session); });
    }
}
