#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

/// One scripted answer of TestHttpServer, e.g.
/// `TestHttpResponse::ok("body").withHeader("A", "b").delayed(50ms)`.
struct TestHttpResponse
{
    static TestHttpResponse ok(QByteArray body = {}) { return withStatus(200, std::move(body)); }
    static TestHttpResponse withStatus(int status, QByteArray body = {})
    {
        TestHttpResponse response;
        response.status = status;
        response.body = std::move(body);
        return response;
    }
    /// A redirect with `status` to `location`.
    static TestHttpResponse redirect(int status, const QUrl &location)
    {
        return withStatus(status).withHeader("Location", location.toEncoded());
    }
    /// Reads the request and never answers.
    static TestHttpResponse hanging()
    {
        TestHttpResponse response;
        response.hang = true;
        return response;
    }
    /// Closes the connection without any answer.
    static TestHttpResponse dropping()
    {
        TestHttpResponse response;
        response.drop = true;
        return response;
    }
    TestHttpResponse withHeader(QByteArray name, QByteArray value) const
    {
        TestHttpResponse copy = *this;
        copy.headers.append({ std::move(name), std::move(value) });
        return copy;
    }
    TestHttpResponse delayed(std::chrono::milliseconds by) const
    {
        TestHttpResponse copy = *this;
        copy.delay = by;
        return copy;
    }
    /// Announces `length` body bytes, sends the body as it is and closes the
    /// connection: an answer that breaks off.
    TestHttpResponse brokenOffAt(qint64 length) const
    {
        TestHttpResponse copy = withHeader("Content-Length", QByteArray::number(length));
        copy.closeAfterSend = true;
        return copy;
    }

    /// Announces the whole body, then sends it one byte per `every`: an
    /// answer that never stalls long enough for a receive limit.
    TestHttpResponse trickled(std::chrono::milliseconds every) const
    {
        TestHttpResponse copy = *this;
        copy.trickleEvery = every;
        return copy;
    }
    /// Announces no length and sends the body again and again until the
    /// client goes.
    TestHttpResponse flooding() const
    {
        TestHttpResponse copy = *this;
        copy.flood = true;
        return copy;
    }

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// Wait this long before answering (the connection stays open meanwhile).
    std::chrono::milliseconds delay { 0 };
    /// Read the request and never answer.
    bool hang = false;
    /// Close the connection without any answer.
    bool drop = false;
    /// Close the connection once the answer is written.
    bool closeAfterSend = false;
    /// Send the body one byte per this interval (0: at once).
    std::chrono::milliseconds trickleEvery { 0 };
    /// Repeat the body without end, no length announced.
    bool flood = false;
};

/// The account the WebDAV mode of TestHttpServer asks for.
struct TestDavAccount
{
    enum class Scheme
    {
        basic,
        digest,
    };

    QByteArray user;
    QByteArray password;
    Scheme scheme = Scheme::basic;
    QByteArray realm = "melvora-test";
};

/// One request as the server saw it.
struct TestHttpRequest
{
    QByteArray method;
    /// The request target exactly as sent ("/sub?x=1", "http://host:1/sub", "host:443").
    QByteArray target;
    /// Path of the target, without query.
    QString path;
    QString query;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// True when the request reached this server as a forward proxy
    /// (absolute-form target or CONNECT).
    bool proxied = false;

    /// Value of the first header with this name (case-insensitive), or a null array.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
};

/// HTTP/1.1 server on 127.0.0.1 (or another loopback address, another
/// origin) with scripted answers per path, a request log and a forward-proxy
/// mode: a request in absolute form for this server is answered from its own
/// routes and marked proxied; one for another address is forwarded there;
/// CONNECT opens a tunnel. Listens from construction on a free port.
class TestHttpServer final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<TestHttpResponse(const TestHttpRequest &)>;

    explicit TestHttpServer(QObject *parent = nullptr);
    /// Listens on `host`, a loopback address such as "127.0.0.2".
    explicit TestHttpServer(const QString &host, QObject *parent = nullptr);
    ~TestHttpServer() override;
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    quint16 port() const;
    /// The address it listens on.
    QString host() const { return m_host; }
    /// "http://<host>:<port><path>"; the listening address unless given.
    QUrl url(const QString &path, const QString &host = {}) const;

    /// Answers every request for path (query ignored) with response.
    void route(const QString &path, TestHttpResponse response);
    /// Answers every request for path with handler's result.
    void route(const QString &path, Handler handler);
    /// Drops the route of path: the fallback answers it again.
    void unroute(const QString &path) { m_routes.remove(path); }
    /// Answers paths without a route (default: 404 with body "not found").
    void setFallback(Handler handler);

    /// WebDAV mode: paths without a route are answered as a WebDAV server
    /// holding folders and files in memory ("/" exists), for `account` only:
    /// a request without valid credentials gets 401 with a challenge of the
    /// account's scheme. OPTIONS 200; MKCOL 201, or 405 when the folder
    /// exists, 409 when its parent does not; PUT stores (201 new, 204
    /// replaced; 409 without parent folder); GET 200 with the file or 404.
    void serveWebDav(TestDavAccount account);
    /// The stored file at path (decoded, e.g. "/a b/c.zip"); none when absent.
    std::optional<QByteArray> davFile(const QString &path) const;
    void setDavFile(const QString &path, QByteArray content);
    bool hasDavFolder(const QString &path) const;
    void addDavFolder(const QString &path);
    /// Requests of the WebDAV mode refused for missing or wrong credentials.
    int davUnauthorizedCount() const;

    /// Every request so far, in arrival order (CONNECT tunnels included).
    QList<TestHttpRequest> requests() const;
    QList<TestHttpRequest> requests(const QString &path) const;
    int requestCount(const QString &path) const;
    /// Requests that arrived as forward-proxy requests.
    int proxiedCount() const;
    void clearLog();

Q_SIGNALS:
    void requestReceived(const TestHttpRequest &request);

private:
    struct Connection;

    void onNewConnection();
    void processBuffer(const std::shared_ptr<Connection> &connection);
    void answer(const std::shared_ptr<Connection> &connection, const TestHttpRequest &request, bool keepAlive);
    void forward(const std::shared_ptr<Connection> &connection, const TestHttpRequest &request, const QUrl &target);
    void tunnel(const std::shared_ptr<Connection> &connection, const QByteArray &authority);
    /// Bytes from upstream go to the client; upstream closing closes the client.
    static void relayToClient(QTcpSocket *upstream, const std::weak_ptr<Connection> &weak);
    static void trickle(QTcpSocket *socket, const QByteArray &body, std::chrono::milliseconds every);
    static void flood(QTcpSocket *socket, const QByteArray &chunk);
    bool isOwnAuthority(const QString &host, int port) const;
    TestHttpResponse answerDav(const TestHttpRequest &request);
    bool davAuthorized(const TestHttpRequest &request) const;

    QString m_host;
    QTcpServer *m_server = nullptr;
    QHash<QString, Handler> m_routes;
    Handler m_fallback;
    QList<TestHttpRequest> m_log;
    QList<std::shared_ptr<Connection>> m_connections;
    TestDavAccount m_davAccount;
    QByteArray m_davNonce;
    QHash<QString, QByteArray> m_davFiles;
    QSet<QString> m_davFolders;
    int m_davUnauthorized = 0;
};
