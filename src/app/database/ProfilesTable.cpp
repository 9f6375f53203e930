#include "database/ProfilesTable.h"

#include "database/ColumnConverters.h"
#include "database/Schema.h"
#include "database/SqlSession.h"
#include "models/IsoDateTime.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

const TableInfo ProfilesCompanion::table {
    Tables::profiles,
    { u"id"_s },
    { u"label"_s, u"url"_s, u"overwrite_type"_s, u"auto_update_duration_millis"_s, u"auto_update"_s, u"selected_map"_s,
        u"unfold_set"_s },
    { u"id"_s, u"label"_s, u"url"_s, u"overwrite_type"_s, u"auto_update_duration_millis"_s, u"auto_update"_s,
        u"selected_map"_s, u"unfold_set"_s },
};

namespace
{
    QString dateText(const std::optional<QDateTime> &date)
    {
        return date ? IsoDateTime::format(*date) : u"null"_s;
    }
}

QString RawProfile::selectColumns()
{
    return uR"("id", "label", "current_group_name", "url", "last_update_date", "overwrite_type", "script_id", )"
           uR"("auto_update_duration_millis", "subscription_info", "auto_update", "selected_map", "unfold_set", "order")"_s;
}

RawProfile RawProfile::fromRow(const SqlRow &row)
{
    RawProfile raw;
    raw.id = ProfileId(row.int64(0));
    raw.label = row.text(1);
    raw.currentGroupName = row.optText(2);
    raw.url = row.text(3);
    if (const auto seconds = row.optInt64(4))
        raw.lastUpdateDate = QDateTime::fromSecsSinceEpoch(*seconds);
    raw.overwriteType = orFail(ColumnConverters::enumFromSql<OverwriteType>(row.text(5)));
    if (const auto script = row.optInt64(6))
        raw.scriptId = ScriptId(*script);
    raw.autoUpdateDurationMillis = row.int64(7);
    raw.subscriptionInfo = orFail(ColumnConverters::subscriptionInfoFromSql(row.optText(8)));
    raw.autoUpdate = row.boolean(9);
    raw.selectedMap = orFail(ColumnConverters::stringMapFromSql(row.text(10)));
    raw.unfoldSet = orFail(ColumnConverters::stringSetFromSql(row.text(11)));
    raw.order = row.optInt64(12);
    return raw;
}

Json RawProfile::toJson() const
{
    Json unfold = Json::array();
    for (const QString &item : *unfoldSet)
        unfold.push_back(item);
    return JsonObjectWriter(13)
        .add("id", id)
        .add("label", label)
        .add("currentGroupName", jsonOrNull(currentGroupName))
        .add("url", url)
        .add("lastUpdateDate", lastUpdateDate ? Json(IsoDateTime::format(*lastUpdateDate)) : Json(nullptr))
        .add("overwriteType", overwriteType)
        .add("scriptId", jsonOrNull(scriptId))
        .add("autoUpdateDurationMillis", autoUpdateDurationMillis)
        .add("subscriptionInfo", subscriptionInfo ? subscriptionInfo->toJson() : Json(nullptr))
        .add("autoUpdate", autoUpdate)
        .add("selectedMap", ::toJson(*selectedMap))
        .add("unfoldSet", std::move(unfold))
        .add("order", jsonOrNull(order))
        .take();
}

QString RawProfile::toString() const
{
    return RecordText(u"RawProfile"_s)
        .field(u"id", id)
        .field(u"label", label)
        .field(u"currentGroupName", currentGroupName)
        .field(u"url", url)
        .field(u"lastUpdateDate", dateText(lastUpdateDate))
        .field(u"overwriteType", overwriteType)
        .field(u"scriptId", scriptId)
        .field(u"autoUpdateDurationMillis", autoUpdateDurationMillis)
        .field(u"subscriptionInfo", subscriptionInfo)
        .field(u"autoUpdate", autoUpdate)
        .field(u"selectedMap", selectedMap)
        .field(u"unfoldSet", unfoldSet)
        .field(u"order", order)
        .str();
}

size_t qHash(const RawProfile &row, size_t seed)
{
    return recordHash(seed, row.id, row.label, row.currentGroupName, row.url, row.lastUpdateDate, row.overwriteType,
        row.scriptId, row.autoUpdateDurationMillis, row.subscriptionInfo, row.autoUpdate, row.selectedMap,
        row.unfoldSet, row.order);
}

