/*
 * Passes one line from a second launch to the running process over a Unix socket. On the receiving
 * side acceptConnections checks who is connecting, and readFrom takes the line, closes the
 * connection and calls the link or the activation handler. On the sending side linkFromArguments
 * finds a link, and forward or activate connects and writes with blocking waits, so neither needs
 * an event loop.
 */
#include "manager/LinkServer.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{
    /// Whether the peer of a connected Unix socket runs as this user.
    bool linkPeerIsSameUser(QLocalSocket *socket)
    {
        struct ucred credentials = {};
        socklen_t length = sizeof(credentials);
        const auto descriptor = static_cast<int>(socket->socketDescriptor());
        // The kernel supplies these credentials, not the peer. A failed query counts as a foreign
        // user.
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
            return false;
        return credentials.uid == ::getuid();
    }
}

LinkServer::LinkServer(QString socketPath, LinkHandler onLink, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_onLink(std::move(onLink))
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &LinkServer::acceptConnections);
}

LinkServer::~LinkServer()
{
    m_server->close();
}

bool LinkServer::listen()
{
    // The lock holder owns the path: a file left there is a crashed run's.
    QLocalServer::removeServer(m_socketPath);
    return m_server->listen(m_socketPath);
}

QString LinkServer::errorString() const
{
    return m_server->errorString();
}

void LinkServer::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        // Connected before the user check, so that a rejected socket is deleted as well.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!linkPeerIsSameUser(socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Data may have arrived before readyRead was connected, and no further signal would
        // announce it.
        readFrom(socket);
    }
}

void LinkServer::readFrom(QLocalSocket *socket)
{
    // An incomplete line waits for the next readyRead, unless more than 8192 bytes have piled up
    // without a line feed.
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maxLinkBytes)
            socket->abort();
        return;
    }
    // One byte more than the limit leaves room for the line feed after a link of 8192 bytes. A
    // line of 9000 letters comes back as 8193 bytes and fails the size test below.
    const QByteArray line = socket->readLine(maxLinkBytes + 1).trimmed();
    socket->disconnectFromServer();
    if (line.isEmpty() || line.size() > maxLinkBytes)
        return;
    if (line == activateLine) {
        if (m_onActivate)
            m_onActivate();
        return;
    }
    const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
    if (url.isValid() && m_onLink)
        m_onLink(url);
}

bool LinkServer::forward(const QString &socketPath, const QString &link, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(link.toUtf8() + '\n');
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(timeoutMs)) { }
    // True means that the bytes left this process, not that the receiver accepted the link.
    const bool written = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return written;
}

bool LinkServer::activate(const QString &socketPath, int timeoutMs)
{
    return forward(socketPath, QString::fromLatin1(activateLine), timeoutMs);
}

QString LinkServer::linkFromArguments(const QStringList &arguments)
{
    static const QRegularExpression linkPattern(u"\\A[A-Za-z][A-Za-z0-9+.-]*://"_s);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A line feed inside the argument would end the line early for the receiver, which reads
        // only up to the first one.
        if (linkPattern.match(argument).hasMatch() && !argument.contains(u'\n'))
            return argument;
    }
    return {};
}
