#pragma once

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

#include "melvora/MelvoraShopModels.h"

class MelvoraApi;

/// What the user chose about an older unpaid order.
enum class MelvoraPendingChoice
{
    none, ///< closed the dialog, or nothing could be done
    payOld, ///< paid, or tried to pay, the old order
    cancelledOld, ///< the old order is cancelled; a new one may be placed
};

/// The screens the ordering flow talks to the user through. The shop page
/// implements it; the flow keeps it alive while it runs, so the page may go
/// meanwhile (isMounted() then answers false).
class IMelvoraOrderingUi
{
public:
    virtual ~IMelvoraOrderingUi() = default;

    [[nodiscard]] virtual bool isMounted() const = 0;
    /// The blocking progress dialog; hideProgress() closes it whatever
    /// became of the page.
    virtual void showProgress(const QString &text) = 0;
    virtual void hideProgress() = 0;
    /// A 4 s message while the page is there.
    virtual void toast(const QString &text) = 0;
    /// True only when the user chose to replace the current plan.
    [[nodiscard]] virtual QCoro::Task<bool> confirmReplace(QString message) = 0;
    /// The pending-order dialog for `order`: none, payOld or cancelledOld.
    [[nodiscard]] virtual QCoro::Task<MelvoraPendingChoice> askPending(MelvoraOrder order) = 0;
    /// Runs the payment flow for an existing order.
    [[nodiscard]] virtual QCoro::Task<> payOrder(QString tradeNo) = 0;
};

/// Placing a plan order with the service, resolving a replace-plan refusal
/// and an older unpaid order with the user.
namespace MelvoraOrdering
{
    /// At most this many order requests per placement.
    inline constexpr int maxAttempts = 3;

    /// The refusal that says an active subscription would be replaced.
    [[nodiscard]] bool isReplaceRefusal(const QString &message);
    /// The refusal that says an unpaid or activating order exists.
    [[nodiscard]] bool isPendingRefusal(const QString &message);

    /// The new order's trade number, or nothing when the flow ended without
    /// one (every message has been shown by then).
    QCoro::Task<std::optional<QString>> createWithRecovery(
        MelvoraApi &api, std::shared_ptr<IMelvoraOrderingUi> ui, QString token, qint64 planId, QString periodKey);

    /// The pending-order dialog and what follows it.
    QCoro::Task<MelvoraPendingChoice> resolvePending(
        MelvoraApi &api, std::shared_ptr<IMelvoraOrderingUi> ui, QString token);
}
