#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

#include "database/Database.h"
#include "database/ProfilesTable.h"
#include "models/Profile.h"

/// Profiles in their order, with the writes that replace or merge them.
class ProfilesDao final
{
public:
    explicit ProfilesDao(Database &database)
        : m_database(database)
    {
    }

    /// All profiles by "order" (NULL last), then id.
    [[nodiscard]] Query<QList<Profile>> query() const;

    /// Makes the table hold exactly `profiles`, with orders 0 to n-1, in one
    /// transaction; the proxy groups and rule links of the profiles it drops go too.
    [[nodiscard]] QCoro::Task<DbResult<void>> setAll(QList<Profile> profiles);
    void setAllWithBatch(Batch &batch, const QList<Profile> &profiles) const;
    void putAllWithBatch(Batch &batch, const QList<ProfilesCompanion> &companions) const;

    /// "<id>.yaml" for every profile; no order.
    [[nodiscard]] Query<QStringList> fileNames() const;

private:
    Database &m_database;
};
