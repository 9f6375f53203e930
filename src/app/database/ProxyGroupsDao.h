#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

#include "database/Database.h"
#include "database/TableOps.h"
#include "models/ProxyGroup.h"

/// The write record of the proxy_groups table: the present columns.
struct ProxyGroupsCompanion
{
    SqlColumns columns;

    /// All 22 columns. The group's own profile id wins over `profileId`;
    /// `order` replaces the group's own key.
    [[nodiscard]] static ProxyGroupsCompanion fromGroup(const ProxyGroup &group,
                                                        std::optional<qint64> profileId = std::nullopt,
                                                        std::optional<QString> order = std::nullopt);
};

/// A profile's custom proxy groups, in order.
class ProxyGroupsDao final
{
public:
    static const TableInfo table;

    explicit ProxyGroupsDao(Database &database)
        : m_database(database)
    {
    }

    /// The profile's groups by order key, NULL keys last.
    [[nodiscard]] Query<QList<ProxyGroup>> query(qint64 profileId) const;
    [[nodiscard]] Query<qint64> count(qint64 profileId) const;

    /// Replaces the profile's groups (every group without a profile id) with
    /// `groups`, under fresh keys in list order.
    void setAllWithBatch(std::optional<qint64> profileId, Batch &batch, const QList<ProxyGroup> &groups) const;

    /// Rewrites the group with its new order key; returns the row id.
    [[nodiscard]] QCoro::Task<DbResult<qint64>> order(qint64 profileId, QString key, ProxyGroup group);

    /// Renames one member inside the member lists of the profile's groups.
    [[nodiscard]] QCoro::Task<DbResult<qint64>> renameProxies(qint64 profileId, QString newName, QString oldName);

    [[nodiscard]] static ProxyGroup readRow(const SqlRow &row);
    [[nodiscard]] static QString selectColumns();

private:
    Database &m_database;
};
