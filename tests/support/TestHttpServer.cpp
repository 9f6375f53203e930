/*
 * Answers HTTP requests on a loopback port from scripted routes or a small WebDAV store, and
 * relays proxy requests to other servers. Client bytes gather in a Connection's buffer;
 * processBuffer() cuts complete requests off it, logs and announces them, and hands each to
 * answer(), forward() or tunnel(). The busy flag holds back later requests on a connection while
 * one is pending. Callbacks that need the Connection hold it weakly, so m_connections decides how
 * long it lives and a late timer finds it gone. The work is driven by socket signals and timers,
 * so an event loop must run.
 */
#include "TestHttpServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace
{
    // A status without an entry still gets a complete status line, with a generic phrase.
    QByteArray reasonPhrase(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 207:
            return "Multi-Status";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
        }
    }

    // HTTP header names ignore case, so "content-length" also finds "Content-Length".
    bool headerIs(const std::pair<QByteArray, QByteArray> &header, QByteArrayView name)
    {
        return header.first.compare(name, Qt::CaseInsensitive) == 0;
    }

    QByteArray md5Hex(const QByteArray &data)
    {
        return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
    }

    // The name="value" and name=token pairs of a Digest Authorization header.
    QHash<QByteArray, QByteArray> digestParameters(QByteArray text)
    {
        // For example, username="u", qop=auth gives two entries, username with u and qop with
        // auth. Names are stored in lower case; a repeated name keeps its last value.
        QHash<QByteArray, QByteArray> parameters;
        qsizetype at = 0;
        while (at < text.size()) {
            // Both kinds of value leave the position at the comma or the end, so separators are
            // skipped here.
            while (at < text.size() && (text.at(at) == ' ' || text.at(at) == ','))
                ++at;
            const qsizetype equals = text.indexOf('=', at);
            if (equals < 0)
                break;
            const QByteArray name = text.mid(at, equals - at).trimmed().toLower();
            at = equals + 1;
            QByteArray value;
            // A quoted value can contain commas, as in uri="/a,b", so it ends at the next quote.
            // Without a closing quote it takes the rest of the text.
            if (at < text.size() && text.at(at) == '"') {
                const qsizetype close = text.indexOf('"', at + 1);
                value = text.mid(at + 1, (close < 0 ? text.size() : close) - at - 1);
                at = close < 0 ? text.size() : close + 1;
            } else {
                const qsizetype comma = text.indexOf(',', at);
                value = text.mid(at, (comma < 0 ? text.size() : comma) - at).trimmed();
                at = comma < 0 ? text.size() : comma;
            }
            parameters.insert(name, value);
        }
        return parameters;
    }

    // Files and folders are stored without a trailing slash, so "/a/" and "/a" are the same entry.
    // The root stays "/", and an empty path becomes the root.
    QString davKey(const QString &path)
    {
        QString key = path;
        while (key.size() > 1 && key.endsWith(u'/'))
            key.chop(1);
        return key.isEmpty() ? u"/"_s : key;
    }

    // "/a/b" gives "/a"; "/a" gives "/", and so does the root itself.
    QString parentOf(const QString &key)
    {
        const qsizetype slash = key.lastIndexOf(u'/');
        return slash <= 0 ? u"/"_s : key.left(slash);
    }
}

QByteArray TestHttpRequest::header(QByteArrayView name) const
{
    // The first header of that name wins. A missing one gives a null array; hasHeader() tells it
    // apart from a header sent empty.
    for (const auto &header : headers) {
        if (headerIs(header, name))
            return header.second;
    }
    return {};
}

bool TestHttpRequest::hasHeader(QByteArrayView name) const
{
    return std::any_of(headers.cbegin(), headers.cend(), [name](const auto &header) { return headerIs(header, name); });
}

// State of one client connection. The sockets are QPointers because Qt may delete them while a
// callback still holds this struct; the upstream socket is a child of the client socket and goes
// with it.
struct TestHttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    QPointer<QTcpSocket> upstream;
    // Bytes received but not yet used: part of a request, or several requests sent at once.
    QByteArray buffer;
    // An answer is pending (delayed or never coming); later requests wait.
    bool busy = false;
    // Set once a CONNECT has reached its target; from then on client bytes bypass the buffer and
    // the parser.
    bool tunnelling = false;
};

