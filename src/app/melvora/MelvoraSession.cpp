/*
 * Builds the panel client's objects in dependency order, adds the profile import later, and tears
 * everything down in reverse. Development overrides, if given, settle the proxy, extra
 * certificates and panel bases before the objects that use them are made. Construction does not
 * begin restoring the sign-in; start() does that, and restorePanelHosts() separately loads the
 * stored host list. The host list is shared: the API, the remote-hosts adapter, the development
 * route and the device headers all work from the one m_hosts.
 */
#include "melvora/MelvoraSession.h"

#include <QFile>
#include <QUrl>

#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraAuth.h"
#include "melvora/MelvoraDevice.h"
#include "melvora/MelvoraPanelHosts.h"
#include "melvora/MelvoraSubscriptionCoordinator.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "melvora/MelvoraTokenStore.h"
#include "network/HttpClient.h"
#include "network/RemoteConfigTargets.h"
#include "network/TorvaneHttpOverrides.h"

using namespace Qt::StringLiterals;

namespace
{
    /// The session's panel hosts behind the update manifest's interface.
    class SessionRemotePanelHosts final : public IRemotePanelHosts
    {
    public:
        // Keeps a reference to the hosts, so they must outlive this adapter. The fixed flag is
        // copied and cannot change afterwards.
        SessionRemotePanelHosts(MelvoraPanelHosts &hosts, bool fixed)
            : m_hosts(hosts)
            , m_fixed(fixed)
        {
        }

        [[nodiscard]] QStringList currentHosts() const override { return m_hosts.hosts(); }

        [[nodiscard]] QCoro::Task<> applyRemote(Json value) override
        {
            // Development bases stand alone, as at start.
            if (m_fixed)
                co_return;
            auto applying = m_hosts.apply(std::move(value));
            co_await std::move(applying);
        }

    private:
        MelvoraPanelHosts &m_hosts;
        bool m_fixed;
    };
}

// Variables that are set but yield nothing usable give the same nullopt as unset ones, so a
// returned value always holds at least one override.
std::optional<MelvoraDevOverrides> MelvoraDevOverrides::fromEnvironment([[maybe_unused]] CommonPrint &log)
{
#ifdef MELVORA_DEV_OVERRIDES
    MelvoraDevOverrides overrides;
    const QString bases = qEnvironmentVariable("MELVORA_DEV_PANEL_BASE").trimmed();
    // Empty parts are skipped silently, but a part of only spaces survives the split, trims to an
    // empty and therefore invalid URL, and is warned about.
    for (const QString &base : bases.split(u',', Qt::SkipEmptyParts)) {
        const QUrl url(base.trimmed(), QUrl::StrictMode);
        // Only https: the panel carries the sign-in token.
        if (url.isValid() && url.scheme() == u"https"_s && !url.host().isEmpty())
            overrides.panelBases.append(base.trimmed());
        else
            log.log(u"development panel base ignored (not an https URL)"_s, LogLevel::warning);
    }
    overrides.panelProxy = qEnvironmentVariable("MELVORA_DEV_PANEL_PROXY").trimmed();
    if (const QString caPath = qEnvironmentVariable("MELVORA_DEV_PANEL_CA"); !caPath.isEmpty()) {
        QFile file(caPath);
        if (file.open(QIODevice::ReadOnly))
            overrides.extraCa = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        // An unreadable file and a file without a PEM certificate both leave the list empty, so
        // one test covers both.
        if (overrides.extraCa.isEmpty())
            log.log(u"development panel CA not loaded from "_s + caPath, LogLevel::warning);
    }
    if (overrides.isEmpty())
        return std::nullopt;
    log.log(u"development build: panel overrides in use (bases %1, proxy %2, extra CA %3)"_s
                .arg(overrides.panelBases.join(u' '), overrides.panelProxy.isEmpty() ? u"none"_s : overrides.panelProxy)
                .arg(overrides.extraCa.size()),
        LogLevel::warning);
    return overrides;
#else
    return std::nullopt;
#endif
}

