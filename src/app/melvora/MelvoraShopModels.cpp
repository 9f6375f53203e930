#include "melvora/MelvoraShopModels.h"

#include <algorithm>
#include <cmath>

#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraJson.h"

using namespace Qt::StringLiterals;
using namespace MelvoraJson;

namespace
{
    struct BillingPeriod
    {
        const char *key;
        QString (AppLocalizations::*label)() const;
        qint64 days;
    };

    const BillingPeriod billingPeriods[] = {
        { "month_price", &AppLocalizations::mvMonthly, 30 },
        { "quarter_price", &AppLocalizations::mvQuarterly, 90 },
        { "half_year_price", &AppLocalizations::mvHalfYearly, 180 },
        { "year_price", &AppLocalizations::mvYearly, 365 },
        { "two_year_price", &AppLocalizations::mvTwoYearly, 730 },
        { "three_year_price", &AppLocalizations::mvThreeYearly, 1095 },
        { "onetime_price", &AppLocalizations::mvOneTime, 0 },
    };

    // The key in the plan, else the same key inside its "prices" map.
    std::optional<qint64> planPrice(const Json &plan, const char *key)
    {
        const Json *value = member(plan, key);
        if (!isPresent(value))
            value = member(member(plan, "prices"), key);
        if (!isPresent(value))
            return std::nullopt;
        std::optional<qint64> cents;
        if (value->is_number())
            cents = value->is_number_integer() ? lenientInt(value) : truncated(value->get<double>());
        else
            cents = parseInteger(text(*value));
        if (!cents || *cents <= 0)
            return std::nullopt;
        return cents;
    }

    QString yuan(qint64 cents, bool alwaysDecimals)
    {
        if (!alwaysDecimals && cents % 100 == 0)
            return u"¥"_s + QString::number(cents / 100);
        return u"¥"_s + QString::number(static_cast<double>(cents) / 100.0, 'f', 2);
    }
}

QString MelvoraPlanPeriod::priceText() const
{
    return yuan(cents, false);
}

QString MelvoraPlanPeriod::durationText() const
{
    const AppLocalizations l10n = AppLocalizations::current();
    if (days <= 0)
        return l10n.mvOneTime();
    if (days % 30 == 0 && days <= 1095) {
        const qint64 months = days / 30;
        if (months == 12)
            return l10n.mvOneYear();
        if (months % 12 == 0)
            return l10n.mvNYears(months / 12);
        return l10n.mvNMonths(months);
    }
    return l10n.mvNDays(days);
}

MelvoraPlan MelvoraPlan::fromJson(const Json &json)
{
    const AppLocalizations l10n = AppLocalizations::current();
    MelvoraPlan plan;
    plan.resetPriceCents = planPrice(json, "reset_price");
    plan.id = lenientInt(member(json, "id"));
    plan.name = optionalText(member(json, "name")).value_or(l10n.mvPlan());
    const Json *transfer = member(json, "transfer_enable");
    if (transfer && transfer->is_number())
        plan.transferEnable = transfer->is_number_integer() ? lenientInt(transfer) : truncated(transfer->get<double>());
    else if (transfer && transfer->is_string())
        plan.transferEnable = parseInteger(text(*transfer)).value_or(0);
    const Json *speed = member(json, "speed_limit");
    if (speed && speed->is_number())
        plan.speedLimit = speed->is_number_integer() ? lenientInt(speed) : truncated(speed->get<double>());
    else if (speed && speed->is_string())
        plan.speedLimit = parseInteger(text(*speed));
    plan.content = optionalText(member(json, "content"));
    for (const BillingPeriod &period : billingPeriods) {
        if (const auto cents = planPrice(json, period.key))
            plan.periods.append({ QString::fromLatin1(period.key), (l10n.*period.label)(), period.days, *cents });
    }
    if (const Json *tags = member(json, "tags"))
        plan.tags = parseTags(*tags);
    return plan;
}

QStringList MelvoraPlan::parseTags(const Json &value)
{
    Json list = value;
    if (value.is_string() && text(value).trimmed().startsWith(u'[')) {
        list = Json::parse(value.get_ref<const std::string &>(), nullptr, false);
        if (list.is_discarded())
            return {};
    }
    if (!list.is_array())
        return {};
    QStringList tags;
    for (const Json &element : list) {
        const QString tag = text(element).trimmed();
        if (tag.isEmpty())
            continue;
        tags.append(tag);
        if (tags.size() == 4)
            break;
    }
    return tags;
}

qint64 MelvoraPlan::minPriceCents() const
{
    Q_ASSERT(!periods.isEmpty());
    qint64 lowest = periods.first().cents;
    for (const MelvoraPlanPeriod &period : periods)
        lowest = std::min(lowest, period.cents);
    return lowest;
}

qint64 MelvoraPlan::maxPriceCents() const
{
    Q_ASSERT(!periods.isEmpty());
    qint64 highest = periods.first().cents;
    for (const MelvoraPlanPeriod &period : periods)
        highest = std::max(highest, period.cents);
    return highest;
}

