#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include "network/HttpResponse.h"
#include "network/Request.h"

class Clock;
class CommonPrint;
class HttpClient;
class ICredentialStore;
class IMelvoraDeviceSource;
class IMelvoraTransport;
class MelvoraApi;
class MelvoraAuthNotifier;
class MelvoraClientConfigSource;
class MelvoraDeviceHeader;
class MelvoraPanelHosts;
class MelvoraSubscriptionCoordinator;
class MelvoraSubscriptionImport;
class IMelvoraProfileStore;
class MelvoraTokenStore;
class IRemotePanelHosts;
class Preferences;
class QUrl;

/// Where a development build finds a panel other than the service's own:
/// panel bases, a proxy in front of them and certificate authorities to trust
/// besides the system's. A release build has none of this: the environment
/// is never read there.
struct MelvoraDevOverrides
{
    QStringList panelBases;
    /// "host:port" of an HTTP CONNECT proxy, or empty. The web views resolve
    /// every name to it, so it also takes TLS straight (by the name asked for).
    QString panelProxy;
    QList<QSslCertificate> extraCa;

    [[nodiscard]] bool isEmpty() const { return panelBases.isEmpty() && panelProxy.isEmpty() && extraCa.isEmpty(); }

    /// Read from MELVORA_DEV_PANEL_BASE (comma-separated https bases),
    /// MELVORA_DEV_PANEL_PROXY and MELVORA_DEV_PANEL_CA (a PEM file). Always
    /// nothing in a release build.
    [[nodiscard]] static std::optional<MelvoraDevOverrides> fromEnvironment(CommonPrint &log);
};

/// The service objects of the running client, created once, in dependency
/// order: the panel's HTTP client and transport, panel hosts, device header,
/// API client, token store, subscription coordinator and the sign-in session.
class MelvoraSession final
{
public:
    struct Dependencies
    {
        Preferences &preferences;
        ICredentialStore &keyring;
        /// The private file the token falls back to without a keyring.
        QString tokenFallbackPath;
        CommonPrint &log;
        Clock &clock;
        /// Development builds only; ignored when empty.
        std::optional<MelvoraDevOverrides> overrides {};
        /// Records each subscription download attempt for support reports.
        std::function<void(const QString &host, bool ok, const QString &detail)> recordFetch {};
    };

    explicit MelvoraSession(Dependencies dependencies);
    ~MelvoraSession();
    MelvoraSession(const MelvoraSession &) = delete;
    MelvoraSession &operator=(const MelvoraSession &) = delete;

    [[nodiscard]] MelvoraApi &api() const { return *m_api; }
    [[nodiscard]] MelvoraPanelHosts &hosts() const { return *m_hosts; }
    [[nodiscard]] MelvoraDeviceHeader &deviceHeader() const { return *m_deviceHeader; }
    [[nodiscard]] MelvoraTokenStore &tokens() const { return *m_tokens; }
    [[nodiscard]] MelvoraSubscriptionCoordinator &coordinator() const { return *m_coordinator; }
    [[nodiscard]] MelvoraAuthNotifier &auth() const { return *m_auth; }
    [[nodiscard]] MelvoraClientConfigSource &clientConfig() const { return *m_clientConfig; }
    /// The client the panel requests go through.
    [[nodiscard]] HttpClient &panelClient() const { return *m_http; }
    /// Whether development overrides point the session at another panel.
    [[nodiscard]] bool usesDevelopmentPanel() const { return m_developmentPanel; }
    /// With development overrides, the way the panel requests go (their
    /// proxy and certificate authorities) for the hosts of the panel bases
    /// in use now; nothing otherwise, when the panel's hosts are reached like
    /// any other.
    [[nodiscard]] std::optional<Request::PanelRoute> developmentRoute() const;
    /// The panel hosts as the update manifest reads and replaces them; with
    /// development bases a remote list is never taken.
    [[nodiscard]] IRemotePanelHosts &remotePanelHosts() const { return *m_remoteHosts; }

    /// The subscription import over `store`, once the profiles exist; until
    /// then import() is null.
    void attachProfiles(std::unique_ptr<IMelvoraProfileStore> store);
    [[nodiscard]] MelvoraSubscriptionImport *import() const { return m_import.get(); }

    /// The remote panel hosts stored by an earlier run; never fails.
    [[nodiscard]] QCoro::Task<> restorePanelHosts();
    /// The device header of subscription downloads from the service's hosts.
    [[nodiscard]] QCoro::Task<HttpHeaders> deviceHeadersFor(QUrl url);
    /// Begins restoring the stored session (once).
    void start();

private:
    std::unique_ptr<HttpClient> m_http;
    std::unique_ptr<IMelvoraTransport> m_transport;
    std::unique_ptr<MelvoraPanelHosts> m_hosts;
    std::unique_ptr<IMelvoraDeviceSource> m_deviceSource;
    std::unique_ptr<MelvoraDeviceHeader> m_deviceHeader;
    std::unique_ptr<MelvoraApi> m_api;
    std::unique_ptr<MelvoraTokenStore> m_tokens;
    std::unique_ptr<MelvoraSubscriptionCoordinator> m_coordinator;
    std::unique_ptr<MelvoraAuthNotifier> m_auth;
    std::unique_ptr<MelvoraClientConfigSource> m_clientConfig;
    std::unique_ptr<IRemotePanelHosts> m_remoteHosts;
    std::unique_ptr<IMelvoraProfileStore> m_profileStore;
    std::unique_ptr<MelvoraSubscriptionImport> m_import;
    Preferences &m_preferences;
    Clock &m_clock;
    /// The proxy choice and extra certificate authorities of the panel client.
    HttpClient::FindProxy m_panelProxy;
    QList<QSslCertificate> m_panelCertificates;
    bool m_fixedBases = false;
    bool m_developmentPanel = false;
    bool m_started = false;
};
