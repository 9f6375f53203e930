/*
 * Downloads subscriptions and text files and decides which proxy each connection takes.
 * getFileResponseForUrl wraps fetchOverRoutes, which builds a fresh client for each route and
 * stops at the first non-empty body, then logs and translates what went wrong. The two long-lived
 * clients choose their proxy through viaPanelRoute at each lookup, so a panel route set later
 * reaches them without rebuilding. That route sits in a mutex-guarded slot shared with those
 * lookups.
 */
#include "network/Request.h"

#include "common/CommonPrint.h"
#include "common/PackageInfo.h"
#include "common/SecretRedaction.h"
#include "common/Settled.h"
#include "l10n/AppLocalizations.h"
#include "network/ProxyChoice.h"
#include "network/TorvaneHttpOverrides.h"

#include <QMutex>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace
{
    QString unknownNetworkErrorText()
    {
        return AppLocalizations::current().unknownNetworkError();
    }

    QString networkExceptionText()
    {
        return AppLocalizations::current().networkException();
    }

    // The caller shows catalog texts for failures the user cannot act on in
    // detail; time-outs, refused connections, certificates and cancellation
    // keep their own error.
    HttpError translate(const HttpError &error)
    {
        switch (error.kind) {
        case HttpErrorKind::Transport:
        case HttpErrorKind::Message:
            return HttpError::plain(unknownNetworkErrorText());
        case HttpErrorKind::Status:
            return HttpError::plain(networkExceptionText());
        default:
            return error;
        }
    }
}

// Readers copy the pointer under the lock and use the route after releasing it. This works because
// a stored route is const and setPanelRoute swaps in a new object: a lookup in progress keeps the
// old one alive and unchanged.
struct Request::PanelRouteSlot
{
    std::shared_ptr<const PanelRoute> get() const
    {
        const QMutexLocker locker(&mutex);
        return route;
    }
    /// The route when it covers `url`.
    std::shared_ptr<const PanelRoute> covering(const QUrl &url) const
    {
        auto current = get();
        // A route lacking either function covers nothing, as calling an empty std::function would
        // throw.
        return current && current->covers && current->proxy && current->covers(url) ? current : nullptr;
    }

    mutable QMutex mutex;
    std::shared_ptr<const PanelRoute> route;
};

Request::Request()
    : Request(Options {})
{
}

Request::Request(Options options)
    : m_options(std::move(options))
    , m_panelRoute(std::make_shared<PanelRouteSlot>())
{
    // The defaults have to be filled in before the clients are built, since coreRoutedClient gets
    // its own copy of processProxy and the clock is dereferenced there.
    if (!m_options.systemProxy)
        m_options.systemProxy = [](const QUrl &url) { return ProxyChoice::fromEnvironment(url); };
    if (!m_options.processProxy)
        m_options.processProxy = [](const QUrl &url) { return TorvaneHttpOverrides::findProxy(url); };
    if (!m_options.clock)
        m_options.clock = &Clock::system();
    // Uses the process-wide rule directly, so a processProxy given in the options affects
    // coreRoutedClient and the core route but not this client.
    m_defaultClient = std::make_unique<HttpClient>(
        viaPanelRoute([](const QUrl &url) { return TorvaneHttpOverrides::findProxy(url); }),
        HttpHeaders { { "User-Agent", browserUserAgent } }, HttpTimeouts {}, *m_options.clock);
    // Has no base headers: getTextResponseForUrl sends the user agent with each request, so a
    // later setUserAgent takes effect.
    m_coreRoutedClient = std::make_unique<HttpClient>(
        viaPanelRoute(m_options.processProxy), HttpHeaders {}, HttpTimeouts {}, *m_options.clock);
}

Request::~Request() = default;

// Applies to downloads started afterwards; one that has already asked for its extra headers keeps
// them for its remaining routes.
void Request::setDeviceHeaders(DeviceHeaders deviceHeaders)
{
    m_options.deviceHeaders = std::move(deviceHeaders);
}

void Request::setUserAgent(UserAgent userAgent)
{
    m_options.userAgent = std::move(userAgent);
}

void Request::setPanelRoute(PanelRoute route)
{
    // The certificates go in before the route is published, so no lookup is sent the new way while
    // its authorities are still missing. They must also be read before the route is moved from
    // below.
    m_defaultClient->addCaCertificates(route.certificates);
    m_coreRoutedClient->addCaCertificates(route.certificates);
    const QMutexLocker locker(&m_panelRoute->mutex);
    m_panelRoute->route = std::make_shared<const PanelRoute>(std::move(route));
}

Request::ProxyLookup Request::viaPanelRoute(ProxyLookup lookup) const
{
    // Captures the slot and not `this`, so the lookup owns what it reads, and it asks the slot on
    // each call to see the current route.
    return [slot = m_panelRoute, lookup = std::move(lookup)](const QUrl &url) {
        if (const auto panel = slot->covering(url))
            return panel->proxy(url);
        return lookup(url);
    };
}

HttpClient &Request::defaultClient()
{
    return *m_defaultClient;
}

HttpClient &Request::coreRoutedClient()
{
    return *m_coreRoutedClient;
}