TestHttpServer::TestHttpServer(QObject *parent)
    : TestHttpServer(u"127.0.0.1"_s, parent)
{
}

TestHttpServer::TestHttpServer(const QString &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_server(new QTcpServer(this))
{
    // Requests without a route get 404 until setFallback() or serveWebDav() replaces this.
    m_fallback = [](const TestHttpRequest &) { return TestHttpResponse::withStatus(404, "not found"); };
    connect(m_server, &QTcpServer::newConnection, this, &TestHttpServer::onNewConnection);
    const QHostAddress address(host);
    // The host must be a numeric loopback address, since QHostAddress does not resolve names such
    // as "localhost".
    Q_ASSERT(address.isLoopback());
    m_server->listen(address, 0);
}

TestHttpServer::~TestHttpServer()
{
    for (const auto &connection : std::as_const(m_connections)) {
        if (connection->upstream)
            connection->upstream->abort();
        if (connection->socket)
            connection->socket->abort();
    }
}

quint16 TestHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl TestHttpServer::url(const QString &path, const QString &host) const
{
    // An explicit host replaces just the name in the URL; the port remains this server's.
    return QUrl(u"http://%1:%2%3"_s.arg(host.isEmpty() ? m_host : host).arg(port()).arg(path));
}

void TestHttpServer::route(const QString &path, TestHttpResponse response)
{
    // The response is kept in the handler, so repeated requests get the same answer. Routing a
    // path again replaces its earlier route.
    m_routes.insert(path, [response = std::move(response)](const TestHttpRequest &) { return response; });
}

void TestHttpServer::route(const QString &path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void TestHttpServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

void TestHttpServer::serveWebDav(TestDavAccount account)
{
    // The store is reached through the fallback, so a route for the same path goes first and a
    // later setFallback() disconnects the store.
    m_davAccount = std::move(account);
    // The nonce depends on the port and user alone, so it stays the same across challenges and a
    // client can go on using it.
    const QByteArray seed = QByteArray::number(port()) + m_davAccount.user;
    m_davNonce = QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex();
    // MKCOL and PUT require an existing parent, so without the root nothing could be created.
    m_davFolders.insert(u"/"_s);
    m_fallback = [this](const TestHttpRequest &request) { return answerDav(request); };
}

std::optional<QByteArray> TestHttpServer::davFile(const QString &path) const
{
    const auto it = m_davFiles.constFind(davKey(path));
    // An empty stored file gives an empty array, a missing one nullopt.
    return it == m_davFiles.cend() ? std::nullopt : std::optional<QByteArray>(*it);
}

void TestHttpServer::setDavFile(const QString &path, QByteArray content)
{
    // Stores directly, without the parent folder check that a PUT goes through.
    m_davFiles.insert(davKey(path), std::move(content));
}

bool TestHttpServer::hasDavFolder(const QString &path) const
{
    return m_davFolders.contains(davKey(path));
}

void TestHttpServer::addDavFolder(const QString &path)
{
    // Adds this one folder; missing parents are not created.
    m_davFolders.insert(davKey(path));
}

int TestHttpServer::davUnauthorizedCount() const
{
    return m_davUnauthorized;
}

bool TestHttpServer::davAuthorized(const TestHttpRequest &request) const
{
    const QByteArray authorization = request.header("authorization");
    if (m_davAccount.scheme == TestDavAccount::Scheme::basic) {
        if (!authorization.startsWith("Basic "))
            return false;
        // The decoded credentials are compared whole, as user, colon and password; 6 is the length
        // of "Basic ".
        const QByteArray expected = m_davAccount.user + ':' + m_davAccount.password;
        return QByteArray::fromBase64(authorization.mid(6).trimmed()) == expected;
    }
    if (!authorization.startsWith("Digest "))
        return false;
    const auto parameters = digestParameters(authorization.mid(7));
    // The uri must equal the request target exactly as sent, query included, because the client
    // hashed that text.
    if (parameters.value("username") != m_davAccount.user || parameters.value("realm") != m_davAccount.realm
        || parameters.value("nonce") != m_davNonce || parameters.value("uri") != request.target)
        return false;
    // The digest is computed again from the stored password: one hash over user, realm and
    // password, one over method and uri.
    const QByteArray ha1 = md5Hex(m_davAccount.user + ':' + m_davAccount.realm + ':' + m_davAccount.password);
    const QByteArray ha2 = md5Hex(request.method + ':' + parameters.value("uri"));
    const QByteArray qop = parameters.value("qop");
    // Without qop the older form applies, which hashes the nonce alone between the two; with qop
    // the client's nc and cnonce are part of the text too.
    const QByteArray expected = qop.isEmpty() ? md5Hex(ha1 + ':' + m_davNonce + ':' + ha2)
                                              : md5Hex(ha1 + ':' + m_davNonce + ':' + parameters.value("nc") + ':'
                                                  + parameters.value("cnonce") + ':' + qop + ':' + ha2);
    return parameters.value("response") == expected;
}

TestHttpResponse TestHttpServer::answerDav(const TestHttpRequest &request)
{
    // Credentials are checked before the method, so even OPTIONS is refused without them.
    if (!davAuthorized(request)) {
        // Counts each refusal, including the first request of a client that waits for the
        // challenge before sending credentials.
        ++m_davUnauthorized;
        QByteArray challenge;
        if (m_davAccount.scheme == TestDavAccount::Scheme::basic)
            challenge = "Basic realm=\"" + m_davAccount.realm + '"';
        else
            challenge = "Digest realm=\"" + m_davAccount.realm + "\", qop=\"auth\", algorithm=MD5, nonce=\""
                + m_davNonce + "\", opaque=\"melvora\"";
        return TestHttpResponse::withStatus(401, "unauthorized").withHeader("WWW-Authenticate", challenge);
    }
    const QString key = davKey(request.path);
    if (request.method == "OPTIONS")
        return TestHttpResponse::ok()
            .withHeader("DAV", "1, 2")
            .withHeader("Allow", "OPTIONS, GET, PUT, DELETE, MKCOL, PROPFIND");
    if (request.method == "MKCOL") {
        // An existing entry is reported before a missing parent: MKCOL on "/a" twice gives 201 and
        // then 405, while "/a/b" without "/a" gives 409.
        if (m_davFolders.contains(key) || m_davFiles.contains(key))
            return TestHttpResponse::withStatus(405);
        if (!m_davFolders.contains(parentOf(key)))
            return TestHttpResponse::withStatus(409);
        m_davFolders.insert(key);
        return TestHttpResponse::withStatus(201);
    }
    if (request.method == "PUT") {
        // A PUT never creates folders and cannot replace one by a file.
        if (!m_davFolders.contains(parentOf(key)) || m_davFolders.contains(key))
            return TestHttpResponse::withStatus(409);
        // Must be asked before the insert, after which the key is there in both cases. It decides
        // between 204 for a replaced file and 201 for a new one.
        const bool replaced = m_davFiles.contains(key);
        m_davFiles.insert(key, request.body);
        return TestHttpResponse::withStatus(replaced ? 204 : 201);
    }
    if (request.method == "GET") {
        const auto it = m_davFiles.constFind(key);
        if (it == m_davFiles.cend())
            return TestHttpResponse::withStatus(404, "not found");
        return TestHttpResponse::ok(*it);
    }
    return TestHttpResponse::withStatus(405);
}

QList<TestHttpRequest> TestHttpServer::requests() const
{
    return m_log;
}

QList<TestHttpRequest> TestHttpServer::requests(const QString &path) const
{
    QList<TestHttpRequest> result;
    for (const auto &request : m_log) {
        // Paths are compared without the query. A CONNECT request is logged with its "host:port"
        // target as the path.
        if (request.path == path)
            result.append(request);
    }
    return result;
}

int TestHttpServer::requestCount(const QString &path) const
{
    return int(requests(path).size());
}

int TestHttpServer::proxiedCount() const
{
    // Counts requests sent in proxy form, including those for this server's own address that it
    // answered itself.
    return int(std::count_if(m_log.cbegin(), m_log.cend(), [](const auto &request) { return request.proxied; }));
}

void TestHttpServer::clearLog()
{
    m_log.clear();
}

bool TestHttpServer::isOwnAuthority(const QString &host, int port) const
{
    if (port != int(this->port()))
        return false;
    return host == m_host || (m_host == "127.0.0.1"_L1 && host == "localhost"_L1);
}

void TestHttpServer::onNewConnection()
{
    // One signal may stand for several connections, so the queue is emptied.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        m_connections.append(connection);
        std::weak_ptr<Connection> weak = connection;
        connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
            const auto live = weak.lock();
            if (!live || !live->socket)
                return;
            const QByteArray data = live->socket->readAll();
            // Inside a tunnel the bytes belong to the two ends and pass on unparsed.
            if (live->tunnelling) {
                if (live->upstream)
                    live->upstream->write(data);
                return;
            }
            live->buffer.append(data);
            processBuffer(live);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, weak] {
            const auto live = weak.lock();
            if (!live)
                return;
            // With the client gone nobody reads the upstream answer, so that side is closed as
            // well.
            if (live->upstream)
                live->upstream->disconnectFromHost();
            // Deletion is deferred because this runs inside a signal of that very socket.
            if (live->socket)
                live->socket->deleteLater();
            // Drops the lasting reference; the Connection ends with this callback, and weak
            // pointers held by delayed answers then come up empty.
            m_connections.removeOne(live);
        });
    }
}

