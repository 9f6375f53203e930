#pragma once

#include "common/Clock.h"
#include "network/HttpClient.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

/// The largest subscription or text file Request downloads.
inline constexpr qint64 maxDownloadBytes = 32 * 1024 * 1024;

/// What Request depends on; empty members take their defaults.
struct RequestOptions
{
    /// Proxy of the system route; default: the process environment.
    std::function<QString(const QUrl &)> systemProxy;
    /// Proxy of the core route and of coreRoutedClient; default: the
    /// installed process-wide rule.
    std::function<QString(const QUrl &)> processProxy;
    /// Extra headers for a subscription address; default: none.
    std::function<QCoro::Task<HttpHeaders>(QUrl)> deviceHeaders;
    /// The client's global user agent.
    std::function<QString()> userAgent;
    /// Per route: connect within 12 s and each piece within 25 s; the whole
    /// download within five minutes and at most 32 MiB.
    HttpTimeouts subscriptionTimeouts { std::chrono::seconds(12), std::chrono::seconds(25), std::chrono::minutes(5),
        maxDownloadBytes };
    Clock *clock = &Clock::system();
};

/// The client's own HTTP outside the service's panel API: subscription
/// downloads over three routes, text files by address, and the shared
/// clients of the update and public-IP lookups.
class Request final
{
public:
    using ProxyLookup = std::function<QString(const QUrl &)>;
    using DeviceHeaders = std::function<QCoro::Task<HttpHeaders>(QUrl)>;
    using UserAgent = std::function<QString()>;

    /// The routes of a subscription download, tried in this order; an
    /// address on the panel route's hosts takes that route alone.
    enum class SubFetchRoute
    {
        direct,
        system,
        core,
        panel,
    };

    /// The way to the service's panel hosts when it is not one of the usual
    /// routes: a development panel behind its own proxy, trusted through its
    /// own certificate authorities.
    struct PanelRoute
    {
        /// Whether an address is on the panel's hosts.
        std::function<bool(const QUrl &)> covers;
        /// The proxy choice for those addresses.
        ProxyLookup proxy;
        QList<QSslCertificate> certificates;
    };

    using Options = RequestOptions;

    static inline const QByteArray browserUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                                                      "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
    static inline const QByteArray subscriptionUserAgent = "clash-verge/2.0.0 Torvane";

    Request();
    explicit Request(Options options);
    ~Request();
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    /// Replaces the device-header hook (the service session provides it).
    void setDeviceHeaders(DeviceHeaders deviceHeaders);
    /// Replaces the source of the global user agent.
    void setUserAgent(UserAgent userAgent);
    /// From now on every download of an address the route covers goes its
    /// way, through the shared clients too, so the client reaches the
    /// panel's hosts the same way everywhere; its certificate authorities
    /// are trusted for every download.
    void setPanelRoute(PanelRoute route);

    /// Browser user agent, process-wide proxy rule, no time limits.
    HttpClient &defaultClient();
    /// Proxy rule applied explicitly for every connection; requests carry the
    /// global user agent.
    HttpClient &coreRoutedClient();

    /// Downloads a subscription: the first route that delivers a non-empty
    /// body wins. Failure: the catalog text for an unknown transport failure
    /// or an error status (kind Message), otherwise the last route's error.
    [[nodiscard]] QCoro::Task<HttpResult> getFileResponseForUrl(QUrl url);

    /// One GET through coreRoutedClient, body as UTF-8 text of at most
    /// maxDownloadBytes; every error reaches the caller unchanged.
    [[nodiscard]] QCoro::Task<tl::expected<QString, HttpError>> getTextResponseForUrl(QUrl url);

    static QString routeName(SubFetchRoute route);

private:
    QCoro::Task<HttpResult> fetchOverRoutes(QUrl url);
    ProxyLookup proxyOf(SubFetchRoute route) const;
    /// `lookup`, or the panel route's proxy for the addresses it covers.
    ProxyLookup viaPanelRoute(ProxyLookup lookup) const;
    QString userAgent() const;

    Options m_options;
    /// Read by the clients' proxy lookups, from any thread.
    struct PanelRouteSlot;
    std::shared_ptr<PanelRouteSlot> m_panelRoute;
    std::unique_ptr<HttpClient> m_defaultClient;
    std::unique_ptr<HttpClient> m_coreRoutedClient;
};
