#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

#include "database/Database.h"
#include "database/TableOps.h"
#include "models/Profile.h"

/// One row of the profiles table.
struct RawProfile
{
    qint64 id = 0;
    QString label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<QDateTime> lastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<qint64> scriptId;
    qint64 autoUpdateDurationMillis = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = false;
    Shared<TextMap> selectedMap;
    Shared<TextSet> unfoldSet;
    std::optional<qint64> order;

    [[nodiscard]] Profile toProfile() const;
    bool operator==(const RawProfile &) const = default;
};

/// The write record of the profiles table: the present columns.
struct ProfilesCompanion
{
    SqlColumns columns;

    /// Every column from the profile; `order` replaces the profile's own.
    [[nodiscard]] static ProfilesCompanion fromProfile(const Profile &profile,
                                                       std::optional<qint64> order = std::nullopt);
};

/// Profiles in their order, with the writes that replace or merge them.
class ProfilesDao final
{
public:
    static const TableInfo table;

    explicit ProfilesDao(Database &database)
        : m_database(database)
    {
    }

    /// All profiles by "order" (NULL last), then id.
    [[nodiscard]] Query<QList<Profile>> query() const;

    /// Makes the table hold exactly `profiles`, with orders 0 to n-1, in one transaction.
    [[nodiscard]] QCoro::Task<DbResult<void>> setAll(QList<Profile> profiles);
    void setAllWithBatch(Batch &batch, const QList<Profile> &profiles) const;
    void putAllWithBatch(Batch &batch, const QList<ProfilesCompanion> &companions) const;

    /// "<id>.yaml" for every profile; no order.
    [[nodiscard]] Query<QStringList> fileNames() const;

    /// Reads one row (the columns of selectColumns()).
    [[nodiscard]] static RawProfile readRow(const SqlRow &row);
    [[nodiscard]] static QString selectColumns();

private:
    Database &m_database;
};