// Handles buffered requests in order until one is incomplete or its answer is pending. It is
// called when data arrives and again when an answer has been sent.
void TestHttpServer::processBuffer(const std::shared_ptr<Connection> &connection)
{
    while (!connection->busy && !connection->tunnelling) {
        const qsizetype headerEnd = connection->buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = connection->buffer.left(headerEnd).split('\n');
        // Missing parts of the request line come out as empty arrays through value().
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        TestHttpRequest request;
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        const QByteArray version = requestLine.value(2);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // Skips lines without a colon and those with an empty name.
            if (colon <= 0)
                continue;
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
            // The body's length comes from this header alone; without it the body counts as empty.
            if (headerIs(request.headers.last(), "content-length"))
                contentLength = request.headers.last().second.toLongLong();
        }
        // A head of 100 bytes with a length of 20 needs 124 bytes, 4 of them for the blank line.
        // With fewer the buffer stays untouched and is parsed anew when more data comes.
        const qsizetype total = headerEnd + 4 + contentLength;
        if (connection->buffer.size() < total)
            return;
        request.body = connection->buffer.mid(headerEnd + 4, contentLength);
        // Must happen before the request is answered: an immediate answer calls processBuffer()
        // again, which would otherwise find the same request.
        connection->buffer.remove(0, total);

        const QByteArray connectionHeader = request.header("connection").toLower();
        // HTTP/1.1 keeps the connection open unless told to close; for other versions the client
        // must ask for it.
        const bool keepAlive = version == "HTTP/1.1" ? connectionHeader != "close" : connectionHeader == "keep-alive";

        if (request.method == "CONNECT") {
            request.proxied = true;
            // A CONNECT target is "host:port" and not a URL, so it is taken as it is.
            request.path = QString::fromLatin1(request.target);
            m_log.append(request);
            Q_EMIT requestReceived(request);
            tunnel(connection, request.target);
            return;
        }
        // A full URL as the target marks a request sent to a proxy.
        if (request.target.startsWith("http://") || request.target.startsWith("https://")) {
            const QUrl target(QString::fromLatin1(request.target));
            request.proxied = true;
            request.path = target.path();
            request.query = target.query();
            // A proxy request for this server's own address goes on to answer() like a direct one,
            // though it stays marked as proxied.
            if (!isOwnAuthority(target.host(), target.port(80))) {
                m_log.append(request);
                Q_EMIT requestReceived(request);
                forward(connection, request, target);
                return;
            }
        } else {
            const QUrl target(QString::fromLatin1(request.target));
            request.path = target.path();
            request.query = target.query();
        }
        m_log.append(request);
        // Comes before the handler lookup, so a directly connected slot can still change the route
        // for this request.
        Q_EMIT requestReceived(request);
        answer(connection, request, keepAlive);
    }
}