MelvoraSession::MelvoraSession(Dependencies dependencies)
    : m_preferences(dependencies.preferences)
    , m_clock(dependencies.clock)
{
    const MelvoraDevOverrides overrides = dependencies.overrides.value_or(MelvoraDevOverrides {});
    // Any override marks the development panel, but only panel bases fix the host list. With just
    // a proxy set, m_developmentPanel is true and m_fixedBases false, so stored and remote hosts
    // still apply.
    m_developmentPanel = !overrides.isEmpty();
    // The proxy text is captured by value because `overrides` ends with the constructor. This
    // branch ignores the URL, so every lookup gives the same proxy.
    if (!overrides.panelProxy.isEmpty())
        m_panelProxy = [proxy = overrides.panelProxy](const QUrl &) -> QString { return u"PROXY "_s + proxy; };
    else
        m_panelProxy = [](const QUrl &url) { return TorvaneHttpOverrides::findProxy(url); };
    m_panelCertificates = overrides.extraCa;
    m_http = std::make_unique<HttpClient>(m_panelProxy, HttpHeaders {}, HttpTimeouts {}, dependencies.clock);
    if (!overrides.extraCa.isEmpty())
        m_http->addCaCertificates(overrides.extraCa);
    m_transport = std::make_unique<MelvoraHttpTransport>(*m_http);
    m_fixedBases = !overrides.panelBases.isEmpty();
    m_hosts = overrides.panelBases.isEmpty()
        ? std::make_unique<MelvoraPanelHosts>(dependencies.preferences)
        : std::make_unique<MelvoraPanelHosts>(dependencies.preferences, overrides.panelBases);
    m_deviceSource = std::make_unique<MelvoraSystemDeviceSource>();
    m_deviceHeader
        = std::make_unique<MelvoraDeviceHeader>(dependencies.preferences, *m_deviceSource, dependencies.clock);
    // The callback holds the log by reference, so the log must outlive the API. The recorder is
    // copied and may be empty; calling an empty std::function would throw, hence the test.
    m_api = std::make_unique<MelvoraApi>(*m_transport, *m_hosts, *m_deviceHeader, dependencies.log, dependencies.clock,
        [&log = dependencies.log, record = dependencies.recordFetch](
            const QString &host, bool ok, const QString &detail) {
            if (record)
                record(host, ok, detail);
            log.log(u"subscription download from "_s + host + (ok ? u": "_s : u" failed: "_s) + detail,
                ok ? LogLevel::info : LogLevel::warning);
        });
    m_tokens = std::make_unique<MelvoraTokenStore>(
        dependencies.keyring, dependencies.preferences, dependencies.tokenFallbackPath, dependencies.log);
    m_coordinator = std::make_unique<MelvoraSubscriptionCoordinator>();
    m_auth = std::make_unique<MelvoraAuthNotifier>(*m_api, *m_tokens, *m_coordinator, dependencies.clock);
    m_clientConfig = std::make_unique<MelvoraClientConfigSource>(*m_api);
    m_remoteHosts = std::make_unique<SessionRemotePanelHosts>(*m_hosts, m_fixedBases);
}

// The session goes before the coordinator and the API it uses.
MelvoraSession::~MelvoraSession()
{
    // Each object goes before those it was given references to. This matches the reverse of the
    // member declarations, so a new member needs its place in both.
    m_import.reset();
    m_profileStore.reset();
    m_remoteHosts.reset();
    m_clientConfig.reset();
    m_auth.reset();
    m_coordinator.reset();
    m_tokens.reset();
    m_api.reset();
    m_deviceHeader.reset();
    m_deviceSource.reset();
    m_hosts.reset();
    m_transport.reset();
    m_http.reset();
}

void MelvoraSession::attachProfiles(std::unique_ptr<IMelvoraProfileStore> store)
{
    // A second call changes nothing: the store passed in is destroyed on return and the first
    // import stays.
    if (m_import)
        return;
    // The store moves into the member first, because the import is built on a reference to it.
    m_profileStore = std::move(store);
    m_import = std::make_unique<MelvoraSubscriptionImport>(
        *m_auth, *m_api, *m_coordinator, *m_profileStore, m_preferences, m_clock);
    // The hooks exist before any sign-out.
    m_import->installSessionFallback();
}

QCoro::Task<> MelvoraSession::restorePanelHosts()
{
    // Development bases stand alone: a stored remote list would come first.
    if (m_fixedBases)
        co_return;
    auto loading = m_hosts->load();
    co_await std::move(loading);
}

std::optional<Request::PanelRoute> MelvoraSession::developmentRoute() const
{
    if (!m_developmentPanel)
        return std::nullopt;
    // The route takes a snapshot: hosts that change later need a new route. Only host names are
    // compared, in lower case, so a base on port 8443 also covers the same host on port 443.
    QStringList hosts;
    for (const QString &base : m_hosts->hosts())
        hosts.append(QUrl(base).host().toLower());
    return Request::PanelRoute {
        .covers = [hosts](const QUrl &url) { return hosts.contains(url.host().toLower()); },
        .proxy = m_panelProxy,
        .certificates = m_panelCertificates,
    };
}

QCoro::Task<HttpHeaders> MelvoraSession::deviceHeadersFor(QUrl url)
{
    QStringList trustedHosts;
    for (const QString &base : m_hosts->hosts())
        trustedHosts.append(QUrl(base).host());
    // The host list is read on each call, so replaced panel hosts count from the next call on.
    auto building = m_deviceHeader->headersFor(url.toString(QUrl::FullyEncoded), trustedHosts);
    HttpHeaders headers = co_await std::move(building);
    co_return headers;
}

void MelvoraSession::start()
{
    if (m_started)
        return;
    // Set before the call, so a nested start() returns at once. Nothing clears it, so the notifier
    // is started through here once per session object.
    m_started = true;
    m_auth->start();
}