ProfilesCompanion ProfilesCompanion::insert(QString label, QString url, OverwriteType overwriteType,
    qint64 autoUpdateDurationMillis, bool autoUpdate, Shared<TextMap> selectedMap, Shared<TextSet> unfoldSet)
{
    ProfilesCompanion companion;
    companion.label = std::move(label);
    companion.url = std::move(url);
    companion.overwriteType = overwriteType;
    companion.autoUpdateDurationMillis = autoUpdateDurationMillis;
    companion.autoUpdate = autoUpdate;
    companion.selectedMap = std::move(selectedMap);
    companion.unfoldSet = std::move(unfoldSet);
    return companion;
}

SqlColumns ProfilesCompanion::toColumns() const
{
    return ColumnBinder()
        .add(u"id"_s, id)
        .add(u"label"_s, label)
        .add(u"current_group_name"_s, currentGroupName)
        .add(u"url"_s, url)
        .add(u"last_update_date"_s, lastUpdateDate)
        .add(u"overwrite_type"_s, overwriteType,
            [](OverwriteType type) -> QVariant { return ColumnConverters::enumToSql(type); })
        .add(u"script_id"_s, scriptId)
        .add(u"auto_update_duration_millis"_s, autoUpdateDurationMillis)
        .add(u"subscription_info"_s, subscriptionInfo,
            [](const std::optional<SubscriptionInfo> &info) {
                return ColumnBinder::sqlValue(ColumnConverters::subscriptionInfoToSql(info));
            })
        .add(u"auto_update"_s, autoUpdate)
        .add(u"selected_map"_s, selectedMap,
            [](const Shared<TextMap> &map) -> QVariant { return ColumnConverters::stringMapToSql(*map); })
        .add(u"unfold_set"_s, unfoldSet,
            [](const Shared<TextSet> &set) -> QVariant { return ColumnConverters::stringSetToSql(*set); })
        .add(u"order"_s, order)
        .take();
}

QString ProfilesCompanion::toString() const
{
    return RecordText(u"ProfilesCompanion"_s)
        .field(u"id", id)
        .field(u"label", label)
        .field(u"currentGroupName", currentGroupName)
        .field(u"url", url)
        .field(u"lastUpdateDate", lastUpdateDate)
        .field(u"overwriteType", overwriteType)
        .field(u"scriptId", scriptId)
        .field(u"autoUpdateDurationMillis", autoUpdateDurationMillis)
        .field(u"subscriptionInfo", subscriptionInfo)
        .field(u"autoUpdate", autoUpdate)
        .field(u"selectedMap", selectedMap)
        .field(u"unfoldSet", unfoldSet)
        .field(u"order", order)
        .str();
}

Profile RawProfilExt::toProfile(const RawProfile &row)
{
    Profile profile;
    profile.id = row.id;
    profile.label = row.label;
    profile.currentGroupName = row.currentGroupName;
    profile.url = row.url;
    profile.lastUpdateDate = row.lastUpdateDate;
    profile.autoUpdateDuration = std::chrono::milliseconds(row.autoUpdateDurationMillis);
    profile.subscriptionInfo = row.subscriptionInfo;
    profile.autoUpdate = row.autoUpdate;
    profile.selectedMap = row.selectedMap;
    profile.unfoldSet = row.unfoldSet;
    profile.overwriteType = row.overwriteType;
    profile.scriptId = row.scriptId;
    profile.order = row.order;
    return profile;
}

ProfilesCompanion ProfilesCompanionExt::toCompanion(const Profile &profile, std::optional<qint64> order)
{
    ProfilesCompanion companion;
    companion.id = profile.id;
    companion.label = profile.label;
    companion.currentGroupName = profile.currentGroupName;
    companion.url = profile.url;
    companion.lastUpdateDate = profile.lastUpdateDate;
    companion.overwriteType = profile.overwriteType;
    companion.scriptId = profile.scriptId;
    companion.autoUpdateDurationMillis = static_cast<qint64>(
        std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count());
    companion.subscriptionInfo = profile.subscriptionInfo;
    companion.autoUpdate = profile.autoUpdate;
    companion.selectedMap = profile.selectedMap;
    companion.unfoldSet = profile.unfoldSet;
    companion.order = order ? order : profile.order;
    return companion;
}