QString MelvoraPlan::priceRangeText() const
{
    if (periods.isEmpty())
        return {};
    const MelvoraPlanPeriod *cheapest = &periods.first();
    for (const MelvoraPlanPeriod &period : periods) {
        if (period.cents <= cheapest->cents)
            cheapest = &period;
    }
    if (periods.size() == 1 || minPriceCents() == maxPriceCents())
        return cheapest->priceText();
    return AppLocalizations::current().mvFromPrice(cheapest->priceText());
}

std::optional<MelvoraCheckoutEntitlements> MelvoraCheckoutEntitlements::parse(const Json *value)
{
    if (!value || !value->is_object())
        return std::nullopt;
    const Json *action = member(*value, "action");
    if (!action || !action->is_string())
        return std::nullopt;
    const QString actionText = text(*action);
    if (actionText != "reset"_L1 && actionText != "renew"_L1 && actionText != "restart"_L1)
        return std::nullopt;
    const Json *bytes = member(*value, "expected_available_bytes");
    if (!bytes || !bytes->is_number_integer() || lenientInt(bytes) < 0)
        return std::nullopt;
    const Json *expiry = member(*value, "expected_expired_at");
    if (isPresent(expiry) && !expiry->is_number_integer())
        return std::nullopt;
    MelvoraCheckoutEntitlements entitlements;
    entitlements.action = actionText;
    entitlements.resetsUsage = isExactlyTrue(member(*value, "resets_usage"));
    entitlements.expectedAvailableBytes = lenientInt(bytes);
    if (isPresent(expiry))
        entitlements.expectedExpiredAt = lenientInt(expiry);
    entitlements.discardsAddon = isExactlyTrue(member(*value, "discards_addon"));
    entitlements.expiredReset = isExactlyTrue(member(*value, "expired_reset"));
    return entitlements;
}

MelvoraOrder MelvoraOrder::fromJson(const Json &json)
{
    const QString fallbackName = AppLocalizations::current().mvPlan();
    MelvoraOrder order;
    order.tradeNo = optionalText(member(json, "trade_no")).value_or(QString());
    if (const Json *plan = member(json, "plan"); plan && plan->is_object())
        order.planName = optionalText(member(*plan, "name")).value_or(fallbackName);
    else
        order.planName = optionalText(member(json, "plan_name")).value_or(fallbackName);
    order.totalAmount = lenientInt(member(json, "total_amount"));
    order.status = lenientInt(member(json, "status"));
    order.createdAt = lenientInt(member(json, "created_at"));
    order.balanceAmount = lenientInt(member(json, "balance_amount"));
    if (const Json *type = member(json, "type"))
        order.type = parseInteger(text(*type));
    order.entitlements = MelvoraCheckoutEntitlements::parse(member(json, "mw_checkout_entitlements"));
    return order;
}

QString MelvoraOrder::amountText() const
{
    return yuan(totalAmount, true);
}

QString MelvoraOrder::statusText() const
{
    const AppLocalizations l10n = AppLocalizations::current();
    switch (status) {
    case 0:
        return l10n.mvOrderPendingPayment();
    case 1:
        return l10n.mvOrderActivating();
    case 2:
        return l10n.mvOrderCancelled();
    case 3:
        return l10n.mvOrderCompleted();
    case 4:
        return l10n.mvOrderRefunded();
    default:
        return l10n.mvUnknown();
    }
}

MelvoraPayMethod MelvoraPayMethod::fromJson(const Json &json)
{
    MelvoraPayMethod method;
    method.id = lenientInt(member(json, "id"));
    method.name = optionalText(member(json, "name")).value_or(AppLocalizations::current().mvOnlinePayment());
    method.icon = optionalText(member(json, "icon"));
    method.payment = optionalText(member(json, "payment"));
    if (const Json *fixed = member(json, "handling_fee_fixed")) {
        if (fixed->is_null())
            method.handlingFeeFixed = 0;
        else if (const auto parsed = parseInteger(text(*fixed)))
            method.handlingFeeFixed = parsed;
        else if (fixed->is_number())
            method.handlingFeeFixed = truncated(fixed->get<double>());
    }
    if (const Json *percent = member(json, "handling_fee_percent"))
        method.handlingFeePercent = parseDouble(percent->is_null() ? u"0"_s : text(*percent));
    return method;
}

std::optional<qint64> MelvoraPayMethod::feeFor(qint64 amountCents) const
{
    if (!handlingFeeFixed || !handlingFeePercent || *handlingFeeFixed < 0)
        return std::nullopt;
    if (!std::isfinite(*handlingFeePercent) || *handlingFeePercent < 0)
        return std::nullopt;
    return roundHalfAwayFromZero(
        static_cast<double>(amountCents) * *handlingFeePercent / 100.0 + static_cast<double>(*handlingFeeFixed));
}

QString toString(MelvoraCheckoutKind kind)
{
    switch (kind) {
    case MelvoraCheckoutKind::balance:
        return u"MelvoraCheckoutKind.balance"_s;
    case MelvoraCheckoutKind::url:
        return u"MelvoraCheckoutKind.url"_s;
    case MelvoraCheckoutKind::qrcode:
        return u"MelvoraCheckoutKind.qrcode"_s;
    case MelvoraCheckoutKind::error:
        return u"MelvoraCheckoutKind.error"_s;
    }
    return {};
}
