#include "network/HttpClient.h"

#include "network/HttpRedirects.h"
#include "network/ProxyChoice.h"
#include "network/TorvaneHttpOverrides.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{
    // Why the client itself aborted a reply; QNetworkReply only says "cancelled".
    struct AbortReason
    {
        std::optional<HttpError> error;
    };

    // What stops one reply early: the connect limit, which runs until the
    // reply first shows progress; the receive limit, which each sign of
    // progress starts again; an optional total limit; and the cancel token.
    // A limit of zero is none.
    class ReplyWatch
    {
    public:
        ReplyWatch(Clock &clock, QNetworkReply *reply, const HttpTimeouts &limits, const CancelToken &cancel,
            std::function<void(HttpError)> abortWith)
            : m_clock(clock)
            , m_reply(reply)
            , m_receive(limits.receive)
            , m_abortWith(std::move(abortWith))
        {
            if (limits.connect.count() > 0) {
                m_connectTimer = m_clock.singleShot(limits.connect, [abort = m_abortWith, limit = limits.connect] {
                    abort({ HttpErrorKind::ConnectTimeout, 0, u"connect timeout after %1 ms"_s.arg(limit.count()) });
                });
            }
            m_cancelConnection = cancel.onCancel(reply, [abort = m_abortWith] {
                abort({ HttpErrorKind::Cancelled, 0, u"cancelled"_s });
            });
        }

        /// Also stops the reply when it has not finished within `total`.
        void limitTotal(std::chrono::milliseconds total)
        {
            if (total.count() <= 0)
                return;
            m_totalTimer = m_clock.singleShot(total, [this, total] {
                const HttpErrorKind kind = m_progressed ? HttpErrorKind::ReceiveTimeout : HttpErrorKind::ConnectTimeout;
                m_abortWith({ kind, 0, u"no complete answer within %1 ms"_s.arg(total.count()) });
            });
        }

        void progressed()
        {
            m_progressed = true;
            m_connectTimer.reset();
            if (m_receive.count() > 0) {
                m_receiveTimer = m_clock.singleShot(m_receive, [abort = m_abortWith, limit = m_receive] {
                    abort({ HttpErrorKind::ReceiveTimeout, 0, u"receive timeout after %1 ms"_s.arg(limit.count()) });
                });
            }
        }

        /// Cuts the reply's slots and the timers: they point into the
        /// coroutine's frame, which ends after this.
        void stop()
        {
            QObject::disconnect(m_cancelConnection);
            m_reply->disconnect();
            m_connectTimer.reset();
            m_receiveTimer.reset();
            m_totalTimer.reset();
        }

    private:
        Clock &m_clock;
        QNetworkReply *m_reply;
        std::chrono::milliseconds m_receive;
        std::function<void(HttpError)> m_abortWith;
        QMetaObject::Connection m_cancelConnection;
        std::unique_ptr<ClockTimer> m_connectTimer;
        std::unique_ptr<ClockTimer> m_receiveTimer;
        std::unique_ptr<ClockTimer> m_totalTimer;
        bool m_progressed = false;
    };

    HttpError tooLarge(qint64 maxBodyBytes)
    {
        return { HttpErrorKind::TooLarge, 0, u"answer larger than %1 bytes"_s.arg(maxBodyBytes) };
    }

    int replyStatusCode(QNetworkReply *reply)
    {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        return status.isValid() ? status.toInt() : 0;
    }

    HttpResponse replyResponse(QNetworkReply *reply)
    {
        HttpResponse response;
        response.url = reply->url();
        response.statusCode = replyStatusCode(reply);
        response.headers = reply->rawHeaderPairs();
        response.body = reply->readAll();
        return response;
    }

    bool isCredentialHeader(const QByteArray &name)
    {
        return name.compare("authorization", Qt::CaseInsensitive) == 0
            || name.compare("proxy-authorization", Qt::CaseInsensitive) == 0
            || name.compare("cookie", Qt::CaseInsensitive) == 0;
    }

    // A credential or a body belongs to the host it was meant for: its
    // redirects stay there.
    HttpRedirectRule redirectRuleOf(const QNetworkRequest &request, const QByteArray &body, const HttpTimeouts &limits)
    {
        const QList<QByteArray> names = request.rawHeaderList();
        const bool credential = !request.url().userInfo().isEmpty()
            || std::any_of(
                names.cbegin(), names.cend(), [](const QByteArray &name) { return isCredentialHeader(name); });
        return { limits.sameOriginRedirects || credential || !body.isEmpty(), false };
    }

    // The server answered with a status, and the only error Qt reports is the
    // one that status implies (not a transfer that broke off afterwards).
    bool isStatusAnswer(QNetworkReply *reply)
    {
        if (replyStatusCode(reply) == 0)
            return false;
        const QNetworkReply::NetworkError error = reply->error();
        // Qt files a 400 under the protocol errors.
        return error == QNetworkReply::NoError || error == QNetworkReply::ProtocolInvalidOperationError
            || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
            || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
    }
}

