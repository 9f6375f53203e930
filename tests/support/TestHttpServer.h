#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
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

    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    /// Wait this long before answering (the connection stays open meanwhile).
    std::chrono::milliseconds delay { 0 };
    /// Read the request and never answer.
    bool hang = false;
    /// Close the connection without any answer.
    bool drop = false;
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

/// HTTP/1.1 server on 127.0.0.1 with scripted answers per path, a request
/// log and a forward-proxy mode: a request in absolute form for this server
/// is answered from its own routes and marked proxied; one for another
/// address is forwarded there; CONNECT opens a tunnel. Listens from
/// construction on a free port.
class TestHttpServer final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<TestHttpResponse(const TestHttpRequest &)>;

    explicit TestHttpServer(QObject *parent = nullptr);
    ~TestHttpServer() override;
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    quint16 port() const;
    /// "http://<host>:<port><path>"; host 127.0.0.1 unless given.
    QUrl url(const QString &path, const QString &host = QStringLiteral("127.0.0.1")) const;

    /// Answers every request for path (query ignored) with response.
    void route(const QString &path, TestHttpResponse response);
    /// Answers every request for path with handler's result.
    void route(const QString &path, Handler handler);
    /// Answers paths without a route (default: 404 with body "not found").
    void setFallback(Handler handler);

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
    bool isOwnAuthority(const QString &host, int port) const;

    QTcpServer *m_server = nullptr;
    QHash<QString, Handler> m_routes;
    Handler m_fallback;
    QList<TestHttpRequest> m_log;
    QList<std::shared_ptr<Connection>> m_connections;
};
