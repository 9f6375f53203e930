#pragma once

#include <QDateTime>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "models/SubscriptionInfo.h"
#include "json/JsonFwd.h"

/// A proxy or rule provider of the running configuration, as the core reports it.
struct ExternalProvider
{
    QString name;
    /// Provider type as the core names it.
    QString type;
    /// The provider's file.
    std::optional<QString> path;
    /// Number of entries the provider holds.
    qint64 count = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    /// How the provider is fed, as the core names it.
    QString vehicleType;
    QDateTime updateAt;

    /// Keys as the core writes them ("subscription-info", "vehicle-type",
    /// "update-at"); the quota is read by subscriptionInfoFormCore.
    [[nodiscard]] static tl::expected<ExternalProvider, QString> fromJson(const Json &json);
    /// All seven keys; the quota as the SubscriptionInfo object (lower-case keys) or null.
    [[nodiscard]] Json toJson() const;

    /// The key under which a running update of this provider is marked: "provider_" and the name.
    [[nodiscard]] QString updatingKey() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const ExternalProvider &) const = default;
};

size_t qHash(const ExternalProvider &provider, size_t seed = 0);

/// The quota of a provider report: null gives nothing; an object gives
/// "Upload", "Download", "Total" and "Expire" (capitalised), each a number
/// with the fraction dropped, 0 when missing or null.
[[nodiscard]] tl::expected<std::optional<SubscriptionInfo>, QString> subscriptionInfoFormCore(const Json &json);
