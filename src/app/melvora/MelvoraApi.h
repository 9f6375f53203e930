#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <tl/expected.hpp>

#include "melvora/MelvoraAccountModels.h"
#include "melvora/MelvoraShopModels.h"
#include "melvora/MelvoraSupportModels.h"
#include "network/HttpClient.h"
#include "network/HttpError.h"
#include "network/HttpResponse.h"
#include "json/Json.h"

class AppLocalizations;
class Clock;
class CommonPrint;
class MelvoraDeviceHeader;
class MelvoraPanelHosts;

/// Sends one HTTP exchange for the panel client.
class IMelvoraTransport
{
public:
    virtual ~IMelvoraTransport() = default;
    /// Every status the server answers is a response; errors are transport
    /// failures, time-outs and cancellation.
    [[nodiscard]] virtual QCoro::Task<HttpResult> send(
        QByteArray method, QUrl url, HttpHeaders headers, QByteArray body)
        = 0;
    /// A GET of subscription bytes, which may be larger and slower than the
    /// panel's JSON answers.
    [[nodiscard]] virtual QCoro::Task<HttpResult> download(QUrl url, HttpHeaders headers)
    {
        return send("GET", std::move(url), std::move(headers), {});
    }
};

/// The limits of the panel client's exchanges, per kind.
struct MelvoraTransportLimits
{
    /// The panel's JSON answers.
    HttpTimeouts panel;
    /// Subscription bytes from the panel hosts.
    HttpTimeouts download;
};

/// The transport over the app's HTTP client, with the panel's time limits.
class MelvoraHttpTransport final : public IMelvoraTransport
{
public:
    /// Connect within 8 s and each piece of an answer within 20 s; a JSON
    /// answer whole within a minute and at most 4 MiB, subscription bytes
    /// within five minutes and at most 32 MiB. No send limit. Every exchange
    /// follows redirects only within its origin.
    static constexpr MelvoraTransportLimits defaultLimits {
        { std::chrono::seconds(8), std::chrono::seconds(20), std::chrono::seconds(60), 4 * 1024 * 1024 },
        { std::chrono::seconds(8), std::chrono::seconds(20), std::chrono::minutes(5), 32 * 1024 * 1024 },
    };

    explicit MelvoraHttpTransport(HttpClient &client, MelvoraTransportLimits limits = defaultLimits);
    [[nodiscard]] QCoro::Task<HttpResult> send(
        QByteArray method, QUrl url, HttpHeaders headers, QByteArray body) override;
    [[nodiscard]] QCoro::Task<HttpResult> download(QUrl url, HttpHeaders headers) override;

    void setLimitsForTest(MelvoraTransportLimits limits) { m_limits = limits; }

private:
    QCoro::Task<HttpResult> exchange(
        QByteArray method, QUrl url, HttpHeaders headers, QByteArray body, HttpTimeouts limits);

    HttpClient &m_client;
    MelvoraTransportLimits m_limits;
};

/// A panel answer below 500: the status and the body, decoded when the
/// server labels it JSON (a text otherwise, null when empty).
struct MelvoraPanelResponse
{
    int status = 0;
    Json body;

    /// The body when it is an object, else null.
    [[nodiscard]] const Json *bodyMap() const;
    /// "data" of the body; null when absent.
    [[nodiscard]] const Json *data() const;
    /// "message" of the body written as text; nothing when absent or null.
    [[nodiscard]] std::optional<QString> message() const;
};

/// A failed panel request. `error.kind` Message marks a failure that did not
/// come from the HTTP client; a failure of kind Status carries the answer.
struct MelvoraFailure
{
    HttpError error;
    std::optional<MelvoraPanelResponse> response;

    [[nodiscard]] bool isClientFailure() const { return error.kind != HttpErrorKind::Message; }
    [[nodiscard]] QString text() const { return error.message; }
};

template <typename T> using MelvoraExpected = tl::expected<T, MelvoraFailure>;

/// One panel request, sent to base + "/api/v1" + path on each base in turn.
struct MelvoraPanelRequest
{
    QString path; ///< starts with "/", may carry an encoded query
    QByteArray method = "GET";
    std::optional<QString> token; ///< sent as the "Authorization" header as it is
    std::optional<Json> body; ///< sent as JSON
    bool idempotent = true;
    bool retryOn401 = false;

