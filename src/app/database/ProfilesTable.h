#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

#include "common/json/Json.h"
#include "database/ColumnValue.h"
#include "database/TableOps.h"
#include "enum/Enums.h"
#include "models/OrderedMap.h"
#include "models/Profile.h"
#include "models/Shared.h"
#include "models/SubscriptionInfo.h"

class SqlRow;

/// One row of the profiles table, fields in column order.
struct RawProfile
{
    ProfileId id;
    QString label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<QDateTime> lastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<ScriptId> scriptId;
    qint64 autoUpdateDurationMillis = 0;
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = false;
    Shared<TextMap> selectedMap;
    Shared<TextSet> unfoldSet;
    std::optional<qint64> order;

    /// The thirteen columns, quoted, in the order fromRow reads them.
    [[nodiscard]] static QString selectColumns();
    /// Reads the current row; a value the converters cannot decode fails the read.
    [[nodiscard]] static RawProfile fromRow(const SqlRow &row);

    /// The field names as keys; not stored anywhere.
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const RawProfile &) const = default;
};

size_t qHash(const RawProfile &row, size_t seed = 0);

/// The write record of the profiles table: each column absent or present.
struct ProfilesCompanion
{
    static const TableInfo table;

    ColumnValue<ProfileId> id;
    ColumnValue<QString> label;
    ColumnValue<std::optional<QString>> currentGroupName;
    ColumnValue<QString> url;
    ColumnValue<std::optional<QDateTime>> lastUpdateDate;
    ColumnValue<OverwriteType> overwriteType;
    ColumnValue<std::optional<ScriptId>> scriptId;
    ColumnValue<qint64> autoUpdateDurationMillis;
    ColumnValue<std::optional<SubscriptionInfo>> subscriptionInfo;
    ColumnValue<bool> autoUpdate;
    ColumnValue<Shared<TextMap>> selectedMap;
    ColumnValue<Shared<TextSet>> unfoldSet;
    ColumnValue<std::optional<qint64>> order;

    /// The insert form: the required columns present, the others absent.
    [[nodiscard]] static ProfilesCompanion insert(QString label, QString url, OverwriteType overwriteType,
        qint64 autoUpdateDurationMillis, bool autoUpdate, Shared<TextMap> selectedMap, Shared<TextSet> unfoldSet);

    /// The present columns as the statements bind them.
    [[nodiscard]] SqlColumns toColumns() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const ProfilesCompanion &) const = default;
};

namespace RawProfilExt
{
    [[nodiscard]] Profile toProfile(const RawProfile &row);
}

namespace ProfilesCompanionExt
{
    /// Every column from the profile; `order`, when given, replaces the profile's own.
    [[nodiscard]] ProfilesCompanion toCompanion(const Profile &profile, std::optional<qint64> order = std::nullopt);
}
