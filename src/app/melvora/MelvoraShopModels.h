#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "enum/EnumTraits.h"
#include "json/JsonFwd.h"

/// One way to buy a plan: a billing period and its price in cents.
struct MelvoraPlanPeriod
{
    QString key; ///< the price key, also the period sent when ordering
    QString label;
    qint64 days = 0;
    qint64 cents = 0;

    /// "¥30" for whole amounts, "¥12.50" otherwise.
    [[nodiscard]] QString priceText() const;
    /// "One-time", "1 year", "2 years", "3 months" or "365 days".
    [[nodiscard]] QString durationText() const;

    bool operator==(const MelvoraPlanPeriod &) const = default;
};

/// A plan offered by the shop.
struct MelvoraPlan
{
    std::optional<qint64> resetPriceCents;
    qint64 id = 0;
    QString name;
    qint64 transferEnable = 0; ///< gigabytes
    std::optional<qint64> speedLimit; ///< Mbit/s
    std::optional<QString> content;
    QList<MelvoraPlanPeriod> periods;
    QStringList tags; ///< at most 4

    [[nodiscard]] static MelvoraPlan fromJson(const Json &json);
    /// A JSON list, or a text holding one; trimmed, blanks dropped, at most 4.
    [[nodiscard]] static QStringList parseTags(const Json &value);

    /// Both need at least one period.
    [[nodiscard]] qint64 minPriceCents() const;
    [[nodiscard]] qint64 maxPriceCents() const;
    /// The cheapest price, after "From " when the prices differ.
    [[nodiscard]] QString priceRangeText() const;

    bool operator==(const MelvoraPlan &) const = default;
};

/// The service's preview of what paying an order does to the account.
struct MelvoraCheckoutEntitlements
{
    QString action; ///< "reset", "renew" or "restart"
    bool resetsUsage = false;
    qint64 expectedAvailableBytes = 0;
    std::optional<qint64> expectedExpiredAt;
    bool discardsAddon = false;
    bool expiredReset = false;

    /// Nothing unless the value is complete and well typed.
    [[nodiscard]] static std::optional<MelvoraCheckoutEntitlements> parse(const Json *value);

    bool operator==(const MelvoraCheckoutEntitlements &) const = default;
};

/// An order.
struct MelvoraOrder
{
    QString tradeNo;
    QString planName;
    qint64 totalAmount = 0; ///< cents
    qint64 status = 0;
    qint64 createdAt = 0; ///< seconds since the epoch
    qint64 balanceAmount = 0; ///< cents paid from the balance
    std::optional<qint64> type;
    std::optional<MelvoraCheckoutEntitlements> entitlements;

    [[nodiscard]] static MelvoraOrder fromJson(const Json &json);
    /// "¥30.00": always two decimals.
    [[nodiscard]] QString amountText() const;
    [[nodiscard]] QString statusText() const;

    bool operator==(const MelvoraOrder &) const = default;
};

/// A payment method offered for orders.
struct MelvoraPayMethod
{
    qint64 id = 0;
    QString name;
    std::optional<QString> icon;
    std::optional<QString> payment;
    std::optional<qint64> handlingFeeFixed; ///< cents
    std::optional<double> handlingFeePercent;

    [[nodiscard]] static MelvoraPayMethod fromJson(const Json &json);
    /// The handling fee for `amountCents`; nothing when the method's fee is
    /// not fully and validly known.
    [[nodiscard]] std::optional<qint64> feeFor(qint64 amountCents) const;

    bool operator==(const MelvoraPayMethod &) const = default;
};

MELVORA_ENUM(MelvoraCheckoutKind, balance, url, qrcode, error)

/// "MelvoraCheckoutKind." followed by the value name.
[[nodiscard]] QString toString(MelvoraCheckoutKind kind);

/// How a payment starts: paid from the balance, a page, a QR code or an error text.
struct MelvoraCheckoutResult
{
    MelvoraCheckoutKind kind = MelvoraCheckoutKind::balance;
    QString value;

    [[nodiscard]] static MelvoraCheckoutResult balance() { return {}; }
    [[nodiscard]] static MelvoraCheckoutResult url(QString link)
    {
        return { MelvoraCheckoutKind::url, std::move(link) };
    }
    [[nodiscard]] static MelvoraCheckoutResult qrcode(QString content)
    {
        return { MelvoraCheckoutKind::qrcode, std::move(content) };
    }
    [[nodiscard]] static MelvoraCheckoutResult error(QString text)
    {
        return { MelvoraCheckoutKind::error, std::move(text) };
    }

    bool operator==(const MelvoraCheckoutResult &) const = default;
};
