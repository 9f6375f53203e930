#pragma once

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <optional>

#include "common/json/Json.h"
#include "database/ColumnValue.h"
#include "database/TableOps.h"
#include "models/ProxyGroup.h"

class SqlRow;

/// One row of the proxy_groups table, fields in column order; `type` is the
/// stored group type text.
struct RawProxyGroup
{
    GroupId id;
    std::optional<ProfileId> profileId;
    QString name;
    QString type;
    std::optional<QStringList> proxies;
    std::optional<QStringList> use;
    std::optional<QString> url;
    std::optional<qint64> interval;
    std::optional<qint64> timeout;
    std::optional<qint64> maxFailedTimes;
    std::optional<bool> lazy;
    std::optional<bool> disableUDP;
    std::optional<QString> filter;
    std::optional<QString> excludeFilter;
    std::optional<QString> excludeType;
    std::optional<QString> expectedStatus;
    std::optional<bool> includeAll;
    std::optional<bool> includeAllProxies;
    std::optional<bool> includeAllProviders;
    std::optional<bool> hidden;
    std::optional<QString> icon;
    std::optional<OrderKey> order;

    [[nodiscard]] static QString selectColumns();
    /// A member list that is not a JSON array of texts fails the read.
    [[nodiscard]] static RawProxyGroup fromRow(const SqlRow &row);

    /// The field names as keys; not stored anywhere.
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const RawProxyGroup &) const = default;
};

size_t qHash(const RawProxyGroup &row, size_t seed = 0);

/// The write record of the proxy_groups table: each column absent or present.
struct ProxyGroupsCompanion
{
    static const TableInfo table;

    ColumnValue<GroupId> id;
    ColumnValue<std::optional<ProfileId>> profileId;
    ColumnValue<QString> name;
    ColumnValue<QString> type;
    ColumnValue<std::optional<QStringList>> proxies;
    ColumnValue<std::optional<QStringList>> use;
    ColumnValue<std::optional<QString>> url;
    ColumnValue<std::optional<qint64>> interval;
    ColumnValue<std::optional<qint64>> timeout;
    ColumnValue<std::optional<qint64>> maxFailedTimes;
    ColumnValue<std::optional<bool>> lazy;
    ColumnValue<std::optional<bool>> disableUDP;
    ColumnValue<std::optional<QString>> filter;
    ColumnValue<std::optional<QString>> excludeFilter;
    ColumnValue<std::optional<QString>> excludeType;
    ColumnValue<std::optional<QString>> expectedStatus;
    ColumnValue<std::optional<bool>> includeAll;
    ColumnValue<std::optional<bool>> includeAllProxies;
    ColumnValue<std::optional<bool>> includeAllProviders;
    ColumnValue<std::optional<bool>> hidden;
    ColumnValue<std::optional<QString>> icon;
    ColumnValue<std::optional<OrderKey>> order;

    /// The insert form: name and type present, the others absent.
    [[nodiscard]] static ProxyGroupsCompanion insert(QString name, QString type);

    [[nodiscard]] SqlColumns toColumns() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const ProxyGroupsCompanion &) const = default;
};

namespace RawProxyGroupExt
{
    /// Fails when the stored type text names no group type.
    [[nodiscard]] tl::expected<ProxyGroup, QString> toProxyGroup(const RawProxyGroup &row);
}

namespace ProxyGroupsCompanionExt
{
    /// All 22 columns. The group's own profile id wins over `profileId`;
    /// `order`, when given, replaces the group's own key.
    [[nodiscard]] ProxyGroupsCompanion toCompanion(const ProxyGroup &group,
        std::optional<ProfileId> profileId = std::nullopt, std::optional<OrderKey> order = std::nullopt);
}