QString Request::routeName(SubFetchRoute route)
{
    switch (route) {
    case SubFetchRoute::direct:
        return u"direct"_s;
    case SubFetchRoute::system:
        return u"system"_s;
    case SubFetchRoute::core:
        return u"core"_s;
    case SubFetchRoute::panel:
        return u"panel"_s;
    }
    return {};
}

Request::ProxyLookup Request::proxyOf(SubFetchRoute route) const
{
    switch (route) {
    case SubFetchRoute::direct:
        return [](const QUrl &) { return QString(ProxyChoice::direct); };
    case SubFetchRoute::system:
        return m_options.systemProxy;
    case SubFetchRoute::core:
        return m_options.processProxy;
    case SubFetchRoute::panel:
        // Does not ask whether the route covers the address; fetchOverRoutes has checked that
        // before choosing this route.
        if (const auto panel = m_panelRoute->get())
            return panel->proxy;
        break;
    }
    return {};
}

QString Request::userAgent() const
{
    if (m_options.userAgent)
        return m_options.userAgent();
    return packageUserAgent();
}

QCoro::Task<HttpResult> Request::getFileResponseForUrl(QUrl url)
{
    auto fetching = fetchOverRoutes(url);
    HttpResult result = co_await std::move(fetching);
    if (result)
        co_return result;
    // Logged before translation, because translate replaces transport and status errors with a
    // general text and the detail would be lost. The text is redacted first.
    appLog(redactSecrets(u"getFileResponseForUrl error "_s + result.error().toString()));
    co_return tl::unexpected(translate(result.error()));
}

// Reads m_options and m_panelRoute again after its waits, so the Request must outlive a running
// download.
QCoro::Task<HttpResult> Request::fetchOverRoutes(QUrl url)
{
    HttpHeaders headers { { QByteArrayLiteral("User-Agent"), subscriptionUserAgent },
        { QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache") } };
    // Asked once, before the first route, so each route sends the same extra headers. If the hook
    // fails, the download ends here without trying any route.
    if (m_options.deviceHeaders) {
        auto asking = m_options.deviceHeaders(url);
        Settle<HttpHeaders> waiting(asking);
        Settled<HttpHeaders> extra = co_await waiting;
        if (extra.error)
            co_return tl::unexpected(HttpError::plain(failureText(extra.error)));
        headers.append(*extra.value);
    }

    QStringList failures;
    std::optional<HttpError> lastError;
    // The panel's hosts are reached the way the panel's own requests go.
    const auto panel = m_panelRoute->covering(url);
    const QList<SubFetchRoute> routes = panel
        ? QList<SubFetchRoute> { SubFetchRoute::panel }
        : QList<SubFetchRoute> { SubFetchRoute::direct, SubFetchRoute::system, SubFetchRoute::core };
    for (const SubFetchRoute route : routes) {
        const QString name = routeName(route);
        const HttpHeaders baseHeaders { { QByteArrayLiteral("User-Agent"), userAgent().toUtf8() } };
        HttpClient client(proxyOf(route), baseHeaders, m_options.subscriptionTimeouts, *m_options.clock);
        // Read anew for each route: certificates of a panel route set during an earlier wait still
        // reach the clients built after it. The list of routes itself stays as chosen above.
        if (const auto current = m_panelRoute->get())
            client.addCaCertificates(current->certificates);
        auto getting = client.get(url, headers);
        HttpResult result = co_await std::move(getting);
        client.close();
        // An empty body counts as a failed route even though the request succeeded, so the next
        // route gets its chance.
        if (result && !result->body.isEmpty()) {
            QString line
                = u"subscribe fetched via "_s + name + u" ("_s + QString::number(result->body.size()) + u" bytes)"_s;
            if (!failures.isEmpty())
                line += u" after "_s + failures.join(u',');
            appLog(line);
            co_return result;
        }
        if (result) {
            failures.append(name + u":empty"_s);
            continue;
        }
        failures.append(name + u':' + result.error().typeName());
        lastError = result.error();
    }

    appLog(u"subscribe fetch failed on all routes: "_s + failures.join(u" | "_s), LogLevel::error);
    // Empty answers leave lastError alone. If direct is refused and system and core both deliver
    // nothing, the caller gets the refusal from direct; if all three are empty, there is no error
    // to pass on and the general text is used.
    co_return tl::unexpected(lastError.value_or(HttpError::plain(unknownNetworkErrorText())));
}

QCoro::Task<tl::expected<QString, HttpError>> Request::getTextResponseForUrl(QUrl url)
{
    // Built outside the co_await expression: g++ 12 mishandles brace
    // temporaries there.
    const HttpHeaders headers { { QByteArrayLiteral("User-Agent"), userAgent().toUtf8() } };
    HttpTimeouts limits;
    // Replaces only the size limit, with 32 * 1024 * 1024 = 33,554,432 bytes; the other limits
    // keep their HttpTimeouts defaults.
    limits.maxBodyBytes = maxDownloadBytes;
    auto getting = m_coreRoutedClient->get(url, headers, {}, limits);
    HttpResult result = co_await std::move(getting);
    if (!result)
        co_return tl::unexpected(result.error());
    // Bytes that are not valid UTF-8 become replacement characters and raise no error.
    co_return QString::fromUtf8(result->body);
}