    /// A GET, idempotent.
    [[nodiscard]] static MelvoraPanelRequest read(
        QString path, std::optional<QString> token = std::nullopt, bool retryOn401 = false)
    {
        return { std::move(path), "GET", std::move(token), std::nullopt, true, retryOn401 };
    }
    /// A POST, not idempotent.
    [[nodiscard]] static MelvoraPanelRequest write(
        QString path, std::optional<QString> token, std::optional<Json> body = std::nullopt)
    {
        return { std::move(path), "POST", std::move(token), std::move(body), false, false };
    }
};

/// A success flag and a ready-to-show text.
struct MelvoraActionResult
{
    bool ok = false;
    QString message;

    bool operator==(const MelvoraActionResult &) const = default;
};

/// The account read: status, subscription URL and user.
struct MelvoraSubscribeBundle
{
    int status = 0;
    std::optional<QString> subscribeUrl;
    std::optional<MelvoraUser> user;
};

/// Subscription bytes and the URL they came from (on the panel host that
/// answered, without the cache buster).
struct MelvoraSubscriptionDownload
{
    QByteArray bytes;
    QString url;
};

/// An order placed (its trade number) or refused (a text to show).
struct MelvoraOrderCreation
{
    std::optional<QString> error;
    std::optional<QString> tradeNo;

    bool operator==(const MelvoraOrderCreation &) const = default;
};

/// A support report's outcome; `maybeSent` when no answer came although the
/// report may have arrived.
struct MelvoraFeedbackResult
{
    bool ok = false;
    QString message;
    bool maybeSent = false;

    bool operator==(const MelvoraFeedbackResult &) const = default;
};

/// Told (next attempt, attempts in all) before a support report is retried.
using MelvoraRetryCallback = std::function<void(int attempt, int attempts)>;

/// Receives one line per panel host a subscription download tried.
using MelvoraFetchRecorder = std::function<void(const QString &host, bool ok, const QString &detail)>;

/// The panel's REST client. Operations report failures in their results;
/// only getSubscribeBundle and getSubscribeUrl pass them to the caller.
class MelvoraApi final
{
public:
    MelvoraApi(IMelvoraTransport &transport, MelvoraPanelHosts &hosts, MelvoraDeviceHeader &deviceHeader,
        CommonPrint &log, Clock &clock, MelvoraFetchRecorder recordFetch = {});
    MelvoraApi(const MelvoraApi &) = delete;
    MelvoraApi &operator=(const MelvoraApi &) = delete;

    /// Walks the panel bases until one answers; see the comments in the source.
    [[nodiscard]] QCoro::Task<MelvoraExpected<MelvoraPanelResponse>> tryHosts(MelvoraPanelRequest request);

    /// The short localized reason for a failure; also logs it, redacted.
    [[nodiscard]] QString netErrorReason(const HttpError &error) const;

    // Sign-in, account and subscription.
    [[nodiscard]] QCoro::Task<MelvoraAuthResult> login(QString email, QString password);
    [[nodiscard]] QCoro::Task<MelvoraAuthResult> registerAccount(
        QString email, QString password, QString inviteCode, QString emailCode, std::optional<QString> captchaToken);
    [[nodiscard]] QCoro::Task<MelvoraAuthResult> exchangeWebLoginCode(QString code);
    [[nodiscard]] QCoro::Task<bool> sendEmailVerify(QString email, std::optional<QString> captchaToken);
    [[nodiscard]] QCoro::Task<MelvoraClientConfig> getClientConfig();
    [[nodiscard]] QCoro::Task<MelvoraExpected<MelvoraSubscribeBundle>> getSubscribeBundle(QString token);
    [[nodiscard]] QCoro::Task<MelvoraExpected<std::optional<QString>>> getSubscribeUrl(QString token);
    /// Nothing when every panel host failed; an error only for a URL that
    /// does not parse.
    [[nodiscard]] QCoro::Task<tl::expected<std::optional<MelvoraSubscriptionDownload>, QString>> fetchSubscribeBytes(
        QString subscribeUrl);
    [[nodiscard]] QCoro::Task<MelvoraActionResult> changePassword(
        QString token, QString oldPassword, QString newPassword);
    [[nodiscard]] QCoro::Task<MelvoraActionResult> resetSecurity(QString token);
    [[nodiscard]] QCoro::Task<std::optional<MelvoraTrialStatus>> getTrialStatus(QString token);
    [[nodiscard]] QCoro::Task<MelvoraActionResult> applyTrial(QString token);

