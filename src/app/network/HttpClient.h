#pragma once

#include "common/CancelToken.h"
#include "common/Clock.h"
#include "common/OwnerLifetime.h"
#include "network/HttpError.h"
#include "network/HttpResponse.h"

#include <QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

/// Limits of a request; zero means none. The connect limit runs until the
/// request has been sent, the receive limit between two pieces of the answer,
/// the total limit from the start to the end of the whole exchange (a server
/// trickling its answer resets the receive limit with every piece). An
/// answer body beyond maxBodyBytes is cut off and fails the request.
struct HttpTimeouts
{
    std::chrono::milliseconds connect { 0 };
    std::chrono::milliseconds receive { 0 };
    std::chrono::milliseconds total { 0 };
    qint64 maxBodyBytes = 0;
    /// Redirects stay at the request's origin even when it carries neither a
    /// credential nor a body; one that leaves it fails the request.
    bool sameOriginRedirects = false;

    bool operator==(const HttpTimeouts &) const = default;
};

using HttpResult = tl::expected<HttpResponse, HttpError>;

/// What a streamed GET hands its caller while the answer arrives.
struct HttpStreamHandlers
{
    /// Once, with the final answer's status and headers (after redirects);
    /// an error ends the exchange with that error.
    std::function<std::optional<HttpError>(const HttpResponse &head)> head;
    /// Each piece of the body in order; an error ends the exchange with it.
    std::function<std::optional<HttpError>(QByteArrayView piece)> body;
};

/// An HTTP client: one connection pool, base headers, time limits and the
/// proxy choice for each connection.
class HttpClient final
{
public:
    using FindProxy = std::function<QString(const QUrl &)>;

    /// findProxy gives each connection's proxy choice text; without one the
    /// client follows the installed process-wide proxy rule (direct while
    /// none is installed). Time limits run on clock.
    explicit HttpClient(FindProxy findProxy = {}, HttpHeaders baseHeaders = {}, HttpTimeouts timeouts = {},
        Clock &clock = Clock::system());
    /// Requests still running are aborted and never answer: whoever awaits
    /// one goes with the client's owner, and resuming it would run code on
    /// destroyed objects.
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    /// The limits every request gets unless it brings its own.
    [[nodiscard]] const HttpTimeouts &timeouts() const { return m_timeouts; }

    /// GETs url. Request headers take precedence over the base headers. A
    /// status outside 200 to 299 is an error of kind Status.
    ///
    /// Redirects of every request are followed, never from https to http; a
    /// request that carries a credential (Authorization, Proxy-Authorization
    /// or Cookie header, user information in the address) or a body follows
    /// them only within its origin. A redirect not followed fails the request
    /// with an error of kind Status and the redirect's status.
    [[nodiscard]] QCoro::Task<HttpResult> get(QUrl url, HttpHeaders headers = {}, CancelToken cancel = {},
        std::optional<HttpTimeouts> timeouts = std::nullopt);

    /// Sends one request of any method with `body` (none when empty). Every
    /// status the server answers is a response here: the caller applies its
    /// own status rule. Errors are transport failures, time-outs and
    /// cancellation only. Spoken in HTTP/1.1.
    [[nodiscard]] QCoro::Task<HttpResult> send(QByteArray method, QUrl url, HttpHeaders headers = {},
        QByteArray body = {}, CancelToken cancel = {}, std::optional<HttpTimeouts> timeouts = std::nullopt);

    /// GETs url and hands the answer over as it arrives instead of keeping
    /// it: the result carries the status and headers only. Any status is an
    /// answer here; the head handler applies the caller's status rule.
    /// Redirects are followed as for get().
    [[nodiscard]] QCoro::Task<HttpResult> stream(QUrl url, HttpHeaders headers, HttpStreamHandlers handlers,
        CancelToken cancel = {}, std::optional<HttpTimeouts> timeouts = std::nullopt);

    /// Trusts these certificate authorities in addition to the system's for
    /// every later request. Certificate errors are never ignored.
    void addCaCertificates(const QList<QSslCertificate> &certificates);

    /// Closes the idle connections of the pool.
    void close();

    QNetworkAccessManager *manager() const;

    /// The error a finished reply carries, or none when it succeeded.
    static std::optional<HttpError> errorOf(QNetworkReply *reply);

private:
    [[nodiscard]] QNetworkRequest makeRequest(const QUrl &url, const HttpHeaders &headers) const;
    QCoro::Task<HttpResult> exchange(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
        CancelToken cancel, std::optional<HttpTimeouts> timeouts, bool anyStatus);

    /// Ends at the start of the destructor; exchanges watch it.
    OwnerLifetime m_lifetime;
    std::unique_ptr<QNetworkAccessManager> m_manager;
    HttpHeaders m_baseHeaders;
    HttpTimeouts m_timeouts;
    Clock *m_clock;
    QList<QSslCertificate> m_extraCaCertificates;
};
