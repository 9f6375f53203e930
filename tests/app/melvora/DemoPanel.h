#pragma once

#include <QList>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <optional>

#include "FakePanelGateway.h"

/// The fake panel serving one demo account, for the run command and for
/// tests: sign-in with the demo e-mail and password, the account with a paid
/// plan, and a subscription whose proxies are loopback ports the stand-in
/// core can reach. Reached through its gateway (a CONNECT proxy) as any of
/// the service's hosts, with its own test CA.
///
/// With a state file the account's tokens outlive the process, as they do at
/// the real service, so a restarted run command keeps its user signed in.
/// Without one every panel draws fresh tokens.
class DemoPanel final
{
public:
    static constexpr auto email = "demo@melvora.example";
    static constexpr auto password = "melvora-demo";
    /// The base the client is pointed at; every host reaches the panel.
    static constexpr auto base = "https://demo.melvora.com";

    /// The state file's layout; a file of another version is started afresh.
    static constexpr int stateVersion = 1;

    /// `statePath` empty: nothing is kept. Otherwise the tokens stored there
    /// are used, or new ones are drawn and stored; a file that cannot be read
    /// is reported by stateError() and left as it is.
    explicit DemoPanel(const QString &statePath = {});
    ~DemoPanel();
    DemoPanel(const DemoPanel &) = delete;
    DemoPanel &operator=(const DemoPanel &) = delete;

    [[nodiscard]] bool isValid() const { return m_certificates.isValid(); }
    [[nodiscard]] QString error() const { return m_certificates.error(); }
    /// Why the state file was not used or not written; empty when it was.
    [[nodiscard]] QString stateError() const { return m_stateError; }
    /// "127.0.0.1:<port>" of the gateway.
    [[nodiscard]] QString proxyAddress() const;
    [[nodiscard]] const QSslCertificate &ca() const { return m_certificates.ca(); }
    /// The subscription's YAML as served.
    [[nodiscard]] QByteArray subscription() const;
    /// Sign-ins that succeeded.
    [[nodiscard]] int signIns() const { return m_signIns; }
    /// Downloads of the subscription with a valid token.
    [[nodiscard]] int subscriptionDownloads() const { return m_subscriptionDownloads; }

    /// The sign-in token handed out now; earlier ones are refused with 403.
    [[nodiscard]] QString token() const { return m_token; }
    /// Ends every session: a new sign-in token is drawn (and kept), so the
    /// tokens clients hold are refused from now on.
    void revokeSessions();
    /// The guest configuration then asks sign-ups for an e-mail code and a
    /// captcha ("turnstile"), and the panel serves its captcha page.
    void setCaptchaRequired(bool required) { m_captchaRequired = required; }
    /// The client version the panel's update manifest offers; nothing (the
    /// default) offers none.
    void setOfferedVersion(std::optional<QString> version) { m_offeredVersion = std::move(version); }
    /// The update file the offered version downloads (over 1 MiB, served
    /// with ranges), and its SHA-256 as the manifest names it.
    [[nodiscard]] static QByteArray updateFile();
    [[nodiscard]] static QString updateSha256();
    /// Update downloads the panel answered.
    [[nodiscard]] int updateDownloads() const { return m_updateDownloads; }
    /// The subscription then has its proxies but no groups of its own: the
    /// core comes up without routes to choose from.
    void setRoutesMissing(bool missing) { m_routesMissing = missing; }
    /// Requests for codes that passed the captcha check.
    [[nodiscard]] int codesSent() const { return m_codesSent; }

private:
    void addRoutes();
    void loadState(const QString &path);
    void saveState();

    TestCertificates m_certificates;
    TestHttpServer m_panel;
    FakePanelGateway m_gateway { m_certificates, m_panel.port() };
    /// Stand-ins for the proxy servers: they accept and close, which is all
    /// the core's latency test needs.
    QList<std::shared_ptr<QTcpServer>> m_nodes;
    QString m_statePath;
    QString m_stateError;
    QString m_token;
    QString m_subscriptionToken;
    int m_signIns = 0;
    int m_subscriptionDownloads = 0;
    int m_codesSent = 0;
    bool m_captchaRequired = false;
    std::optional<QString> m_offeredVersion;
    int m_updateDownloads = 0;
    bool m_routesMissing = false;
};
