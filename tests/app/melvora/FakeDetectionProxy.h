#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <chrono>

#include "FakePanelGateway.h"
#include "TestHttpServer.h"

class QSslSocket;

/// A loopback forward proxy standing in for the core's mixed port in the
/// detection tests. CONNECT tunnels end here in TLS with the test CA's
/// certificate for the host asked for; absolute-form GETs are answered
/// plainly. Both reach in-process fake origins chosen by host name and path.
class FakeDetectionProxy final : public QTcpServer
{
    Q_OBJECT

public:
    /// How a host answers the HEAD requests of a warm round trip.
    struct Heads
    {
        std::chrono::milliseconds delay { 0 };
        /// Close the connection after the first answer.
        bool closeAfterFirst = false;
        /// Send each answer's header in two pieces, a short pause between.
        bool splitHeader = false;
        /// Never answer the third request.
        bool hangOnThird = false;
    };

    /// `certificates` must name every host the tests use.
    explicit FakeDetectionProxy(const TestCertificates &certificates, QObject *parent = nullptr);
    ~FakeDetectionProxy() override;

    [[nodiscard]] int port() const { return serverPort(); }

    /// Answers GETs of `path` (query ignored) on `host`.
    void answer(const QString &host, const QString &path, TestHttpResponse response);
    void answer(const QString &host, const QString &path, TestHttpServer::Handler handler);
    /// CONNECT to the host gets "403 Forbidden".
    void refuseConnect(const QString &host) { m_refused.insert(host); }
    /// Tunnels to the host answer HEAD requests by hand, as `heads` says.
    void answerHeads(const QString &host, Heads heads) { m_heads.insert(host, heads); }

    /// Requests the origins saw for host and path.
    [[nodiscard]] int requestCount(const QString &host, const QString &path) const;
    [[nodiscard]] QList<TestHttpRequest> requests(const QString &host) const;
    /// Every host a CONNECT or absolute-form request named, in order.
    [[nodiscard]] const QStringList &hostsAsked() const { return m_hostsAsked; }
    /// The authority of every CONNECT, in order ("host:port").
    [[nodiscard]] const QStringList &connectAuthorities() const { return m_authorities; }
    /// The request targets of the HEAD requests answered by hand.
    [[nodiscard]] const QStringList &headTargets() const { return m_headTargets; }
    /// HEAD tunnels open at once, at most so far.
    [[nodiscard]] int mostHeadTunnelsAtOnce() const { return m_mostHeadTunnels; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readHead(QSslSocket *socket);
    void answerPlain(QSslSocket *socket, const QByteArray &head);
    void startTunnel(QSslSocket *socket, const QString &host);
    void serveHeads(QSslSocket *socket, const QString &host);
    TestHttpResponse respond(const TestHttpRequest &request) const;

    const TestCertificates &m_certificates;
    TestHttpServer m_origins;
    QHash<QString, QHash<QString, TestHttpServer::Handler>> m_routes;
    QSet<QString> m_refused;
    QHash<QString, Heads> m_heads;
    QStringList m_hostsAsked;
    QStringList m_authorities;
    QStringList m_headTargets;
    QList<QSslSocket *> m_held;
    int m_headTunnels = 0;
    int m_mostHeadTunnels = 0;
};