namespace
{
    /// Waits for the reply to finish and stops its watch.
    QCoro::Task<> finishReply(QNetworkReply *reply, ReplyWatch &watch)
    {
        if (!reply->isFinished())
            co_await reply;
        watch.stop();
    }

    /// Lets the reply go and resumes from the event loop: we may be inside
    /// the reply's own finished signal, and the caller may destroy the
    /// client (and the reply) next.
    QCoro::Task<> releaseReply(QNetworkReply *reply)
    {
        reply->deleteLater();
        auto sleepForTask = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await std::move(sleepForTask);
    }
}

HttpClient::HttpClient(FindProxy findProxy, HttpHeaders baseHeaders, HttpTimeouts timeouts, Clock &clock)
    : m_manager(std::make_unique<QNetworkAccessManager>())
    , m_baseHeaders(std::move(baseHeaders))
    , m_timeouts(timeouts)
    , m_clock(&clock)
{
    // An own factory even for the process rule: the application-wide path
    // sends every loopback name direct, the rule only 127.0.0.1.
    if (!findProxy)
        findProxy = &TorvaneHttpOverrides::findProxy;
    m_manager->setProxyFactory(new ProxyChoiceFactory(std::move(findProxy)));
}

HttpClient::~HttpClient()
{
    // Running requests end here; their exchanges see the client gone and stop.
    m_lifetime.end();
    const auto replies = m_manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    for (QNetworkReply *reply : replies) {
        if (!reply->isFinished())
            reply->abort();
    }
}

QNetworkAccessManager *HttpClient::manager() const
{
    return m_manager.get();
}

void HttpClient::close()
{
    m_manager->clearConnectionCache();
}

std::optional<HttpError> HttpClient::errorOf(QNetworkReply *reply)
{
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (status != 0 && !isHttpSuccess(status)) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return HttpError { HttpErrorKind::Status, status, u"status %1 %2"_s.arg(status).arg(reason).trimmed() };
    }
    if (reply->error() != QNetworkReply::NoError)
        return HttpError { httpErrorKindOf(reply->error()), 0, reply->errorString() };
    if (status == 0 && reply->url().scheme().startsWith("http"_L1))
        return HttpError { HttpErrorKind::Transport, 0, u"no status"_s };
    return std::nullopt;
}

QCoro::Task<HttpResult> HttpClient::get(
    QUrl url, HttpHeaders headers, CancelToken cancel, std::optional<HttpTimeouts> timeouts)
{
    return exchange("GET", std::move(url), std::move(headers), {}, std::move(cancel), timeouts, false);
}

QCoro::Task<HttpResult> HttpClient::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
    CancelToken cancel, std::optional<HttpTimeouts> timeouts)
{
    return exchange(
        std::move(method), std::move(url), std::move(headers), std::move(body), std::move(cancel), timeouts, true);
}

void HttpClient::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCaCertificates.append(certificates);
}

QNetworkRequest HttpClient::makeRequest(const QUrl &url, const HttpHeaders &headers) const
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : std::as_const(m_baseHeaders))
        request.setRawHeader(name, value);
    for (const auto &[name, value] : std::as_const(headers))
        request.setRawHeader(name, value);
    if (!m_extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    askBeforeRedirects(request);
    return request;
}

