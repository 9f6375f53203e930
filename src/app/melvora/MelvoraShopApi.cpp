// The shop, billing, invitation and support operations of MelvoraApi.
#include <QUrl>

#include "common/Clock.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraApi.h"
#include "melvora/MelvoraJson.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace MelvoraJson;

namespace
{
    // Turns a list answer into records. A failed request, missing data and data that is not an
    // array all give an empty list, so callers cannot tell them from a panel with no records. The
    // HTTP status is not looked at.
    template <typename T> QList<T> recordsOf(const MelvoraExpected<MelvoraPanelResponse> &result)
    {
        QList<T> records;
        if (!result || !result->data() || !result->data()->is_array())
            return records;
        // Elements that are not objects are skipped, not treated as an error: an array of one
        // object, a null and a number gives one record.
        for (const Json &element : *result->data()) {
            if (element.is_object())
                records.append(T::fromJson(element));
        }
        return records;
    }

    // Null unless the request succeeded and its data is an object. The pointer comes from the
    // response, so `result` must stay alive while it is used.
    const Json *dataMap(const MelvoraExpected<MelvoraPanelResponse> &result)
    {
        if (!result || !result->data() || !result->data()->is_object())
            return nullptr;
        return result->data();
    }

    // Percent-encoded text is plain ASCII, so the Latin-1 conversion loses nothing. For example,
    // "A&b=1" becomes "A%26b%3D1" and stays a single query value.
    QString encoded(const QString &value)
    {
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    }
}

// The common path of the reads here. A response comes back whatever its status; judging the status
// is left to the caller.
QCoro::Task<MelvoraExpected<MelvoraPanelResponse>> MelvoraApi::signedRead(QString path, QString token)
{
    auto sending = tryHosts(MelvoraPanelRequest::read(std::move(path), std::move(token), true));
    MelvoraExpected<MelvoraPanelResponse> result = co_await std::move(sending);
    co_return result;
}

// Reads one object and hands it to `decode`, which runs only when the data is an object and may
// itself answer nullopt. Parameters are taken by value so that they live in the coroutine across
// the wait.
template <typename T>
QCoro::Task<std::optional<T>> MelvoraApi::readObject(
    QString path, QString token, std::function<std::optional<T>(const Json &)> decode)
{
    auto reading = signedRead(std::move(path), std::move(token));
    // Kept in a local because `data` below points into it until `decode` has run.
    const auto result = co_await std::move(reading);
    const Json *data = dataMap(result);
    if (!data)
        co_return std::nullopt;
    co_return decode(*data);
}

template <typename T> QCoro::Task<QList<T>> MelvoraApi::readRecords(QString path, QString token)
{
    auto reading = signedRead(std::move(path), std::move(token));
    const auto result = co_await std::move(reading);
    co_return recordsOf<T>(result);
}

QCoro::Task<QList<MelvoraPlan>> MelvoraApi::fetchPlans(QString token)
{
    auto reading = readRecords<MelvoraPlan>(u"/user/plan/fetch"_s, std::move(token));
    QList<MelvoraPlan> plans = co_await std::move(reading);
    // Plans without a billing period are dropped, so each plan returned has at least one entry in
    // `periods`.
    plans.removeIf([](const MelvoraPlan &plan) { return plan.periods.isEmpty(); });
    co_return plans;
}

// Not a coroutine itself: it passes on the task of readObject. Once the data is an object there is
// a value, because lenientInt gives a plain integer whatever the field holds; nullopt means no
// object came back.
QCoro::Task<std::optional<qint64>> MelvoraApi::fetchBalanceCents(QString token)
{
    return readObject<qint64>(u"/user/info"_s, std::move(token),
        [](const Json &data) { return std::optional(lenientInt(member(data, "balance"))); });
}

QCoro::Task<QList<MelvoraPayMethod>> MelvoraApi::fetchPaymentMethods(QString token)
{
    return readRecords<MelvoraPayMethod>(u"/user/order/getPaymentMethod"_s, std::move(token));
}

// Nullopt means the request itself failed. Any response, whatever its status, is read as an
// integer.
QCoro::Task<std::optional<qint64>> MelvoraApi::checkOrder(QString token, QString tradeNo)
{
    // Encoded, so a trade number cannot add parameters of its own.
    auto reading = signedRead(u"/user/order/check?trade_no="_s + encoded(tradeNo), std::move(token));
    const auto result = co_await std::move(reading);
    if (!result)
        co_return std::nullopt;
    co_return lenientInt(result->data());
}