void TestHttpServer::answer(
    const std::shared_ptr<Connection> &connection, const TestHttpRequest &request, bool keepAlive)
{
    // The handler is copied out of the map, so it may replace routes, its own included, while it
    // runs.
    const Handler handler = m_routes.value(request.path, m_fallback);
    const TestHttpResponse response = handler(request);
    // Set before the hang check: a hanging answer leaves the connection busy, and later requests
    // on it are not read.
    connection->busy = true;
    if (response.hang)
        return;

    std::weak_ptr<Connection> weak = connection;
    // Owns copies of all it needs, since it may run from a timer after answer() has returned.
    auto send = [this, weak, response, keepAlive] {
        const auto live = weak.lock();
        if (!live || !live->socket)
            return;
        // Closes without writing anything, so the client sees the connection end instead of an
        // answer.
        if (response.drop) {
            live->socket->disconnectFromHost();
            return;
        }
        QByteArray out
            = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        bool hasLength = false;
        for (const auto &[name, value] : response.headers) {
            hasLength = hasLength || name.compare("content-length", Qt::CaseInsensitive) == 0;
            out += name + ": " + value + "\r\n";
        }
        // A Content-Length set by the handler is kept, even when it does not fit the body. A flood
        // has no length, as it ends only with the connection.
        if (!hasLength && !response.flood)
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (response.flood) {
            out += "Connection: close\r\n\r\n";
            live->socket->write(out);
            // The chunk must not be empty, or the loop in flood() would never fill the queue and
            // never end.
            flood(live->socket, response.body.isEmpty() ? QByteArray(1024, 'x') : response.body);
            return;
        }
        out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        if (response.trickleEvery.count() > 0) {
            live->socket->write(out + "\r\n");
            trickle(live->socket, response.body, response.trickleEvery);
            return;
        }
        out += "\r\n" + response.body;
        live->socket->write(out);
        if (!keepAlive || response.closeAfterSend) {
            // Qt closes the socket after the queued bytes are written, so the answer is not cut
            // off. The connection stays busy, and requests still buffered are dropped.
            live->socket->disconnectFromHost();
            return;
        }
        // Frees the connection and takes up requests that arrived while this answer was pending.
        live->busy = false;
        processBuffer(live);
    };
    // The socket is the timer's context, so a delayed answer is dropped if the socket is destroyed
    // first.
    if (response.delay.count() > 0)
        QTimer::singleShot(response.delay, connection->socket, send);
    else
        send();
}

