/*
 * Turns the shop's JSON answers into plans, orders, checkout previews and payment methods, and
 * formats their prices, durations and states for display. Each record is filled from a table that
 * ties a struct member to a JSON key and a codec, and the codec decides what a mistyped value
 * becomes. Values that may stand in two places, such as plan prices and an order's plan name, are
 * read by hand once the table has run. The checkout preview is the strict case: one bad field
 * drops the whole preview, while the order around it is still read. Prices are whole cents until
 * they are formatted.
 */
#include "melvora/MelvoraShopModels.h"

#include <algorithm>
#include <cmath>

#include "common/CoreTasks.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraFieldCodecs.h"

using namespace Qt::StringLiterals;
using namespace MelvoraJson;

namespace
{
    struct BillingPeriod
    {
        // The same key is looked up in the plan and stored in MelvoraPlanPeriod::key, so changing
        // it here changes both.
        const char *key;
        // A pointer to the getter, not a text: the table is built once, while the label is fetched
        // in the current language whenever a plan is read.
        QString (AppLocalizations::*label)() const;
        qint64 days;
    };

    // MelvoraPlan::fromJson() walks this table from top to bottom, so its order is the order of
    // the plan's periods. The 0 days of the last entry are what durationText() shows as one-time.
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
        // The map is asked only when the plan's own value is not present. A present value that
        // turns out to be zero or unreadable gives no price, even if the map holds a good one.
        if (!isPresent(value))
            value = member(member(plan, "prices"), key);
        if (!isPresent(value))
            return std::nullopt;
        std::optional<qint64> cents;
        // A JSON integer is read without a detour through double. Another number goes through
        // truncated(), and anything else must be the text of a whole number.
        if (value->is_number())
            cents = value->is_number_integer() ? lenientInt(value) : truncated(value->get<double>());
        else
            cents = parseInteger(text(*value));
        // Zero and negative prices count as no offer, so a period read from JSON costs at least 1
        // cent.
        if (!cents || *cents <= 0)
            return std::nullopt;
        return cents;
    }

    // With `alwaysDecimals` off, 3000 gives "¥30" and 1250 gives "¥12.50"; with it on, 3000 gives
    // "¥30.00".
    QString yuan(qint64 cents, bool alwaysDecimals)
    {
        if (!alwaysDecimals && cents % 100 == 0)
            return u"¥"_s + QString::number(cents / 100);
        return u"¥"_s + QString::number(static_cast<double>(cents) / 100.0, 'f', 2);
    }

    /// A number, or a text holding a whole one; nothing otherwise.
    struct SpeedLimitCodec : OptionalLenientIntCodec
    {
        // Hides the base's decode() instead of overriding it: the functions are static, so the
        // codec type named in the field table decides which one runs.
        static std::optional<qint64> decode(const Json &value, std::string_view)
        {
            if (value.is_number())
                return lenientInt(&value);
            if (value.is_string())
                return parseInteger(MelvoraJson::text(value));
            return std::nullopt;
        }
    };

    struct PlanTagsCodec : PanelTextListCodec
    {
        static QStringList decode(const Json &value, std::string_view) { return MelvoraPlan::parseTags(value); }
    };

    struct PlanNameCodec : PanelTextCodec
    {
        // Asked for at each read, so the fallback follows the current language; a plan already
        // read keeps the text it got.
        static QString ifAbsent() { return AppLocalizations::current().mvPlan(); }
    };

    /// The text of a whole number; "2.0" is none.
    struct OrderTypeCodec : OptionalLenientIntCodec
    {
        static std::optional<qint64> decode(const Json &value, std::string_view)
        {
            return parseInteger(MelvoraJson::text(value));
        }
    };

    // A preview that parse() rejects becomes an empty optional here, not a failure, which keeps
    // the rest of the order readable.
    struct OrderEntitlementsCodec : FieldCodec<std::optional<MelvoraCheckoutEntitlements>>
    {
        static std::optional<MelvoraCheckoutEntitlements> decode(const Json &value, std::string_view)
        {
            return MelvoraCheckoutEntitlements::parse(&value);
        }
    };

    // The preview is all or nothing: each codec fails on a value the client
    // must not show.
    struct EntitlementActionCodec : FieldCodec<QString>
    {
        static QString decode(const Json &value, std::string_view key)
        {
            if (!value.is_string())
                JsonValue::wrongType(key, "string", value);
            const QString action = MelvoraJson::text(value);
            // The set is closed and case-sensitive: an action added by the service drops the whole
            // preview until it is listed here.
            if (action != "reset"_L1 && action != "renew"_L1 && action != "restart"_L1)
                JsonValue::fail(key, u"unknown action "_s + action);
            return action;
        }
    };

    /// A JSON integer, never a text or a fraction.
    struct EntitlementIntegerCodec : FieldCodec<qint64>
    {
        static qint64 decode(const Json &value, std::string_view key)
        {
            // 5 passes, while 5.0 and "5" are refused.
            if (!value.is_number_integer())
                JsonValue::wrongType(key, "integer", value);
            return lenientInt(&value);
        }
    };

    struct AvailableBytesCodec : EntitlementIntegerCodec
    {
        static qint64 decode(const Json &value, std::string_view key)
        {
            const qint64 bytes = EntitlementIntegerCodec::decode(value, key);
            // Zero is a valid answer: nothing left to use is still something the client can show.
            if (bytes < 0)
                JsonValue::fail(key, u"negative"_s);
            return bytes;
        }
    };

    // The table does not mark this field as required, so it may be missing. A value that reaches
    // the codec must still be a JSON integer, or the preview fails.
    struct ExpiryCodec : FieldCodec<std::optional<qint64>>
    {
        static std::optional<qint64> decode(const Json &value, std::string_view key)
        {
            return EntitlementIntegerCodec::decode(value, key);
        }
    };

    // Unlike its neighbours this codec has no rejecting branch: what isExactlyTrue() does not
    // accept is simply false.
    struct ExactlyTrueCodec : FieldCodec<bool>
    {
        static bool decode(const Json &value, std::string_view) { return isExactlyTrue(&value); }
    };

    struct PayMethodNameCodec : PanelTextCodec
    {
        static QString ifAbsent() { return AppLocalizations::current().mvOnlinePayment(); }
    };

    // A fee sent as null is as unknown as a missing one: feeFor() then gives
    // nothing, so the sheet says the fee is unavailable and the review
    // refuses the method instead of charging a fee of 0.
    struct FixedFeeCodec : OptionalLenientIntCodec
    {
        static std::optional<qint64> decode(const Json &value, std::string_view)
        {
            // Whole numbers are taken first, whether sent as number or text. Only a JSON number
            // may then be fractional: 150.7 is truncated to 150, but the text "150.7" gives
            // nothing.
            if (const auto parsed = parseInteger(MelvoraJson::text(value)))
                return parsed;
            if (value.is_number())
                return truncated(value.get<double>());
            return std::nullopt;
        }
    };

    // Checks no range; feeFor() refuses negative and non-finite percentages.
    struct PercentFeeCodec : FieldCodec<std::optional<double>>
    {
        static std::optional<double> decode(const Json &value, std::string_view)
        {
            return parseDouble(MelvoraJson::text(value));
        }
    };

    // The reset price and the periods are read by hand: prices may
    // stand in the plan or in its "prices" map.
    const auto planFields
        = std::tuple(field<LenientIntCodec>(&MelvoraPlan::id, "id"), field<PlanNameCodec>(&MelvoraPlan::name, "name"),
            field<LenientIntCodec>(&MelvoraPlan::transferEnable, "transfer_enable"),
            field<SpeedLimitCodec>(&MelvoraPlan::speedLimit, "speed_limit"),
            field<OptionalPanelTextCodec>(&MelvoraPlan::content, "content"),
            field<PlanTagsCodec>(&MelvoraPlan::tags, "tags"));

    // Only the action and the available bytes are required, so leaving out one of the other keys
    // does not by itself reject the preview.
    const auto entitlementFields = std::tuple(
        field<EntitlementActionCodec>(&MelvoraCheckoutEntitlements::action, "action", FieldPresence::required),
        field<ExactlyTrueCodec>(&MelvoraCheckoutEntitlements::resetsUsage, "resets_usage"),
        field<AvailableBytesCodec>(
            &MelvoraCheckoutEntitlements::expectedAvailableBytes, "expected_available_bytes", FieldPresence::required),
        field<ExpiryCodec>(&MelvoraCheckoutEntitlements::expectedExpiredAt, "expected_expired_at"),
        field<ExactlyTrueCodec>(&MelvoraCheckoutEntitlements::discardsAddon, "discards_addon"),
        field<ExactlyTrueCodec>(&MelvoraCheckoutEntitlements::expiredReset, "expired_reset"));

    // The plan's name is read by hand: from the nested plan when there is one.
    const auto orderFields = std::tuple(field<PanelTextCodec>(&MelvoraOrder::tradeNo, "trade_no"),
        field<LenientIntCodec>(&MelvoraOrder::totalAmount, "total_amount"),
        field<LenientIntCodec>(&MelvoraOrder::status, "status"),
        field<LenientIntCodec>(&MelvoraOrder::createdAt, "created_at"),
        field<LenientIntCodec>(&MelvoraOrder::balanceAmount, "balance_amount"),
        field<OrderTypeCodec>(&MelvoraOrder::type, "type"),
        field<OrderEntitlementsCodec>(&MelvoraOrder::entitlements, "mw_checkout_entitlements"));

    const auto payMethodFields = std::tuple(field<LenientIntCodec>(&MelvoraPayMethod::id, "id"),
        field<PayMethodNameCodec>(&MelvoraPayMethod::name, "name"),
        field<OptionalPanelTextCodec>(&MelvoraPayMethod::icon, "icon"),
        field<OptionalPanelTextCodec>(&MelvoraPayMethod::payment, "payment"),
        field<FixedFeeCodec>(&MelvoraPayMethod::handlingFeeFixed, "handling_fee_fixed"),
        field<PercentFeeCodec>(&MelvoraPayMethod::handlingFeePercent, "handling_fee_percent"));
}

