#pragma once

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <optional>

#include "enum/Enums.h"
#include "models/Ids.h"
#include "json/JsonFwd.h"

class Snowflake;

/// A proxy group of a parsed configuration, or one the user defines as an
/// override (then stored with its profile id and an order key).
struct ProxyGroup
{
    std::optional<ProfileId> profileId {};
    GroupId id {};
    QString name {};
    GroupType type = GroupType::Selector;
    std::optional<QStringList> proxies {};
    std::optional<QStringList> use {};
    std::optional<qint64> interval {};
    std::optional<bool> lazy {};
    std::optional<bool> disableUDP {};
    std::optional<QString> url {};
    std::optional<qint64> timeout {};
    std::optional<qint64> maxFailedTimes {};
    std::optional<QString> filter {};
    std::optional<QString> excludeFilter {};
    std::optional<QString> excludeType {};
    std::optional<QString> expectedStatus {};
    std::optional<bool> includeAll {};
    std::optional<bool> includeAllProxies {};
    std::optional<bool> includeAllProviders {};
    std::optional<bool> hidden {};
    std::optional<QString> icon {};
    std::optional<OrderKey> order {};

    /// "name" and "type" (a core group type text such as "url-test") are
    /// required; a group without "id" gets a new id from ids.
    [[nodiscard]] static tl::expected<ProxyGroup, QString> fromJson(const Json &json, Snowflake &ids);
    /// All 22 keys; absent values as null.
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const ProxyGroup &) const = default;
};

size_t qHash(const ProxyGroup &group, size_t seed = 0);