    // Shop, billing, invitations and support. Reads answer empty on failure.
    [[nodiscard]] QCoro::Task<QList<MelvoraPlan>> fetchPlans(QString token);
    [[nodiscard]] QCoro::Task<std::optional<qint64>> fetchBalanceCents(QString token);
    [[nodiscard]] QCoro::Task<QList<MelvoraPayMethod>> fetchPaymentMethods(QString token);
    [[nodiscard]] QCoro::Task<std::optional<qint64>> checkOrder(QString token, QString tradeNo);
    [[nodiscard]] QCoro::Task<std::optional<MelvoraOrder>> fetchOrderDetail(QString token, QString tradeNo);
    [[nodiscard]] QCoro::Task<QList<MelvoraOrder>> fetchOrders(QString token);
    [[nodiscard]] QCoro::Task<std::optional<MelvoraInviteData>> fetchInviteData(QString token);
    [[nodiscard]] QCoro::Task<std::optional<qint64>> fetchCommissionBalanceCents(QString token);
    [[nodiscard]] QCoro::Task<std::optional<MelvoraCommConfig>> fetchCommConfig(QString token);
    [[nodiscard]] QCoro::Task<QList<MelvoraNotice>> fetchNotices(QString token);
    [[nodiscard]] QCoro::Task<QList<MelvoraTrafficLog>> fetchTrafficLog(QString token);
    [[nodiscard]] QCoro::Task<QList<MelvoraTicket>> fetchTickets(QString token);
    [[nodiscard]] QCoro::Task<std::optional<MelvoraTicket>> fetchTicketDetail(QString token, qint64 ticketId);

    [[nodiscard]] QCoro::Task<MelvoraOrderCreation> createOrder(
        QString token, qint64 planId, QString periodKey, bool confirmReplace = false);
    [[nodiscard]] QCoro::Task<MelvoraCheckoutResult> checkout(QString token, QString tradeNo, qint64 methodId);
    [[nodiscard]] QCoro::Task<bool> cancelOrder(QString token, QString tradeNo);
    [[nodiscard]] QCoro::Task<bool> generateInviteCode(QString token);
    [[nodiscard]] QCoro::Task<MelvoraActionResult> withdraw(QString token, QString account, QString method);
    [[nodiscard]] QCoro::Task<MelvoraActionResult> transferCommission(QString token, qint64 amountCents);
    [[nodiscard]] QCoro::Task<MelvoraActionResult> replyTicket(QString token, qint64 ticketId, QString text);
    [[nodiscard]] QCoro::Task<bool> closeTicket(QString token, qint64 ticketId);
    /// Up to 3 attempts; never again after an answer that did not come in time.
    [[nodiscard]] QCoro::Task<MelvoraFeedbackResult> submitFeedback(
        QString token, QString message, MelvoraRetryCallback onRetry, QString subject);

private:
    QCoro::Task<MelvoraExpected<MelvoraPanelResponse>> signedRead(QString path, QString token);
    /// Reads `path` and decodes its data object; nothing when the read failed
    /// or the data is not an object.
    template <typename T>
    QCoro::Task<std::optional<T>> readObject(
        QString path, QString token, std::function<std::optional<T>(const Json &)> decode);
    /// Reads `path`: the objects of its data list as records; none on failure.
    template <typename T> QCoro::Task<QList<T>> readRecords(QString path, QString token);
    QCoro::Task<MelvoraAuthResult> postAuth(
        QString path, QString email, QString password, QString fallback, Json extra, bool idempotent);
    QString networkErrorText(const HttpError &error) const;
    /// Posts an account action whose reply data is exactly true on success.
    QCoro::Task<MelvoraActionResult> postConfirmedAction(QString path, QString token, Json body,
        QString (AppLocalizations::*succeeded)() const, QString (AppLocalizations::*failed)() const);

    IMelvoraTransport &m_transport;
    MelvoraPanelHosts &m_hosts;
    MelvoraDeviceHeader &m_deviceHeader;
    CommonPrint &m_log;
    Clock &m_clock;
    MelvoraFetchRecorder m_recordFetch;
    /// Expires with the client: a request that ends after it stops there.
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
};