void TestHttpServer::trickle(QTcpSocket *socket, const QByteArray &body, std::chrono::milliseconds every)
{
    // The connection stays busy: a trickled answer is the last one on it.
    auto *timer = new QTimer(socket);
    // Shared because the position must last from one timer call to the next.
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
        // Closes one tick after the last byte: 3 bytes every 10 ms are out after about 30 ms, and
        // the connection closes at about 40 ms.
        if (*sent >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
            return;
        }
        socket->write(body.mid(*sent, 1));
        ++*sent;
    });
    timer->start(every);
}

void TestHttpServer::flood(QTcpSocket *socket, const QByteArray &chunk)
{
    // Keeps a little queued and tops it up as it drains, until the client goes.
    auto topUp = [socket, chunk] {
        // The state check ends the loop once the client has left; the 256 KiB limit keeps the
        // queue from growing without end when the client reads slowly.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
            socket->write(chunk);
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, topUp);
    // The first call starts the cycle; after it, each drained write triggers the next.
    topUp();
}

void TestHttpServer::forward(
    const std::shared_ptr<Connection> &connection, const TestHttpRequest &request, const QUrl &target)
{
    // Stays set, so the client connection carries no further request after a forwarded one.
    connection->busy = true;
    auto *upstream = new QTcpSocket(connection->socket);
    // An application-wide proxy would otherwise apply here as well and could lead back to this
    // server.
    upstream->setProxy(QNetworkProxy::NoProxy);
    connection->upstream = upstream;
    QByteArray origin = target.path(QUrl::FullyEncoded).toLatin1();
    if (origin.isEmpty())
        origin = "/";
    if (target.hasQuery())
        origin += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    QByteArray out = request.method + ' ' + origin + " HTTP/1.1\r\n";
    for (const auto &header : request.headers) {
        // These two headers concern the client's connection to the proxy, not the one to the
        // upstream server, which gets its own below.
        if (headerIs(header, "proxy-connection") || headerIs(header, "connection"))
            continue;
        out += header.first + ": " + header.second + "\r\n";
    }
    // One request per upstream connection keeps the relay a plain byte pipe.
    out += "Connection: close\r\n\r\n" + request.body;

    std::weak_ptr<Connection> weak = connection;
    connect(upstream, &QTcpSocket::connected, upstream, [upstream, out] { upstream->write(out); });
    relayToClient(upstream, weak);
    // Reports a failed connection as 502. An error on an established connection is ignored here,
    // since part of the real answer may already have been relayed.
    connect(upstream, &QTcpSocket::errorOccurred, upstream, [upstream, weak](QAbstractSocket::SocketError) {
        const auto live = weak.lock();
        if (!live || !live->socket || upstream->state() == QAbstractSocket::ConnectedState)
            return;
        live->socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        live->socket->disconnectFromHost();
    });
    upstream->connectToHost(target.host(), quint16(target.port(80)));
}