// Stricter than the other reads here: besides an object it wants status 200 and an order that
// matches the request.
QCoro::Task<std::optional<MelvoraOrder>> MelvoraApi::fetchOrderDetail(QString token, QString tradeNo)
{
    auto reading = signedRead(u"/user/order/detail?trade_no="_s + encoded(tradeNo), std::move(token));
    const auto result = co_await std::move(reading);
    const Json *data = dataMap(result);
    // A failed request already gives a null `data`, so the status is only read from a real
    // response.
    if (!data || result->status != 200)
        co_return std::nullopt;
    MelvoraOrder order = MelvoraOrder::fromJson(*data);
    // An answer about another order, or with a negative total, counts as no answer. A total of 0
    // is accepted.
    if (order.tradeNo != tradeNo || order.totalAmount < 0)
        co_return std::nullopt;
    co_return order;
}

QCoro::Task<QList<MelvoraOrder>> MelvoraApi::fetchOrders(QString token)
{
    return readRecords<MelvoraOrder>(u"/user/order/fetch"_s, std::move(token));
}

QCoro::Task<std::optional<MelvoraInviteData>> MelvoraApi::fetchInviteData(QString token)
{
    return readObject<MelvoraInviteData>(u"/user/invite/fetch"_s, std::move(token), &MelvoraInviteData::fromJson);
}

// Reads the same path as fetchBalanceCents but through optionalLenientInt, so the result can also
// be nullopt when the object arrived without a usable commission balance.
QCoro::Task<std::optional<qint64>> MelvoraApi::fetchCommissionBalanceCents(QString token)
{
    return readObject<qint64>(u"/user/info"_s, std::move(token),
        [](const Json &data) { return optionalLenientInt(member(data, "commission_balance")); });
}

QCoro::Task<std::optional<MelvoraCommConfig>> MelvoraApi::fetchCommConfig(QString token)
{
    return readObject<MelvoraCommConfig>(u"/user/comm/config"_s, std::move(token), &MelvoraCommConfig::fromJson);
}

QCoro::Task<QList<MelvoraNotice>> MelvoraApi::fetchNotices(QString token)
{
    return readRecords<MelvoraNotice>(u"/user/notice/fetch"_s, std::move(token));
}

QCoro::Task<QList<MelvoraTrafficLog>> MelvoraApi::fetchTrafficLog(QString token)
{
    return readRecords<MelvoraTrafficLog>(u"/user/stat/getTrafficLog"_s, std::move(token));
}

QCoro::Task<QList<MelvoraTicket>> MelvoraApi::fetchTickets(QString token)
{
    auto reading = readRecords<MelvoraTicket>(u"/user/ticket/fetch"_s, std::move(token));
    QList<MelvoraTicket> tickets = co_await std::move(reading);
    // List entries are returned without messages, whatever the panel sent; fetchTicketDetail is
    // the call that keeps them.
    for (MelvoraTicket &ticket : tickets)
        ticket.messages.clear();
    co_return tickets;
}

QCoro::Task<std::optional<MelvoraTicket>> MelvoraApi::fetchTicketDetail(QString token, qint64 ticketId)
{
    return readObject<MelvoraTicket>(
        u"/user/ticket/fetch?id="_s + QString::number(ticketId), std::move(token), &MelvoraTicket::fromJson);
}

// The result holds either an error text or a trade number, never both and never neither. Every
// path that finds no trade number ends in a text that can be shown.
QCoro::Task<MelvoraOrderCreation> MelvoraApi::createOrder(
    QString token, qint64 planId, QString periodKey, bool confirmReplace)
{
    Json body = Json::object();
    body["plan_id"] = planId;
    body["period"] = periodKey.toStdString();
    // The key is sent only when replacing was confirmed; otherwise it is left out of the body, not
    // sent as 0.
    if (confirmReplace)
        body["confirm_replace"] = 1;
    auto sending = tryHosts(MelvoraPanelRequest::write(u"/user/order/save"_s, std::move(token), body));
    const auto result = co_await std::move(sending);
    const AppLocalizations l10n = AppLocalizations::current();
    if (!result) {
        // A client failure is worded from its HTTP error; other failures put their own text into
        // the order message.
        if (result.error().isClientFailure())
            co_return MelvoraOrderCreation { networkErrorText(result.error().error), std::nullopt };
        co_return MelvoraOrderCreation { l10n.mvOrderFailedWith(result.error().text()), std::nullopt };
    }
    if (result->status == 200 && result->data()) {
        const Json *data = result->data();
        // The trade number may be the data itself or sit inside an object: "T100" and {"trade_no":
        // "T100"} both give T100. An empty one falls through to the error below.
        std::optional<QString> tradeNo;
        if (data->is_string())
            tradeNo = text(*data);
        else if (data->is_object())
            tradeNo = optionalText(member(*data, "trade_no"));
        if (tradeNo && !tradeNo->isEmpty())
            co_return MelvoraOrderCreation { std::nullopt, tradeNo };
    }
    co_return MelvoraOrderCreation { result->message().value_or(l10n.mvOrderFailedRetry()), std::nullopt };
}

