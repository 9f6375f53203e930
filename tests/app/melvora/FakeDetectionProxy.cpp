/*
 * Accepts loopback proxy connections, reads the request head and then chooses how to answer.
 * Absolute-form requests are answered at once from the route table. A CONNECT is refused, or
 * turned into a TLS tunnel that is either piped to an in-process HTTP server or has its requests
 * answered by hand. The piped server falls back to the same route table, so a host and path get
 * the same handler by both ways. Hosts, targets and tunnel counts are recorded along the way for
 * the tests to read.
 */
#include "FakeDetectionProxy.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace
{
    // Drops the port and the letter case, so "Example.com:443" and "example.com" both become
    // "example.com", the form used for the lookups here.
    QString hostOf(const QByteArray &authority)
    {
        return QString::fromLatin1(authority).section(u':', 0, 0).toLower();
    }
}

FakeDetectionProxy::FakeDetectionProxy(const TestCertificates &certificates, QObject *parent)
    : QTcpServer(parent)
    , m_certificates(certificates)
{
    // Sends requests the origin server has no route for to respond(), which can tell hosts apart
    // by their Host header.
    m_origins.setFallback([this](const TestHttpRequest &request) { return respond(request); });
    listen(QHostAddress::LocalHost);
}

FakeDetectionProxy::~FakeDetectionProxy()
{
    // Aborting leads to deleteLater(), which waits for the event loop, so the list doesn't shrink
    // while this loop walks it.
    for (QSslSocket *socket : std::as_const(m_held))
        socket->abort();
}

void FakeDetectionProxy::answer(const QString &host, const QString &path, TestHttpResponse response)
{
    answer(host, path, [response](const TestHttpRequest &) { return response; });
}

void FakeDetectionProxy::answer(const QString &host, const QString &path, TestHttpServer::Handler handler)
{
    // The host is stored in lower case to match hostOf(). A second answer for the same host and
    // path replaces the first.
    m_routes[host.toLower()].insert(path, std::move(handler));
}

TestHttpResponse FakeDetectionProxy::respond(const TestHttpRequest &request) const
{
    const QString host = hostOf(request.header("Host"));
    const auto routes = m_routes.constFind(host);
    if (routes != m_routes.constEnd()) {
        const auto handler = routes->constFind(request.path);
        if (handler != routes->constEnd())
            return (*handler)(request);
    }
    return TestHttpResponse::withStatus(404, "no such origin");
}

// Counts what m_origins recorded. Absolute-form requests and hand-answered HEADs don't pass
// through that server and so don't add to it.
int FakeDetectionProxy::requestCount(const QString &host, const QString &path) const
{
    int count = 0;
    for (const TestHttpRequest &request : m_origins.requests(path))
        count += hostOf(request.header("Host")) == host.toLower() ? 1 : 0;
    return count;
}

QList<TestHttpRequest> FakeDetectionProxy::requests(const QString &host) const
{
    QList<TestHttpRequest> found;
    for (const TestHttpRequest &request : m_origins.requests()) {
        if (hostOf(request.header("Host")) == host.toLower())
            found.append(request);
    }
    return found;
}

void FakeDetectionProxy::incomingConnection(qintptr descriptor)
{
    TestTunnels::accept(this, descriptor, m_held, [this](QSslSocket *socket) { readHead(socket); });
}