QString MelvoraPlanPeriod::priceText() const
{
    return yuan(cents, false);
}

// Works from the days alone, not from the label. 90 gives 3 months and 720 gives 2 years, but 365,
// 730 and 1095 are no multiples of 30 and are shown as days.
QString MelvoraPlanPeriod::durationText() const
{
    const AppLocalizations l10n = AppLocalizations::current();
    if (days <= 0)
        return l10n.mvOneTime();
    if (days % 30 == 0 && days <= 1095) {
        const qint64 months = days / 30;
        // Tested before the general case, since 12 % 12 is 0 as well and would end in mvNYears(1).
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
    MelvoraPlan plan = readRecord<MelvoraPlan>(json, planFields);
    // Kept apart from the periods, so the reset price never enters the price range.
    plan.resetPriceCents = planPrice(json, "reset_price");
    const AppLocalizations l10n = AppLocalizations::current();
    // Periods without a usable price are left out, so the list can end up empty; check that before
    // asking for the lowest or highest price.
    for (const BillingPeriod &period : billingPeriods) {
        if (const auto cents = planPrice(json, period.key))
            plan.periods.append({ QString::fromLatin1(period.key), (l10n.*period.label)(), period.days, *cents });
    }
    return plan;
}

QStringList MelvoraPlan::parseTags(const Json &value)
{
    Json list = value;
    // Only a text that starts with a bracket is decoded. A plain text such as "hot,new" stays a
    // string and yields no tags below.
    if (value.is_string() && text(value).trimmed().startsWith(u'[')) {
        // Outside input: decoded with the nesting bound of every answer.
        tl::expected<Json, QString> decoded = CoreTasks::decodeJsonUtf8(value.get_ref<const std::string &>());
        if (!decoded)
            return {};
        list = std::move(*decoded);
    }
    if (!list.is_array())
        return {};
    QStringList tags;
    for (const Json &element : list) {
        const QString tag = text(element).trimmed();
        if (tag.isEmpty())
            continue;
        tags.append(tag);
        // Counted after blanks are dropped: "a", "", "b", "c", "d", "e" gives a, b, c, d.
        if (tags.size() == 4)
            break;
    }
    return tags;
}

namespace
{
    bool cheaperPeriod(const MelvoraPlanPeriod &a, const MelvoraPlanPeriod &b)
    {
        return a.cents < b.cents;
    }
}

qint64 MelvoraPlan::minPriceCents() const
{
    // The caller must rule out an empty list: the assertion is compiled out of release builds, and
    // the search would then return the end iterator, which must not be dereferenced.
    Q_ASSERT(!periods.isEmpty());
    return std::min_element(periods.cbegin(), periods.cend(), cheaperPeriod)->cents;
}

qint64 MelvoraPlan::maxPriceCents() const
{
    Q_ASSERT(!periods.isEmpty());
    return std::max_element(periods.cbegin(), periods.cend(), cheaperPeriod)->cents;
}

QString MelvoraPlan::priceRangeText() const
{
    // Has to come first, because first() and both price bounds below need a period.
    if (periods.isEmpty())
        return {};
    const MelvoraPlanPeriod *cheapest = &periods.first();
    for (const MelvoraPlanPeriod &period : periods) {
        if (period.cents <= cheapest->cents)
            cheapest = &period;
    }
    // Periods of 3000 and 8000 cents give the "from" text with "¥30"; a single period, or equal
    // prices, gives the bare price.
    if (periods.size() == 1 || minPriceCents() == maxPriceCents())
        return cheapest->priceText();
    return AppLocalizations::current().mvFromPrice(cheapest->priceText());
}

std::optional<MelvoraCheckoutEntitlements> MelvoraCheckoutEntitlements::parse(const Json *value)
{
    if (!value)
        return std::nullopt;
    // The reason for a failed decode is dropped: callers learn only that there is no preview.
    const auto parsed = FieldTable::decode<MelvoraCheckoutEntitlements>(*value, entitlementFields);
    if (!parsed)
        return std::nullopt;
    return *parsed;
}

MelvoraOrder MelvoraOrder::fromJson(const Json &json)
{
    MelvoraOrder order = readRecord<MelvoraOrder>(json, orderFields);
    const Json *plan = member(json, "plan");
    // Once "plan" is an object, "plan_name" is no longer looked at, so a nested plan without a
    // name gets the localized default.
    const Json *name = plan && plan->is_object() ? member(*plan, "name") : member(json, "plan_name");
    order.planName = optionalText(name).value_or(AppLocalizations::current().mvPlan());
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
    // A status this client does not know is shown as unknown and does not fail the order.
    default:
        return l10n.mvUnknown();
    }
}

MelvoraPayMethod MelvoraPayMethod::fromJson(const Json &json)
{
    return readRecord<MelvoraPayMethod>(json, payMethodFields);
}

std::optional<qint64> MelvoraPayMethod::feeFor(qint64 amountCents) const
{
    // Both parts must be known. A method without a fee has to say so with zeros; a missing part
    // means unknown, not free.
    if (!handlingFeeFixed || !handlingFeePercent || *handlingFeeFixed < 0)
        return std::nullopt;
    // NaN needs the finite test, as it is not less than 0 and would pass the sign test.
    if (!std::isfinite(*handlingFeePercent) || *handlingFeePercent < 0)
        return std::nullopt;
    // Rounded once, after both parts are added: 3000 cents at 2.5 percent plus 50 gives 75 + 50 =
    // 125, and 1250 cents at 1 percent plus 0 gives 12.5, so 13.
    return roundHalfAwayFromZero(
        static_cast<double>(amountCents) * *handlingFeePercent / 100.0 + static_cast<double>(*handlingFeeFixed));
}

QString toString(MelvoraCheckoutKind kind)
{
    return enumText(kind);
}
