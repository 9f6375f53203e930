/*
 * Places a plan order and turns two kinds of refusal into questions for the user.
 * createWithRecovery() sends the order, reads the refusal text and repeats the request after the
 * user agrees to a replacement or after resolvePending() has cancelled an older order. Both
 * functions share the caller's screen object and check isMounted() after waiting on the service
 * for an order or the order list, so that no dialog opens for a page that is gone.
 */
#include "melvora/MelvoraOrdering.h"

#include <algorithm>

#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraApi.h"

using namespace Qt::StringLiterals;

namespace
{
    QString orderingTrimStart(const QString &text)
    {
        // Only leading white space is dropped, because the caller compares the beginning of the
        // message.
        qsizetype start = 0;
        while (start < text.size() && text.at(start).isSpace())
            ++start;
        return text.mid(start);
    }
}

bool MelvoraOrdering::isReplaceRefusal(const QString &message)
{
    return orderingTrimStart(message).startsWith(u"你当前有生效中的订阅"_s);
}

bool MelvoraOrdering::isPendingRefusal(const QString &message)
{
    // The refusal is recognised by its wording in simplified Chinese, traditional Chinese or
    // English, anywhere in the message. Only the English text needs lower-casing.
    return message.contains(u"未付款或开通中"_s) || message.contains(u"未付款或開通中"_s)
        || message.toLower().contains("unpaid or pending order"_L1);
}

QCoro::Task<std::optional<QString>> MelvoraOrdering::createWithRecovery(
    MelvoraApi &api, std::shared_ptr<IMelvoraOrderingUi> ui, QString token, qint64 planId, QString periodKey)
{
    const AppLocalizations texts = AppLocalizations::current();
    bool replaceConfirmed = false;
    bool oldCancelled = false;
    // The counter moves only after a recovery, and each of the two recoveries can happen once. The
    // longest run is a replace refusal, a pending refusal and a third request, whose result ends
    // the flow whatever it is.
    for (int attempt = 0; attempt < maxAttempts;) {
        ui->showProgress(texts.mvPlacingOrder());
        auto placing = api.createOrder(token, planId, periodKey, replaceConfirmed);
        const MelvoraOrderCreation created = co_await std::move(placing);
        // Closed on every path, also when the page went meanwhile.
        ui->hideProgress();
        if (!ui->isMounted())
            co_return std::nullopt;
        if (created.tradeNo)
            co_return created.tradeNo;
        const QString message = created.error.value_or(texts.mvOrderFailed());
        // Tested before oldCancelled, so a replace refusal that first appears after the old order
        // was cancelled still reaches the user as a question. Once confirmed, the same refusal no
        // longer asks again.
        if (!replaceConfirmed && isReplaceRefusal(message)) {
            auto asking = ui->confirmReplace(message);
            const bool confirmed = co_await std::move(asking);
            if (!confirmed)
                co_return std::nullopt;
            replaceConfirmed = true;
            ++attempt;
            continue;
        }
        // One cancellation per placement: a further refusal is shown as it stands instead of
        // opening the pending dialog again.
        if (oldCancelled) {
            ui->toast(message);
            co_return std::nullopt;
        }
        if (isPendingRefusal(message)) {
            auto resolving = resolvePending(api, ui, token);
            const MelvoraPendingChoice choice = co_await std::move(resolving);
            // No toast here: resolvePending() has already shown its message, or the user closed
            // the dialog or went to pay the old order instead.
            if (choice != MelvoraPendingChoice::cancelledOld)
                co_return std::nullopt;
            oldCancelled = true;
            ++attempt;
            continue;
        }
        ui->toast(message);
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<MelvoraPendingChoice> MelvoraOrdering::resolvePending(
    MelvoraApi &api, std::shared_ptr<IMelvoraOrderingUi> ui, QString token)
{
    const AppLocalizations texts = AppLocalizations::current();
    ui->showProgress(texts.mvPlacingOrder());
    auto listing = api.fetchOrders(token);
    const QList<MelvoraOrder> orders = co_await std::move(listing);
    ui->hideProgress();
    if (!ui->isMounted())
        co_return MelvoraPendingChoice::none;
    // Status 0 is the order the user can pay or cancel. Only the first one in the list is offered,
    // even if there are more.
    const auto pending
        = std::find_if(orders.cbegin(), orders.cend(), [](const MelvoraOrder &order) { return order.status == 0; });
    if (pending == orders.cend()) {
        // Status 1 leaves nothing to pay or cancel, so the user is only told to wait; with neither
        // status the general failure text appears.
        const bool activating
            = std::any_of(orders.cbegin(), orders.cend(), [](const MelvoraOrder &order) { return order.status == 1; });
        ui->toast(activating ? texts.mvOrderActivatingWait() : texts.mvOrderFailed());
        co_return MelvoraPendingChoice::none;
    }
    const MelvoraOrder old = *pending;
    auto asking = ui->askPending(old);
    const MelvoraPendingChoice choice = co_await std::move(asking);
    if (!ui->isMounted())
        co_return MelvoraPendingChoice::none;
    switch (choice) {
    case MelvoraPendingChoice::payOld: {
        auto paying = ui->payOrder(old.tradeNo);
        co_await std::move(paying);
        // payOrder() reports no result, so this answer says nothing about whether the payment went
        // through.
        co_return MelvoraPendingChoice::payOld;
    }
    case MelvoraPendingChoice::cancelledOld: {
        ui->showProgress(texts.mvPlacingOrder());
        auto cancelling = api.cancelOrder(token, old.tradeNo);
        const bool cancelled = co_await std::move(cancelling);
        ui->hideProgress();
        // The user's choice alone is not enough: a failed cancellation is turned into none, which
        // keeps createWithRecovery() from placing a second order beside the old one.
        if (!cancelled) {
            ui->toast(texts.mvCancelOldOrderFailed());
            co_return MelvoraPendingChoice::none;
        }
        co_return MelvoraPendingChoice::cancelledOld;
    }
    case MelvoraPendingChoice::none:
        break;
    }
    co_return MelvoraPendingChoice::none;
}
