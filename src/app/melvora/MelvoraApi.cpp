/*
 * Carries out the account's exchanges with the panel: signing in and up, reading the subscription,
 * changing the password, and starting a trial. The calls describe a request for tryHosts(), which
 * goes through the known hosts in order while panelOutcome() sorts each reply into an answer or a
 * failure; the public methods then turn that into a record or a text to show.
 * fetchSubscribeBytes() runs its own loop over the hosts, as it wants raw bytes and not JSON. Both
 * loops watch m_lifetime, so they stop after a suspension once the client is gone.
 */
#include "melvora/MelvoraApi.h"

#include <QDateTime>
#include <QUrlQuery>

#include <string_view>

#include "common/Clock.h"
#include "common/CommonPrint.h"
#include "common/CoreTasks.h"
#include "common/SecretRedaction.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraDevice.h"
#include "melvora/MelvoraJson.h"
#include "melvora/MelvoraPanelHosts.h"

using namespace Qt::StringLiterals;
using namespace MelvoraJson;

namespace
{
    // Wraps a ready text as a failure with no response attached.
    MelvoraFailure otherFailure(const QString &text)
    {
        return { HttpError::plain(text), std::nullopt };
    }

    // The substring match also accepts "application/json; charset=utf-8" and
    // "application/problem+json"; an answer without the header does not count as JSON.
    bool isJsonLabelled(const HttpResponse &response)
    {
        const auto type = response.header("Content-Type");
        return type && type->contains("json"_L1, Qt::CaseInsensitive);
    }

    // Statuses from 500 (or none) fail as a bad response that still carries
    // the answer; JSON-labelled bodies are decoded.
    MelvoraExpected<MelvoraPanelResponse> panelOutcome(const HttpResult &result)
    {
        if (!result)
            return tl::unexpected(MelvoraFailure { result.error(), std::nullopt });
        MelvoraPanelResponse response;
        response.status = result->statusCode;
        // An empty body is not decoded, so a 204, or an empty answer labelled as JSON, is no parse
        // error.
        if (!result->body.isEmpty()) {
            if (isJsonLabelled(*result)) {
                // Bounded nesting: the answer is copied and compared later,
                // recursively.
                tl::expected<Json, QString> decoded = CoreTasks::decodeJsonUtf8(
                    std::string_view(result->body.constData(), static_cast<std::size_t>(result->body.size())));
                // A parse error counts as Transport even when the server answered 200. tryHosts()
                // therefore does not take it for a request that never arrived, and a write is not
                // sent again.
                if (!decoded) {
                    return tl::unexpected(MelvoraFailure { HttpError { HttpErrorKind::Transport, 0,
                                                               u"the answer is not valid JSON: "_s + decoded.error() },
                        std::nullopt });
                }
                response.body = std::move(*decoded);
            } else {
                // Kept as a JSON string, so bodyMap() is null for it and an HTML error page yields
                // no "data" or "message".
                response.body = result->body.toStdString();
            }
        }
        // A 422 leaves as an answer whose message the caller can read; a 503 becomes a failure
        // that tryHosts() may take to the next host.
        if (response.status >= 500 || response.status <= 0) {
            // Copied out first, so the error does not depend on a response that is moved away in
            // the same expression.
            const int status = response.status;
            return tl::unexpected(MelvoraFailure { HttpError::ofStatus(status), std::move(response) });
        }
        return response;
    }

    std::optional<QString> tokenOf(const Json *data)
    {
        if (!data || !data->is_object())
            return std::nullopt;
        // "auth_data" wins when an answer carries both names.
        if (auto token = optionalText(member(*data, "auth_data")))
            return token;
        return optionalText(member(*data, "token"));
    }

    AppLocalizations texts()
    {
        return AppLocalizations::current();
    }

    // The query rebuilt from the URL's own: one value per name (the last),
    // names in first-seen order, "_t" added or replaced.
    QUrlQuery cacheBustedQuery(const QUrl &url, qint64 nowMs)
    {
        // Names and values stay percent-encoded all the way, so an escaped & or = inside a value
        // is not taken for a separator in the rebuilt query.
        const QUrlQuery original(url);
        // QHash keeps no order, so the names are listed separately: "a=1&b=2&a=3" at time 5
        // becomes "a=3&b=2&_t=5".
        QStringList names;
        QHash<QString, QString> values;
        for (const auto &[name, value] : original.queryItems(QUrl::FullyEncoded)) {
            if (!values.contains(name))
                names.append(name);
            values.insert(name, value);
        }
        const QString bust = u"_t"_s;
        // A "_t" already in the URL keeps its place and only changes its value.
        if (!values.contains(bust))
            names.append(bust);
        values.insert(bust, QString::number(nowMs));
        QUrlQuery rebuilt;
        for (const QString &name : std::as_const(names))
            rebuilt.addQueryItem(name, values.value(name));
        return rebuilt;
    }
}

