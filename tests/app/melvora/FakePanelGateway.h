#pragma once

#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <optional>

#include "MelvoraTestSupport.h"
#include "TestHttpServer.h"
#include "network/HttpClient.h"

class QSslSocket;

/// A test CA and a server certificate for the service's domains (and any
/// extra host names given), made with openssl at test time.
class TestCertificates final
{
public:
    explicit TestCertificates(const QStringList &extraNames = {});
    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] const QSslCertificate &ca() const { return m_ca; }
    [[nodiscard]] const QSslCertificate &serverCertificate() const { return m_server; }
    [[nodiscard]] const QSslKey &serverKey() const { return m_key; }

private:
    bool run(const QStringList &arguments);

    QTemporaryDir m_dir;
    bool m_valid = false;
    QString m_error;
    QSslCertificate m_ca;
    QSslCertificate m_server;
    QSslKey m_key;
};

/// What the loopback CONNECT proxies of the tests share.
namespace TestTunnels
{
    /// Takes the socket of `descriptor` into `held` (it leaves the list when
    /// it goes) and hands each read of it to `readHead` until that decides.
    void accept(
        QTcpServer *server, qintptr descriptor, QList<QSslSocket *> &held, std::function<void(QSslSocket *)> readHead);
    /// Answers the CONNECT (unless `answerConnect` is false: the client
    /// began TLS at once), then speaks TLS with the test server certificate;
    /// `encrypted` runs once the handshake is done.
    void startTls(QObject *context, QSslSocket *socket, const TestCertificates &certificates,
        std::function<void()> encrypted, bool answerConnect = true);
    /// The server name a TLS ClientHello at the start of `bytes` asks for:
    /// empty when it names none, nothing while the hello is incomplete.
    std::optional<QString> clientHelloServerName(const QByteArray &bytes);
    /// From now on the socket's bytes go to the loopback `port` and back.
    void pipeToLoopback(QObject *context, QSslSocket *socket, quint16 port);
}

/// A loopback CONNECT proxy that maps every host name to one plain HTTP
/// server behind a TLS front (the fake panel). Per host it can also swallow
/// the CONNECT (a connect that never completes) or refuse it. A client whose
/// host names resolve to the gateway itself (a web engine told so) may also
/// begin TLS at once; the host is then the name its hello asks for.
class FakePanelGateway final : public QTcpServer
{
    Q_OBJECT

public:
    enum class Mode
    {
        forward,
        blackhole,
        refuse,
    };

    FakePanelGateway(const TestCertificates &certificates, quint16 backendPort, QObject *parent = nullptr);
    ~FakePanelGateway() override;

    /// "PROXY 127.0.0.1:<port>" for the HTTP client's proxy choice.
    [[nodiscard]] QString proxyChoice() const;
    void setMode(const QString &host, Mode mode) { m_modes.insert(host.toLower(), mode); }
    /// Hosts that asked for a tunnel, in order.
    [[nodiscard]] const QStringList &connectedHosts() const { return m_hosts; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void readConnect(QSslSocket *socket);

    const TestCertificates &m_certificates;
    quint16 m_backendPort;
    QHash<QString, Mode> m_modes;
    QStringList m_hosts;
    QList<QSslSocket *> m_held;
};

/// The fake panel: TestHttpServer behind the gateway, reached over TLS by a
/// panel client whose bases are `bases`.
class FakePanel final
{
public:
    explicit FakePanel(const QStringList &bases);

    /// Answers `path` (under "/api/v1" unless it starts with "/s/") with JSON.
    void answer(const QString &path, int status, const QByteArray &json);

    TestCertificates certificates;
    TestHttpServer panel;
    FakePanelGateway gateway { certificates, panel.port() };
    HttpClient client { [this](const QUrl &) { return gateway.proxyChoice(); } };
    static constexpr HttpTimeouts quickTimeouts { std::chrono::milliseconds(400), std::chrono::milliseconds(400) };
    MelvoraHttpTransport transport { client, { quickTimeouts, quickTimeouts } };
    MelvoraApiRig rig { transport };
    MelvoraApi &api = rig.api;
};