QCoro::Task<HttpResult> HttpClient::stream(QUrl url, HttpHeaders headers, HttpStreamHandlers handlers,
    CancelToken cancel, std::optional<HttpTimeouts> timeouts)
{
    if (cancel.isCancelled())
        co_return tl::unexpected(HttpError { HttpErrorKind::Cancelled, 0, u"cancelled"_s });

    QNetworkRequest request = makeRequest(url, headers);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const HttpTimeouts limits = timeouts.value_or(m_timeouts);
    QNetworkReply *reply = m_manager->get(request);
    // The body is handed over as it comes; nothing piles up in the reply.
    reply->setReadBufferSize(256 * 1024);

    auto reason = std::make_shared<AbortReason>();
    auto abortWith = [reply, reason](HttpError error) {
        if (reason->error || reply->isFinished())
            return;
        reason->error = error;
        QMetaObject::invokeMethod(
            reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    };
    ReplyWatch watch(*m_clock, reply, limits, cancel, abortWith);
    guardRedirects(reply, url, redirectRuleOf(request, {}, limits), abortWith);
    auto receiving = [&watch] { watch.progressed(); };
    bool headSeen = false;
    auto takeHead = [reply, &headSeen, &handlers, abortWith] {
        const int status = replyStatusCode(reply);
        // A redirect's own head is not the answer.
        if (headSeen || status == 0 || (status >= 300 && status < 400 && status != 304))
            return;
        headSeen = true;
        HttpResponse head;
        head.url = reply->url();
        head.statusCode = status;
        head.headers = reply->rawHeaderPairs();
        if (handlers.head) {
            if (auto refused = handlers.head(head))
                abortWith(*refused);
        }
    };
    auto takeBody = [reply, reason, &handlers, takeHead, abortWith] {
        takeHead();
        while (!reason->error && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(256 * 1024);
            if (piece.isEmpty())
                break;
            if (handlers.body) {
                if (auto refused = handlers.body(piece))
                    abortWith(*refused);
            }
        }
    };
    QObject::connect(reply, &QNetworkReply::encrypted, reply, receiving);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, receiving);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, takeHead);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, receiving);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, takeBody);

    // An exchange whose client went stops at these waits: what awaits it was
    // owned alongside the client and is gone as well.
    auto finishing = m_lifetime.guard(finishReply(reply, watch));
    co_await std::move(finishing);
    // Bytes that arrived before a transfer broke off are still good.
    if (!reason->error)
        takeBody();
    HttpResult result;
    if (reason->error)
        result = tl::unexpected(*reason->error);
    else if (reply->error() != QNetworkReply::NoError && !isStatusAnswer(reply))
        result = tl::unexpected(HttpError { httpErrorKindOf(reply->error()), 0, reply->errorString() });
    else if (replyStatusCode(reply) == 0)
        result = tl::unexpected(HttpError { HttpErrorKind::Transport, 0, u"no status"_s });
    else {
        HttpResponse head;
        head.url = reply->url();
        head.statusCode = replyStatusCode(reply);
        head.headers = reply->rawHeaderPairs();
        result = head;
    }
    auto releasing = m_lifetime.guard(releaseReply(reply));
    co_await std::move(releasing);
    co_return result;
}

QCoro::Task<HttpResult> HttpClient::exchange(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body,
    CancelToken cancel, std::optional<HttpTimeouts> timeouts, bool anyStatus)
{
    if (cancel.isCancelled())
        co_return tl::unexpected(HttpError { HttpErrorKind::Cancelled, 0, u"cancelled"_s });

    QNetworkRequest request = makeRequest(url, headers);
    // send() speaks HTTP/1.1 only, so the time limits see each exchange.
    if (anyStatus)
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    const HttpTimeouts limits = timeouts.value_or(m_timeouts);

    QNetworkReply *reply = method == "GET" && body.isEmpty() ? m_manager->get(request)
                                                             : m_manager->sendCustomRequest(request, method, body);
    auto reason = std::make_shared<AbortReason>();
    // Queued, so that a timer callback or cancel() has returned before the
    // reply finishes and this coroutine resumes and drops its timers.
    auto abortWith = [reply, reason](HttpError error) {
        QMetaObject::invokeMethod(
            reply,
            [reply, reason, error] {
                if (reason->error || reply->isFinished())
                    return;
                reason->error = error;
                reply->abort();
            },
            Qt::QueuedConnection);
    };

    ReplyWatch watch(*m_clock, reply, limits, cancel, abortWith);
    watch.limitTotal(limits.total);
    guardRedirects(reply, url, redirectRuleOf(request, body, limits), abortWith);
    auto receiving = [&watch] { watch.progressed(); };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, receiving);
    // Over TLS Qt 6.4 does not report requestSent: the connection stands once
    // the handshake is done.
    QObject::connect(reply, &QNetworkReply::encrypted, reply, receiving);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, receiving);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, receiving);
    if (limits.maxBodyBytes > 0) {
        // The announced length, the bytes on the wire and the decoded bytes
        // buffered so far: a flood is cut off after at most one more piece.
        auto checkSize = [reply, abortWith, cap = limits.maxBodyBytes] {
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            if ((announced.isValid() && announced.toLongLong() > cap) || reply->bytesAvailable() > cap)
                abortWith(tooLarge(cap));
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, checkSize);
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
            [checkSize, abortWith, cap = limits.maxBodyBytes](qint64 received, qint64) {
                if (received > cap)
                    abortWith(tooLarge(cap));
                else
                    checkSize();
            });
    }

    // An exchange whose client went stops at these waits: what awaits it was
    // owned alongside the client and is gone as well.
    auto finishing = m_lifetime.guard(finishReply(reply, watch));
    co_await std::move(finishing);
    // The last piece may have finished the reply before a queued abort ran.
    if (!reason->error && limits.maxBodyBytes > 0 && reply->bytesAvailable() > limits.maxBodyBytes)
        reason->error = tooLarge(limits.maxBodyBytes);
    HttpResult result;
    if (reason->error)
        result = tl::unexpected(*reason->error);
    else if (anyStatus && isStatusAnswer(reply))
        result = replyResponse(reply);
    else if (auto error = errorOf(reply))
        result = tl::unexpected(*error);
    else
        result = replyResponse(reply);
    auto releasing = m_lifetime.guard(releaseReply(reply));
    co_await std::move(releasing);
    co_return result;
}