// Sorts the panel's answer into paid from balance, QR code, link or error. The shapes are tried in
// turn, and one that fits none of them ends as an error even with status 200.
QCoro::Task<MelvoraCheckoutResult> MelvoraApi::checkout(QString token, QString tradeNo, qint64 methodId)
{
    Json body = Json::object();
    body["trade_no"] = tradeNo.toStdString();
    body["method"] = methodId;
    auto sending = tryHosts(MelvoraPanelRequest::write(u"/user/order/checkout"_s, std::move(token), body));
    const auto result = co_await std::move(sending);
    const AppLocalizations l10n = AppLocalizations::current();
    if (!result) {
        if (result.error().isClientFailure())
            co_return MelvoraCheckoutResult::error(networkErrorText(result.error().error));
        co_return MelvoraCheckoutResult::error(l10n.mvPaymentStartFailedWith(result.error().text()));
    }
    // Prepared once for both uses below: a status other than 200, and a 200 whose data is not
    // recognised. The panel's own message is preferred to the general text.
    const MelvoraCheckoutResult refused
        = MelvoraCheckoutResult::error(result->message().value_or(l10n.mvPaymentStartFailed()));
    if (result->status != 200)
        co_return refused;
    const Json *data = result->data();
    // Data of exactly true means the balance covered the order, so there is nothing to open or
    // scan.
    if (isExactlyTrue(data))
        co_return MelvoraCheckoutResult::balance();
    if (data && data->is_string() && !text(*data).isEmpty()) {
        // Only the number 0 at the top level means a QR code here.
        const Json *type = member(result->bodyMap(), "type");
        // Compared as a double, so 0 and 0.0 both match. A missing type, or the string "0", makes
        // the text a link.
        const bool qr = type && type->is_number() && type->get<double>() == 0.0;
        co_return qr ? MelvoraCheckoutResult::qrcode(text(*data)) : MelvoraCheckoutResult::url(text(*data));
    }
    if (data && data->is_object()) {
        // Inside an object the type is read with lenientInt, not with the strict number test used
        // above.
        const qint64 type = lenientInt(member(*data, "type"));
        std::optional<QString> link;
        // The order is the priority: the first key that yields a text wins. With type 1 and only
        // "url" present, its value becomes a link; with type 0 the same value becomes a QR code.
        for (const char *key : { "data", "url", "qr_code" }) {
            link = optionalText(member(*data, key));
            if (link)
                break;
        }
        if (link && !link->isEmpty())
            co_return type == 0 ? MelvoraCheckoutResult::qrcode(*link) : MelvoraCheckoutResult::url(*link);
    }
    co_return refused;
}

// True only when the panel confirms with status 200 and exactly true. False covers both a refusal
// and a failed request, so it does not prove that the order still stands.
QCoro::Task<bool> MelvoraApi::cancelOrder(QString token, QString tradeNo)
{
    Json body = Json::object();
    body["trade_no"] = tradeNo.toStdString();
    auto sending = tryHosts(MelvoraPanelRequest::write(u"/user/order/cancel"_s, std::move(token), body));
    const auto result = co_await std::move(sending);
    co_return result && result->status == 200 && isExactlyTrue(result->data());
}

QCoro::Task<bool> MelvoraApi::generateInviteCode(QString token)
{
    auto sending = tryHosts(MelvoraPanelRequest::write(u"/user/invite/save"_s, std::move(token)));
    const auto result = co_await std::move(sending);
    // The presence of data is enough here, whereas cancelOrder needs it to be exactly true.
    co_return result && result->status == 200 && result->data();
}

// Shared by withdraw and transferCommission. The two texts come as member pointers because the
// localizations object is only fetched after the answer; the panel's own message replaces the
// failure text, but not the success text.
QCoro::Task<MelvoraActionResult> MelvoraApi::postConfirmedAction(QString path, QString token, Json body,
    QString (AppLocalizations::*succeeded)() const, QString (AppLocalizations::*failed)() const)
{
    auto sending = tryHosts(MelvoraPanelRequest::write(std::move(path), std::move(token), std::move(body)));
    const auto result = co_await std::move(sending);
    if (!result)
        co_return MelvoraActionResult { false, networkErrorText(result.error().error) };
    const AppLocalizations l10n = AppLocalizations::current();
    if (result->status == 200 && isExactlyTrue(result->data()))
        co_return MelvoraActionResult { true, (l10n.*succeeded)() };
    co_return MelvoraActionResult { false, result->message().value_or((l10n.*failed)()) };
}

