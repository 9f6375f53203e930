#pragma once

#include "network/HttpError.h"

#include <QUrl>

#include <functional>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

/// Where the redirects of one request may lead. Never from https to http.
struct HttpRedirectRule
{
    /// Only to the origin of the request (scheme, host and port): a request
    /// that carries a credential or a body never takes it to another host.
    bool sameOriginOnly = false;
    /// Only redirects that repeat the method and the body (307 and 308):
    /// a 301, 302 or 303 would turn the request into a GET.
    bool keepMethod = false;

    bool operator==(const HttpRedirectRule &) const = default;
};

/// Whether both addresses have the same scheme, host and port (default ports
/// filled in).
[[nodiscard]] bool isSameOrigin(const QUrl &a, const QUrl &b);

/// "scheme://host:port" of an address: what a message may name of it.
[[nodiscard]] QString originText(const QUrl &url);

/// Why a redirect answered with `status` from `from` (of a request sent to
/// `origin`) to `target` may not be followed under `rule`; nothing when it
/// may. The error has kind Status and the redirect's status.
[[nodiscard]] std::optional<HttpError> refusedRedirect(
    const QUrl &origin, const QUrl &from, const QUrl &target, int status, HttpRedirectRule rule);

/// Makes `request` leave each redirect to guardRedirects.
void askBeforeRedirects(QNetworkRequest &request);

/// Follows the redirects of `reply` (made from a request prepared with
/// askBeforeRedirects for `origin`) that `rule` allows; for any other,
/// `refuse` gets the reason and must end the reply.
void guardRedirects(
    QNetworkReply *reply, const QUrl &origin, HttpRedirectRule rule, std::function<void(HttpError)> refuse);
