#include "database/ProfilesDao.h"

#include "database/ColumnConverters.h"
#include "database/Schema.h"

using namespace Qt::StringLiterals;

const TableInfo ProfilesDao::table{Tables::profiles, {u"id"_s}};

namespace
{
    template <class T>
    T orFail(tl::expected<T, QString> value)
    {
        if (!value)
            throw SqlFailure(value.error());
        return std::move(*value);
    }
}

Profile RawProfile::toProfile() const
{
    Profile profile;
    profile.id = id;
    profile.label = label;
    profile.currentGroupName = currentGroupName;
    profile.url = url;
    profile.lastUpdateDate = lastUpdateDate;
    profile.autoUpdateDuration = std::chrono::milliseconds(autoUpdateDurationMillis);
    profile.subscriptionInfo = subscriptionInfo;
    profile.autoUpdate = autoUpdate;
    profile.selectedMap = selectedMap;
    profile.unfoldSet = unfoldSet;
    profile.overwriteType = overwriteType;
    profile.scriptId = scriptId;
    profile.order = order;
    return profile;
}

ProfilesCompanion ProfilesCompanion::fromProfile(const Profile &profile, std::optional<qint64> order)
{
    const auto date = profile.lastUpdateDate ? std::optional<qint64>(profile.lastUpdateDate->toSecsSinceEpoch())
                                             : std::nullopt;
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count();
    return {{
        {u"id"_s, profile.id},
        {u"label"_s, TableOps::text(profile.label)},
        {u"current_group_name"_s, TableOps::nullable(profile.currentGroupName)},
        {u"url"_s, TableOps::text(profile.url)},
        {u"last_update_date"_s, TableOps::nullable(date)},
        {u"overwrite_type"_s, ColumnConverters::enumToSql(profile.overwriteType)},
        {u"script_id"_s, TableOps::nullable(profile.scriptId)},
        {u"auto_update_duration_millis"_s, static_cast<qint64>(millis)},
        {u"subscription_info"_s, TableOps::nullable(ColumnConverters::subscriptionInfoToSql(profile.subscriptionInfo))},
        {u"auto_update"_s, profile.autoUpdate ? 1 : 0},
        {u"selected_map"_s, ColumnConverters::stringMapToSql(*profile.selectedMap)},
        {u"unfold_set"_s, ColumnConverters::stringSetToSql(*profile.unfoldSet)},
        {u"order"_s, TableOps::nullable(order ? order : profile.order)},
    }};
}

QString ProfilesDao::selectColumns()
{
    return uR"("id", "label", "current_group_name", "url", "last_update_date", "overwrite_type", "script_id", )"
           uR"("auto_update_duration_millis", "subscription_info", "auto_update", "selected_map", "unfold_set", "order")"_s;
}

RawProfile ProfilesDao::readRow(const SqlRow &row)
{
    RawProfile raw;
    raw.id = row.int64(0);
    raw.label = row.text(1);
    raw.currentGroupName = row.optText(2);
    raw.url = row.text(3);
    if (const auto seconds = row.optInt64(4))
        raw.lastUpdateDate = QDateTime::fromSecsSinceEpoch(*seconds);
    raw.overwriteType = orFail(ColumnConverters::enumFromSql<OverwriteType>(row.text(5)));
    raw.scriptId = row.optInt64(6);
    raw.autoUpdateDurationMillis = row.int64(7);
    raw.subscriptionInfo = orFail(ColumnConverters::subscriptionInfoFromSql(row.optText(8)));
    raw.autoUpdate = row.boolean(9);
    raw.selectedMap = orFail(ColumnConverters::stringMapFromSql(row.text(10)));
    raw.unfoldSet = orFail(ColumnConverters::stringSetFromSql(row.text(11)));
    raw.order = row.optInt64(12);
    return raw;
}

Query<QList<Profile>> ProfilesDao::query() const
{
    return {m_database, {Tables::profiles}, [](SqlSession &session) {
                return session.selectAll<Profile>(
                    u"SELECT "_s + selectColumns() + uR"( FROM profiles ORDER BY "order" ASC NULLS LAST, id ASC)"_s, {},
                    [](const SqlRow &row) { return readRow(row).toProfile(); });
            }};
}

QCoro::Task<DbResult<void>> ProfilesDao::setAll(QList<Profile> profiles)
{
    return m_database.batch([this, &profiles](Batch &batch) { setAllWithBatch(batch, profiles); });
}

void ProfilesDao::setAllWithBatch(Batch &batch, const QList<Profile> &profiles) const
{
    QList<SqlColumns> rows;
    QVariantList ids;
    for (qsizetype i = 0; i < profiles.size(); ++i)
    {
        ids.append(profiles.at(i).id);
        rows.append(ProfilesCompanion::fromProfile(profiles.at(i), static_cast<qint64>(i)).columns);
    }
    TableOps::setAll(batch, table, rows, TableOps::notIn(u"id"_s, ids), false);
}

void ProfilesDao::putAllWithBatch(Batch &batch, const QList<ProfilesCompanion> &companions) const
{
    for (const auto &companion : companions)
        TableOps::putWithBatch(batch, table, companion.columns);
}

Query<QStringList> ProfilesDao::fileNames() const
{
    return {m_database, {Tables::profiles}, [](SqlSession &session) {
                return session.selectAll<QString>(u"SELECT id FROM profiles"_s, {}, [](const SqlRow &row) -> QString {
                    return QString::number(row.int64(0)) + u".yaml"_s;
                });
            }};
}