// Only builds the body and passes on the task. toStdString gives UTF-8, the encoding JSON strings
// need, so names outside ASCII survive.
QCoro::Task<MelvoraActionResult> MelvoraApi::withdraw(QString token, QString account, QString method)
{
    Json body = Json::object();
    body["withdraw_method"] = method.toStdString();
    body["withdraw_account"] = account.toStdString();
    return postConfirmedAction(u"/user/ticket/withdraw"_s, std::move(token), std::move(body),
        &AppLocalizations::mvWithdrawSubmitted, &AppLocalizations::mvWithdrawFailed);
}

// The amount is sent as given, in cents; a refusal comes back as the panel's message in the
// result.
QCoro::Task<MelvoraActionResult> MelvoraApi::transferCommission(QString token, qint64 amountCents)
{
    Json body = Json::object();
    body["transfer_amount"] = amountCents;
    return postConfirmedAction(u"/user/transfer"_s, std::move(token), std::move(body),
        &AppLocalizations::mvTransferredToBalance, &AppLocalizations::mvTransferFailed);
}

// Does not go through postConfirmedAction: status 200 with any data counts as sent, and failures
// other than client ones get their own wording.
QCoro::Task<MelvoraActionResult> MelvoraApi::replyTicket(QString token, qint64 ticketId, QString message)
{
    Json body = Json::object();
    body["id"] = ticketId;
    body["message"] = message.toStdString();
    auto sending = tryHosts(MelvoraPanelRequest::write(u"/user/ticket/reply"_s, std::move(token), body));
    const auto result = co_await std::move(sending);
    const AppLocalizations l10n = AppLocalizations::current();
    if (!result) {
        if (result.error().isClientFailure())
            co_return MelvoraActionResult { false, networkErrorText(result.error().error) };
        co_return MelvoraActionResult { false, l10n.mvSendFailedWith(result.error().text()) };
    }
    if (result->status == 200 && result->data())
        co_return MelvoraActionResult { true, l10n.mvSent() };
    co_return MelvoraActionResult { false, result->message().value_or(l10n.mvSendFailedRetryComma()) };
}

// The status alone decides; the body of the answer is not read.
QCoro::Task<bool> MelvoraApi::closeTicket(QString token, qint64 ticketId)
{
    Json body = Json::object();
    body["id"] = ticketId;
    auto sending = tryHosts(MelvoraPanelRequest::write(u"/user/ticket/close"_s, std::move(token), body));
    const auto result = co_await std::move(sending);
    co_return result && result->status == 200;
}

// Files a ticket with up to three attempts, repeating only after failures listed as retryable. The
// last field of the result is true in one case: when the ticket may have arrived although no
// answer did.
QCoro::Task<MelvoraFeedbackResult> MelvoraApi::submitFeedback(
    QString token, QString message, MelvoraRetryCallback onRetry, QString subject)
{
    constexpr int attempts = 3;
    Json body = Json::object();
    body["subject"] = subject.toStdString();
    body["level"] = 1;
    body["message"] = message.toStdString();
    const AppLocalizations l10n = AppLocalizations::current();
    // The loop has no condition of its own: each pass either returns or waits and goes round, and
    // the attempt check below ends it.
    for (int attempt = 1;; ++attempt) {
        // Token and body are copied, not moved, since a later attempt needs them again.
        auto sending = tryHosts(MelvoraPanelRequest::write(u"/user/ticket/save"_s, token, body));
        const auto result = co_await std::move(sending);
        // Any response ends the loop, even a refusal; only requests that failed are repeated.
        if (result) {
            if (result->status == 200 && result->bodyMap() && result->data())
                co_return MelvoraFeedbackResult { true, l10n.mvSubmittedSupportWillFollowUp(), false };
            co_return MelvoraFeedbackResult { false, result->message().value_or(l10n.mvSubmitFailedRetry()), false };
        }
        const MelvoraFailure &failure = result.error();
        if (!failure.isClientFailure())
            co_return MelvoraFeedbackResult { false, l10n.mvSubmitFailedWith(failure.text()), false };
        const HttpErrorKind kind = failure.error.kind;
        // The report may have arrived: sending it again could file it twice.
        if (kind == HttpErrorKind::ReceiveTimeout)
            co_return MelvoraFeedbackResult { false, l10n.mvSubmitMaybeSent(), true };
        const bool retryable = kind == HttpErrorKind::ConnectTimeout || kind == HttpErrorKind::Connection
            || kind == HttpErrorKind::SendTimeout || kind == HttpErrorKind::Transport;
        // Tested before the callback and the pause, so the last failure is reported at once.
        if (attempt >= attempts || !retryable)
            co_return MelvoraFeedbackResult { false, networkErrorText(failure.error), false };
        // Announces the attempt about to be made: after the first failure the callback gets 2 and
        // 3. With three attempts it runs at most twice, and the pauses add up to at most 6
        // seconds.
        if (onRetry)
            onRetry(attempt + 1, attempts);
        auto pause = m_clock.delay(3s);
        co_await std::move(pause);
    }
}
