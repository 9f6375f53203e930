#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

#include "database/Database.h"
#include "database/ProxyGroupsTable.h"
#include "models/ProxyGroup.h"

/// A profile's custom proxy groups, in order.
class ProxyGroupsDao final
{
public:
    explicit ProxyGroupsDao(Database &database)
        : m_database(database)
    {
    }

    /// The profile's groups by order key, NULL keys last.
    [[nodiscard]] Query<QList<ProxyGroup>> query(ProfileId profileId) const;
    [[nodiscard]] Query<qint64> count(ProfileId profileId) const;

    /// Replaces the profile's groups (every group without a profile id) with
    /// `groups`, under fresh keys in list order.
    void setAllWithBatch(std::optional<ProfileId> profileId, Batch &batch, const QList<ProxyGroup> &groups) const;

    /// Rewrites the group with its new order key; returns the row id.
    [[nodiscard]] QCoro::Task<DbResult<qint64>> order(ProfileId profileId, OrderKey key, ProxyGroup group);

    /// Renames one member inside the member lists of the profile's groups.
    [[nodiscard]] QCoro::Task<DbResult<qint64>> renameProxies(ProfileId profileId, QString newName, QString oldName);

private:
    Database &m_database;
};