// Runs on each readyRead until the head is complete. Peeking leaves a partial head in the socket,
// so the next call sees it from the start.
void FakeDetectionProxy::readHead(QSslSocket *socket)
{
    if (socket->property("decided").toBool())
        return;
    const QByteArray buffered = socket->peek(16384);
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    // Later bytes belong to the tunnel or to a finished exchange, and this mark keeps them from
    // being parsed as another head.
    socket->setProperty("decided", true);
    // Takes exactly the head and its blank line. Anything after it may be the start of the TLS
    // handshake and must stay in the socket.
    const QByteArray head = socket->read(end + 4);
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    // Guarantees a method and a target, which answerPlain also relies on when it splits the line
    // again.
    if (words.size() < 3) {
        socket->abort();
        return;
    }
    if (words.at(0) != "CONNECT") {
        answerPlain(socket, head);
        return;
    }
    const QString host = hostOf(words.at(1));
    // Recorded before the refusal check, so refused hosts are listed too.
    m_hostsAsked.append(host);
    m_authorities.append(QString::fromLatin1(words.at(1)));
    if (m_refused.contains(host)) {
        socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    startTunnel(socket, host);
}

void FakeDetectionProxy::answerPlain(QSslSocket *socket, const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> words = lines.first().trimmed().split(' ');
    const QUrl target(QString::fromLatin1(words.at(1)));
    TestHttpRequest request;
    request.method = words.at(0);
    request.target = words.at(1);
    request.path = target.path().isEmpty() ? u"/"_s : target.path();
    request.query = target.query();
    request.proxied = true;
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        // Splits at the first colon, so "Host: a.test:80" keeps its port in the value. The blank
        // line at the end has no colon and is skipped.
        if (colon > 0)
            request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
    }
    // respond() picks the origin by this header, so it is filled in from the target when the
    // client left it out.
    if (!request.hasHeader("Host"))
        request.headers.append({ "Host", target.host().toLatin1() });
    m_hostsAsked.append(target.host().toLower());
    const TestHttpResponse response = respond(request);
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(response.status) + " Answer\r\n";
    for (const auto &[name, value] : response.headers)
        answer += name + ": " + value + "\r\n";
    answer += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    answer += response.body;
    socket->write(answer);
    // Pending bytes are still written before the connection closes.
    socket->disconnectFromHost();
}

void FakeDetectionProxy::startTunnel(QSslSocket *socket, const QString &host)
{
    // Looked up before the handshake, so answerHeads() has to be called before the client opens
    // its tunnel.
    const bool heads = m_heads.contains(host);
    TestTunnels::startTls(this, socket, m_certificates, [this, socket, host, heads] {
        if (heads)
            serveHeads(socket, host);
        else
            TestTunnels::pipeToLoopback(this, socket, m_origins.port());
    });
}

void FakeDetectionProxy::serveHeads(QSslSocket *socket, const QString &host)
{
    // Removes the head reader, whose receiver is this proxy. The handler added below has the
    // socket as its receiver.
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);
    // The increment comes first, so the peak includes this tunnel: with two open it becomes 3. The
    // count falls when the socket is destroyed, which comes after it disconnects.
    m_mostHeadTunnels = std::max(m_mostHeadTunnels, ++m_headTunnels);
    connect(socket, &QObject::destroyed, this, [this] { --m_headTunnels; });
    const Heads heads = m_heads.value(host);
    // Shared pointers, because the counter and the buffer must live on between readyRead signals
    // after this function has returned.
    auto answered = std::make_shared<int>(0);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, socket, [this, socket, heads, answered, buffer] {
        buffer->append(socket->readAll());
        qsizetype end = 0;
        // One read may hold several requests or part of one. The loop takes each complete head and
        // leaves the rest in the buffer.
        while ((end = buffer->indexOf("\r\n\r\n")) >= 0) {
            const QList<QByteArray> words = buffer->left(buffer->indexOf("\r\n")).split(' ');
            m_headTargets.append(QString::fromLatin1(words.value(0) + ' ' + words.value(1)));
            buffer->remove(0, end + 4);
            const int index = (*answered)++;
            // The index starts at 0, so 2 is the third request. Its target is already recorded,
            // and the connection stays open without an answer.
            if (heads.hangOnThird && index == 2)
                return;
            const QByteArray response = "HTTP/1.1 204 No Content\r\nServer: fake\r\nContent-Length: 0\r\n\r\n";
            // With the socket as context the timer is dropped if the socket goes first. The delay
            // runs from the moment the request was read.
            QTimer::singleShot(heads.delay, socket, [socket, heads, index, response] {
                if (heads.splitHeader) {
                    // Cuts inside the status line: the first piece ends in "204 No Cont" and the
                    // rest follows 5 ms later.
                    socket->write(response.left(20));
                    QTimer::singleShot(5, socket, [socket, response] { socket->write(response.mid(20)); });
                } else {
                    socket->write(response);
                }
                if (heads.closeAfterFirst && index == 0)
                    socket->disconnectFromHost();
            });
        }
    });
}