MelvoraHttpTransport::MelvoraHttpTransport(HttpClient &client, MelvoraTransportLimits limits)
    : m_client(client)
    , m_limits(limits)
{
}

// Panel requests and subscription downloads share exchange() and differ in their time limits; a
// download is also always a GET without a body.
QCoro::Task<HttpResult> MelvoraHttpTransport::send(QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
{
    auto sending = exchange(std::move(method), std::move(url), std::move(headers), std::move(body), m_limits.panel);
    HttpResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<HttpResult> MelvoraHttpTransport::download(QUrl url, HttpHeaders headers)
{
    auto fetching = exchange("GET", std::move(url), std::move(headers), {}, m_limits.download);
    HttpResult result = co_await std::move(fetching);
    co_return result;
}

QCoro::Task<HttpResult> MelvoraHttpTransport::exchange(
    QByteArray method, QUrl url, HttpHeaders headers, QByteArray body, HttpTimeouts limits)
{
    // A fresh connection per exchange: on a reused TLS connection the end of
    // the connect phase cannot be seen, and a slow answer to a write would
    // pass for a connection that never stood (and be sent again).
    headers.append(std::pair<QByteArray, QByteArray>("Connection", "close"));
    // The panel's answers come from the panel's hosts: a redirect elsewhere
    // would hand the token or the password to that host and take its answer.
    limits.sameOriginRedirects = true;
    // limits is this call's own copy, so the redirect rule set above does not reach m_limits.
    auto sending = m_client.send(std::move(method), std::move(url), std::move(headers), std::move(body), {}, limits);
    HttpResult result = co_await std::move(sending);
    co_return result;
}

// The pointer leads into this response, as does the one from data(): neither may be used after the
// response is moved or destroyed.
const Json *MelvoraPanelResponse::bodyMap() const
{
    return body.is_object() ? &body : nullptr;
}

// An absent "data" and one that isPresent() rejects both come back as null, so callers have a
// single test to make.
const Json *MelvoraPanelResponse::data() const
{
    const Json *value = member(bodyMap(), "data");
    return isPresent(value) ? value : nullptr;
}

std::optional<QString> MelvoraPanelResponse::message() const
{
    return optionalText(member(bodyMap(), "message"));
}

// recordFetch may be empty; fetchSubscribeBytes() tests it before each use.
MelvoraApi::MelvoraApi(IMelvoraTransport &transport, MelvoraPanelHosts &hosts, MelvoraDeviceHeader &deviceHeader,
    CommonPrint &log, Clock &clock, MelvoraFetchRecorder recordFetch)
    : m_transport(transport)
    , m_hosts(hosts)
    , m_deviceHeader(deviceHeader)
    , m_log(log)
    , m_clock(clock)
    , m_recordFetch(std::move(recordFetch))
{
}

// Returns the first acceptable answer from the hosts, in list order. With retryOn401 set, a 401 or
// 403 is put aside and the next host is asked. Take three hosts where the first times out and the
// second answers 401: a 200 from the third is returned, but if the third answers 401 too, the
// timeout of the first is what the caller gets.
QCoro::Task<MelvoraExpected<MelvoraPanelResponse>> MelvoraApi::tryHosts(MelvoraPanelRequest request)
{
    // The list is taken once: a remote update does not reroute a request under way.
    const QStringList bases = m_hosts.hosts();
    HttpHeaders headers;
    // The token goes into the header as it is, without a scheme word before it.
    if (request.token)
        headers.append(std::pair<QByteArray, QByteArray>("Authorization", request.token->toUtf8()));
    // Serialized once and sent unchanged to each host that is tried.
    QByteArray body;
    if (request.body) {
        headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        body = QByteArray::fromStdString(request.body->dump());
    }

    std::optional<MelvoraPanelResponse> setAside;
    std::optional<MelvoraFailure> lastFailure;
    // This weak copy lives in the coroutine's own frame, so it can still be tested after a
    // suspension when the client and its m_lifetime are gone.
    const std::weak_ptr<const bool> lifetime = m_lifetime;
    for (const QString &base : bases) {
        const QUrl url(base + u"/api/v1"_s + request.path, QUrl::TolerantMode);
        auto sending = m_transport.send(request.method, url, headers, body);
        const HttpResult result = co_await std::move(sending);
        // Comes before the lifetime check because it needs no member and the early return hands
        // its result back.
        MelvoraExpected<MelvoraPanelResponse> outcome = panelOutcome(result);
        // Requests still running when the client goes end as they are.
        if (lifetime.expired())
            co_return std::move(outcome);
        // Answers are moved along, never copied: a copy costs a walk of the
        // whole body.
        if (outcome) {
            if (request.retryOn401 && (outcome->status == 401 || outcome->status == 403)) {
                setAside = std::move(*outcome);
                continue;
            }
            co_return std::move(outcome);
        }
        MelvoraFailure failure = std::move(outcome.error());
        // A write moves on only when the request surely never reached a server.
        const bool neverArrived = failure.isClientFailure()
            && (failure.error.kind == HttpErrorKind::ConnectTimeout || failure.error.kind == HttpErrorKind::Connection);
        // A ConnectTimeout takes a write on to the next host; a ReceiveTimeout or a 503 ends it
        // here, as the panel may already have acted on it.
        if (!request.idempotent && !neverArrived)
            co_return tl::unexpected(std::move(failure));
        lastFailure = std::move(failure);
    }
    // A failure anywhere wins over a refusal set aside.
    if (lastFailure)
        co_return tl::unexpected(std::move(*lastFailure));
    // Reached only when no host failed. The refusal goes out as an answer, so callers must look at
    // its status.
    if (setAside)
        co_return std::move(*setAside);
    // Each pass of the loop returns or fills one of the two optionals, so this is left for an
    // empty host list.
    co_return tl::unexpected(otherFailure(texts().mvAllEndpointsUnreachable()));
}

// Besides choosing the text, each call writes a warning to the log. The detailed error goes only
// there, with secrets redacted; the returned text names just the broad cause.
QString MelvoraApi::netErrorReason(const HttpError &error) const
{
    m_log.log(u"net error: "_s + redactSecrets(error.toString()), LogLevel::warning);
    const AppLocalizations l10n = texts();
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new kind; until it is listed, it reads as unreachable.
    switch (error.kind) {
    case HttpErrorKind::ConnectTimeout:
    case HttpErrorKind::SendTimeout:
        return l10n.mvNetErrTimeout();
    case HttpErrorKind::ReceiveTimeout:
        return l10n.mvNetErrSlow();
    case HttpErrorKind::Certificate:
        return l10n.mvNetErrCert();
    case HttpErrorKind::Cancelled:
        return l10n.mvNetErrCancelled();
    case HttpErrorKind::Status:
    case HttpErrorKind::TooLarge:
        return l10n.mvNetErrServer();
    case HttpErrorKind::Connection:
    case HttpErrorKind::Transport:
    case HttpErrorKind::Message:
        break;
    }
    return l10n.mvNetErrUnreachable();
}

QString MelvoraApi::networkErrorText(const HttpError &error) const
{
    return texts().mvNetworkErrorWith(netErrorReason(error));
}

// Common path of sign-in and sign-up. fallback is the whole text when a refusal brings no message,
// and the lead-in when there is a detail to add, as in "fallback: detail".
QCoro::Task<MelvoraAuthResult> MelvoraApi::postAuth(
    QString path, QString email, QString password, QString fallback, Json extra, bool idempotent)
{
    Json body = Json::object();
    // The e-mail is trimmed but the password is sent as typed, since spaces may belong to it.
    body["email"] = email.trimmed().toStdString();
    body["password"] = password.toStdString();
    // Merged last, so a key in extra named "email" or "password" would replace the value set
    // above.
    for (const auto &[key, value] : extra.items())
        body[key] = value;
    auto sending = tryHosts({ path, "POST", std::nullopt, body, idempotent, false });
    const MelvoraExpected<MelvoraPanelResponse> result = co_await std::move(sending);
    if (!result) {
        const MelvoraFailure &failure = result.error();
        if (!failure.isClientFailure())
            co_return MelvoraAuthResult::failure(fallback + u": "_s + failure.text());
        // A status from 500 is a failure that still holds the panel's answer; its message, unless
        // blank, says more than the general network text.
        if (failure.response) {
            const std::optional<QString> message = failure.response->message();
            if (message && !message->trimmed().isEmpty())
                co_return MelvoraAuthResult::failure(message->trimmed());
        }
        co_return MelvoraAuthResult::failure(networkErrorText(failure.error));
    }
    // A token is looked for only in a 200 with "data". A 4xx, or a 200 without "data", falls
    // through to the last line and shows the panel's message or the fallback.
    if (result->status == 200 && result->bodyMap() && result->data()) {
        if (!result->data()->is_object())
            co_return MelvoraAuthResult::failure(fallback + u": "_s + u"\"data\" is not an object"_s);
        const std::optional<QString> token = tokenOf(result->data());
        if (token && !token->isEmpty())
            co_return MelvoraAuthResult::success(*token);
        co_return MelvoraAuthResult::failure(texts().mvEmptyResponseRetry());
    }
    co_return MelvoraAuthResult::failure(result->message().value_or(fallback));
}

QCoro::Task<MelvoraAuthResult> MelvoraApi::login(QString email, QString password)
{
    // The final true marks the sign-in as idempotent, so tryHosts() may repeat it on the next host
    // after any failure.
    auto posting = postAuth(u"/passport/auth/login"_s, std::move(email), std::move(password),
        texts().mvWrongEmailOrPassword(), Json::object(), true);
    MelvoraAuthResult result = co_await std::move(posting);
    co_return result;
}

QCoro::Task<MelvoraAuthResult> MelvoraApi::registerAccount(
    QString email, QString password, QString inviteCode, QString emailCode, std::optional<QString> captchaToken)
{
    // Blank optional fields are left out of the body and not sent as empty texts.
    Json extra = Json::object();
    if (!inviteCode.trimmed().isEmpty())
        extra["invite_code"] = inviteCode.trimmed().toStdString();
    if (!emailCode.trimmed().isEmpty())
        extra["email_code"] = emailCode.trimmed().toStdString();
    if (captchaToken && !captchaToken->isEmpty())
        extra["turnstile_token"] = captchaToken->toStdString();
    // Not idempotent: after a lost answer the account may already exist, so the sign-up must not
    // go to a second host.
    auto posting = postAuth(u"/passport/auth/register"_s, std::move(email), std::move(password),
        texts().mvSignUpFailed(), std::move(extra), false);
    MelvoraAuthResult result = co_await std::move(posting);
    co_return result;
}

QCoro::Task<MelvoraAuthResult> MelvoraApi::exchangeWebLoginCode(QString code)
{
    // Encoding keeps a & or # in the code from ending the "verify" value early.
    const QString path = u"/passport/auth/token2Login?verify="_s + QString::fromLatin1(QUrl::toPercentEncoding(code));
    // A GET, yet passed as not idempotent: once a host may have handled the code, it is not
    // offered to another.
    auto sending = tryHosts({ path, "GET", std::nullopt, std::nullopt, false, false });
    const MelvoraExpected<MelvoraPanelResponse> result = co_await std::move(sending);
    if (!result) {
        if (result.error().isClientFailure())
            co_return MelvoraAuthResult::failure(networkErrorText(result.error().error));
        co_return MelvoraAuthResult::failure(texts().mvWebLoginExpired());
    }
    if (result->status == 200) {
        const std::optional<QString> token = tokenOf(result->data());
        if (token && !token->isEmpty())
            co_return MelvoraAuthResult::success(*token);
    }
    // Refusals and a 200 without a token read the same to the user: the link has expired.
    co_return MelvoraAuthResult::failure(texts().mvWebLoginExpired());
}

QCoro::Task<bool> MelvoraApi::sendEmailVerify(QString email, std::optional<QString> captchaToken)
{
    Json body = Json::object();
    body["email"] = email.trimmed().toStdString();
    if (captchaToken && !captchaToken->isEmpty())
        body["turnstile_token"] = captchaToken->toStdString();
    auto sending = tryHosts(MelvoraPanelRequest::write(u"/passport/comm/sendEmailVerify"_s, std::nullopt, body));
    const MelvoraExpected<MelvoraPanelResponse> result = co_await std::move(sending);
    // Success needs an answer, status 200 and "data" that is exactly true; any other ending is
    // false, and the reason is not passed on.
    co_return result && result->status == 200 && isExactlyTrue(result->data());
}

QCoro::Task<MelvoraClientConfig> MelvoraApi::getClientConfig()
{
    auto sending = tryHosts(MelvoraPanelRequest::read(u"/guest/comm/config"_s));
    const MelvoraExpected<MelvoraPanelResponse> result = co_await std::move(sending);
    // The status is not looked at: a refusal without a "data" object ends with the defaults, just
    // as a failed read does.
    if (result && result->data() && result->data()->is_object())
        co_return MelvoraClientConfig::fromJson(*result->data());
    co_return MelvoraClientConfig::defaults();
}

QCoro::Task<MelvoraExpected<MelvoraSubscribeBundle>> MelvoraApi::getSubscribeBundle(QString token)
{
    auto sending = tryHosts(MelvoraPanelRequest::read(u"/user/getSubscribe"_s, token, true));
    const MelvoraExpected<MelvoraPanelResponse> result = co_await std::move(sending);
    if (!result)
        co_return tl::unexpected(result.error());
    MelvoraSubscribeBundle bundle;
    // A refusal such as 401 also arrives here as an answer, so the status travels with the bundle
    // to let the caller tell it from a real read.
    bundle.status = result->status;
    // "data" comes in two shapes: an object gives the link and the account, a bare string gives
    // the link alone.
    if (const Json *data = result->data()) {
        if (data->is_object()) {
            bundle.subscribeUrl = optionalText(member(*data, "subscribe_url"));
            bundle.user = MelvoraUser::fromJson(*data);
        } else if (data->is_string()) {
            bundle.subscribeUrl = text(*data);
        }
    }
    co_return bundle;
}

QCoro::Task<MelvoraExpected<std::optional<QString>>> MelvoraApi::getSubscribeUrl(QString token)
{
    auto reading = getSubscribeBundle(std::move(token));
    const MelvoraExpected<MelvoraSubscribeBundle> bundle = co_await std::move(reading);
    if (!bundle)
        co_return tl::unexpected(bundle.error());
    // The status is dropped here, so a refusal without "data" looks like an account without a
    // link; callers that need the difference use getSubscribeBundle().
    co_return bundle->subscribeUrl;
}

// Asks each panel host in turn for the path of the given URL, whichever host that URL names. An
// error comes back only for an unusable URL. Nothing comes back when no host delivered or the
// client went away, and otherwise the bytes come with the address that served them.
QCoro::Task<tl::expected<std::optional<MelvoraSubscriptionDownload>, QString>> MelvoraApi::fetchSubscribeBytes(
    QString subscribeUrl)
{
    const QUrl source(subscribeUrl, QUrl::StrictMode);
    // The URL is redacted in the error text because its query can hold the subscription token.
    if (!source.isValid() || source.host().isEmpty())
        co_return tl::unexpected(u"invalid subscription URL: "_s + redactSecrets(subscribeUrl));

    const QStringList bases = m_hosts.hosts();
    QStringList trustedHosts;
    for (const QString &base : bases)
        trustedHosts.append(QUrl(base).host());
    // A download still running when the client goes ends as nothing.
    const std::weak_ptr<const bool> lifetime = m_lifetime;

    for (const QString &panelHost : std::as_const(trustedHosts)) {
        QUrl resultUrl = source;
        resultUrl.setScheme(u"https"_s);
        resultUrl.setHost(panelHost);
        // Only this copy gets the "_t" stamp, which is renewed for each host. resultUrl is what
        // the caller receives, so the returned address does not gain a stamp.
        QUrl downloadUrl = resultUrl;
        downloadUrl.setQuery(cacheBustedQuery(source, m_clock.now().toMSecsSinceEpoch()));

        HttpHeaders headers {
            { "User-Agent", "clash-verge/2.0.0 Torvane" },
            { "Cache-Control", "no-cache" },
            { "Pragma", "no-cache" },
        };
        auto deviceHeaders = m_deviceHeader.headersFor(downloadUrl.toString(QUrl::FullyEncoded), trustedHosts);
        // Fetching the header can suspend as well, so the lifetime is tested again before
        // m_transport is used.
        const HttpHeaders deviceHeader = co_await std::move(deviceHeaders);
        if (lifetime.expired())
            co_return std::nullopt;
        headers += deviceHeader;

        auto sending = m_transport.download(downloadUrl, headers);
        const HttpResult result = co_await std::move(sending);
        // Must precede the code below, which uses m_recordFetch and, through netErrorReason(), the
        // log.
        if (lifetime.expired())
            co_return std::nullopt;
        if (result && result->statusCode == 200) {
            if (!result->body.isEmpty()) {
                if (m_recordFetch)
                    m_recordFetch(panelHost, true, QString::number(result->body.size()) + u"B"_s);
                co_return MelvoraSubscriptionDownload { result->body, resultUrl.toString(QUrl::FullyEncoded) };
            }
            // A 200 without a body is recorded as a failed fetch, and the next host is tried.
            if (m_recordFetch)
                m_recordFetch(panelHost, false, u"空内容"_s);
            continue;
        }
        // A reply with another status, say 404, is made into an error here so that it shares
        // netErrorReason() with requests that got no reply.
        const HttpError error = result ? HttpError::ofStatus(result->statusCode) : result.error();
        const QString reason = netErrorReason(error);
        if (m_recordFetch)
            m_recordFetch(panelHost, false, reason);
    }
    // Also the result for an empty host list. The reason for each failed host went to the recorder
    // and is not returned.
    co_return std::nullopt;
}

QCoro::Task<MelvoraActionResult> MelvoraApi::changePassword(QString token, QString oldPassword, QString newPassword)
{
    Json body = Json::object();
    // Neither password is trimmed, in line with postAuth(), so one with a space at its end still
    // matches.
    body["old_password"] = oldPassword.toStdString();
    body["new_password"] = newPassword.toStdString();
    auto sending = tryHosts(MelvoraPanelRequest::write(u"/user/changePassword"_s, token, body));
    const MelvoraExpected<MelvoraPanelResponse> result = co_await std::move(sending);
    if (!result)
        co_return MelvoraActionResult { false, networkErrorText(result.error().error) };
    // Status 200 is not enough, as "data" must be exactly true; otherwise the panel's message is
    // shown, or a hint to check the old password.
    if (result->status == 200 && isExactlyTrue(result->data()))
        co_return MelvoraActionResult { true, texts().mvPasswordChanged() };
    co_return MelvoraActionResult { false, result->message().value_or(texts().mvChangeFailedCheckOldPassword()) };
}

QCoro::Task<MelvoraActionResult> MelvoraApi::resetSecurity(QString token)
{
    auto sending = tryHosts(MelvoraPanelRequest::read(u"/user/resetSecurity"_s, token));
    const MelvoraExpected<MelvoraPanelResponse> result = co_await std::move(sending);
    if (!result)
        co_return MelvoraActionResult { false, networkErrorText(result.error().error) };
    // Any "data" that is present counts as success here, unlike in changePassword().
    if (result->status == 200 && result->data())
        co_return MelvoraActionResult { true, texts().mvSubscriptionResetFetching() };
    co_return MelvoraActionResult { false, result->message().value_or(texts().mvResetFailed()) };
}

QCoro::Task<std::optional<MelvoraTrialStatus>> MelvoraApi::getTrialStatus(QString token)
{
    auto sending = tryHosts(MelvoraPanelRequest::read(u"/user/trial/status"_s, token));
    const MelvoraExpected<MelvoraPanelResponse> result = co_await std::move(sending);
    // Nothing is returned for an unreadable status, so the caller can tell "unknown" from "not
    // eligible", which a default record would blur.
    if (result && result->data() && result->data()->is_object())
        co_return MelvoraTrialStatus::fromJson(*result->data());
    co_return std::nullopt;
}

QCoro::Task<MelvoraActionResult> MelvoraApi::applyTrial(QString token)
{
    Json body = Json::object();
    // The panel knows this source for every client.
    body["source"] = "android_app";
    // This is a translated text, so the goal the panel receives varies with the app's language.
    body["goal"] = texts().mvOneTapTrialInApp().toStdString();
    auto sending = tryHosts(MelvoraPanelRequest::write(u"/user/trial/apply"_s, token, body));
    const MelvoraExpected<MelvoraPanelResponse> result = co_await std::move(sending);
    if (!result) {
        if (result.error().isClientFailure())
            co_return MelvoraActionResult { false, networkErrorText(result.error().error) };
        co_return MelvoraActionResult { false, texts().mvActivateFailedWith(result.error().text()) };
    }
    if (result->status == 200 && result->bodyMap() && result->data()) {
        const Json *data = result->data();
        const Json *message = member(*data, "message");
        // The trial counts as started either way; the panel's own message is merely preferred to
        // the built-in text.
        if (data->is_object() && isPresent(message))
            co_return MelvoraActionResult { true, text(*message) };
        co_return MelvoraActionResult { true, texts().mvFreeTrialActivated() };
    }
    co_return MelvoraActionResult { false, result->message().value_or(texts().mvActivateFailedRetry()) };
}
