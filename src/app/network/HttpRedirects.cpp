/*
 * Decides for each redirect whether a request may follow it. askBeforeRedirects makes Qt hold the
 * redirects of a request, and guardRedirects, connected to its reply, either lets each one go on
 * or hands over the error from refusedRedirect. A request needs both: a held redirect goes nowhere
 * until redirectAllowed is emitted.
 */
#include "network/HttpRedirects.h"

#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Qt::StringLiterals;

namespace
{
    int defaultPort(const QString &scheme)
    {
        if (scheme == "https"_L1)
            return 443;
        if (scheme == "http"_L1)
            return 80;
        return -1;
    }
}

bool isSameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    // An https address without a port matches the same host with port 443; http and https on one
    // host differ.
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(scheme)) == b.port(defaultPort(scheme));
}

QString originText(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + u"://"_s + url.host(QUrl::FullyEncoded) + u':' + QString::number(url.port(defaultPort(scheme)));
}

std::optional<HttpError> refusedRedirect(
    const QUrl &origin, const QUrl &from, const QUrl &target, int status, HttpRedirectRule rule)
{
    const auto refuse = [&](const QString &why) {
        return HttpError { HttpErrorKind::Status, status,
            u"status %1: redirect to %2 not followed (%3)"_s.arg(status).arg(originText(target), why) };
    };
    const QString scheme = target.scheme().toLower();
    if (!target.isValid() || (scheme != "http"_L1 && scheme != "https"_L1) || target.host().isEmpty())
        return refuse(u"not a web address"_s);
    if (from.scheme().compare("https"_L1, Qt::CaseInsensitive) == 0 && scheme != "https"_L1)
        return refuse(u"from https to http"_s);
    // The comparison is with the origin passed in, not the previous hop, so a chain cannot drift
    // away step by step. Going from http to https on the same host is refused here too.
    if (rule.sameOriginOnly && !isSameOrigin(origin, target))
        return refuse(u"another origin"_s);
    // Only 307 and 308 promise the same method again; after a 302, a POST may turn into a GET.
    if (rule.keepMethod && status != 307 && status != 308)
        return refuse(u"the method would change"_s);
    return std::nullopt;
}

void askBeforeRedirects(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

void guardRedirects(
    QNetworkReply *reply, const QUrl &origin, HttpRedirectRule rule, std::function<void(HttpError)> refuse)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply,
        [reply, origin, rule, refuse = std::move(refuse)](const QUrl &target) {
            // The reply still names the address that answered with the redirect.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // A relative target such as "/login" has no scheme or host until it is resolved, and
            // would be refused as not a web address.
            if (auto refused = refusedRedirect(origin, reply->url(), reply->url().resolved(target), status, rule))
                refuse(*refused);
            else
                Q_EMIT reply->redirectAllowed();
        });
}
