#pragma once

#include <QList>
#include <QString>
#include <QTcpServer>

#include <memory>

#include "FakePanelGateway.h"

/// The fake panel serving one demo account, for the run command and for
/// tests: sign-in with the demo e-mail and password, the account with a paid
/// plan, and a subscription whose proxies are loopback ports the stand-in
/// core can reach. Reached through its gateway (a CONNECT proxy) as any of
/// the service's hosts, with its own test CA.
class DemoPanel final
{
public:
    static constexpr auto email = "demo@melvora.example";
    static constexpr auto password = "melvora-demo";
    /// The base the client is pointed at; every host reaches the panel.
    static constexpr auto base = "https://demo.melvora.com";

    DemoPanel();
    ~DemoPanel();
    DemoPanel(const DemoPanel &) = delete;
    DemoPanel &operator=(const DemoPanel &) = delete;

    [[nodiscard]] bool isValid() const { return m_certificates.isValid(); }
    [[nodiscard]] QString error() const { return m_certificates.error(); }
    /// "127.0.0.1:<port>" of the gateway.
    [[nodiscard]] QString proxyAddress() const;
    [[nodiscard]] const QSslCertificate &ca() const { return m_certificates.ca(); }
    /// The subscription's YAML as served.
    [[nodiscard]] QByteArray subscription() const;
    /// Sign-ins that succeeded.
    [[nodiscard]] int signIns() const { return m_signIns; }

private:
    void addRoutes();

    TestCertificates m_certificates;
    TestHttpServer m_panel;
    FakePanelGateway m_gateway { m_certificates, m_panel.port() };
    /// Stand-ins for the proxy servers: they accept and close, which is all
    /// the core's latency test needs.
    QList<std::shared_ptr<QTcpServer>> m_nodes;
    QString m_token;
    QString m_subscriptionToken;
    int m_signIns = 0;
};