// Passes upstream bytes to the client unchanged, for forwarded requests and tunnels alike.
void TestHttpServer::relayToClient(QTcpSocket *upstream, const std::weak_ptr<Connection> &weak)
{
    connect(upstream, &QTcpSocket::readyRead, upstream, [upstream, weak] {
        const auto live = weak.lock();
        if (live && live->socket)
            live->socket->write(upstream->readAll());
    });
    // The end of the upstream connection also marks the end of the answer for the client; bytes
    // already queued are still written before the close.
    connect(upstream, &QTcpSocket::disconnected, upstream, [weak] {
        const auto live = weak.lock();
        if (live && live->socket)
            live->socket->disconnectFromHost();
    });
}

void TestHttpServer::tunnel(const std::shared_ptr<Connection> &connection, const QByteArray &authority)
{
    // Never cleared: the connection belongs to the tunnel from here on.
    connection->busy = true;
    // The last colon is used because an IPv6 address contains colons itself: "[::1]:443" gives
    // host "::1" and port 443.
    const qsizetype colon = authority.lastIndexOf(':');
    const QString host = QString::fromLatin1(authority.left(colon)).remove(u'[').remove(u']');
    const quint16 targetPort = quint16(authority.mid(colon + 1).toUInt());
    auto *upstream = new QTcpSocket(connection->socket);
    upstream->setProxy(QNetworkProxy::NoProxy);
    connection->upstream = upstream;

    std::weak_ptr<Connection> weak = connection;
    connect(upstream, &QTcpSocket::connected, upstream, [weak] {
        const auto live = weak.lock();
        if (!live || !live->socket)
            return;
        // From this point readyRead sends client bytes straight upstream.
        live->tunnelling = true;
        live->socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
        // Bytes the client sent without waiting for the reply were buffered; they go upstream
        // first, so the order is kept.
        if (!live->buffer.isEmpty() && live->upstream) {
            live->upstream->write(live->buffer);
            live->buffer.clear();
        }
    });
    relayToClient(upstream, weak);
    connect(upstream, &QTcpSocket::errorOccurred, upstream, [weak](QAbstractSocket::SocketError) {
        const auto live = weak.lock();
        // Once the tunnel is open, an HTTP error text would end up inside the tunnelled data, so
        // 502 is sent only before that.
        if (!live || !live->socket || live->tunnelling)
            return;
        live->socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        live->socket->disconnectFromHost();
    });
    upstream->connectToHost(host, targetPort);
}
