#include "database/ProxyGroupsDao.h"

#include "common/Indexing.h"
#include "common/json/Json.h"
#include "database/ColumnConverters.h"
#include "database/Schema.h"

using namespace Qt::StringLiterals;

const TableInfo ProxyGroupsDao::table{Tables::proxyGroups, {u"id"_s}};

namespace
{
    std::optional<QString> listToSql(const std::optional<QStringList> &list)
    {
        if (!list)
            return std::nullopt;
        return ColumnConverters::stringListToSql(*list);
    }

    std::optional<QStringList> listFromSql(const std::optional<QString> &text)
    {
        if (!text)
            return std::nullopt;
        auto list = ColumnConverters::stringListFromSql(*text);
        if (!list)
            throw SqlFailure(list.error());
        return *list;
    }

    QVariant nullableBool(const std::optional<bool> &value)
    {
        return value ? QVariant(*value ? 1 : 0) : QVariant(QMetaType::fromType<int>());
    }
}

ProxyGroupsCompanion ProxyGroupsCompanion::fromGroup(const ProxyGroup &group, std::optional<qint64> profileId,
                                                     std::optional<QString> order)
{
    using TableOps::nullable;
    return {{
        {u"id"_s, group.id},
        {u"profile_id"_s, nullable(group.profileId ? group.profileId : profileId)},
        {u"name"_s, TableOps::text(group.name)},
        {u"type"_s, coreType(group.type)},
        {u"proxies"_s, nullable(listToSql(group.proxies))},
        {u"use"_s, nullable(listToSql(group.use))},
        {u"url"_s, nullable(group.url)},
        {u"interval"_s, nullable(group.interval)},
        {u"timeout"_s, nullable(group.timeout)},
        {u"max_failed_times"_s, nullable(group.maxFailedTimes)},
        {u"lazy"_s, nullableBool(group.lazy)},
        {u"disable_u_d_p"_s, nullableBool(group.disableUDP)},
        {u"filter"_s, nullable(group.filter)},
        {u"exclude_filter"_s, nullable(group.excludeFilter)},
        {u"exclude_type"_s, nullable(group.excludeType)},
        {u"expected_status"_s, nullable(group.expectedStatus)},
        {u"include_all"_s, nullableBool(group.includeAll)},
        {u"include_all_proxies"_s, nullableBool(group.includeAllProxies)},
        {u"include_all_providers"_s, nullableBool(group.includeAllProviders)},
        {u"hidden"_s, nullableBool(group.hidden)},
        {u"icon"_s, nullable(group.icon)},
        {u"order"_s, nullable(order ? order : group.order)},
    }};
}

QString ProxyGroupsDao::selectColumns()
{
    return uR"("id", "profile_id", "name", "type", "proxies", "use", "url", "interval", "timeout", )"
           uR"("max_failed_times", "lazy", "disable_u_d_p", "filter", "exclude_filter", "exclude_type", )"
           uR"("expected_status", "include_all", "include_all_proxies", "include_all_providers", "hidden", )"
           uR"("icon", "order")"_s;
}

ProxyGroup ProxyGroupsDao::readRow(const SqlRow &row)
{
    ProxyGroup group;
    group.id = row.int64(0);
    group.profileId = row.optInt64(1);
    group.name = row.text(2);
    const QString type = row.text(3);
    const auto parsed = groupTypeParse(type);
    if (!parsed)
        throw SqlFailure(u"unknown group type \"%1\""_s.arg(type));
    group.type = *parsed;
    group.proxies = listFromSql(row.optText(4));
    group.use = listFromSql(row.optText(5));
    group.url = row.optText(6);
    group.interval = row.optInt64(7);
    group.timeout = row.optInt64(8);
    group.maxFailedTimes = row.optInt64(9);
    group.lazy = row.optBoolean(10);
    group.disableUDP = row.optBoolean(11);
    group.filter = row.optText(12);
    group.excludeFilter = row.optText(13);
    group.excludeType = row.optText(14);
    group.expectedStatus = row.optText(15);
    group.includeAll = row.optBoolean(16);
    group.includeAllProxies = row.optBoolean(17);
    group.includeAllProviders = row.optBoolean(18);
    group.hidden = row.optBoolean(19);
    group.icon = row.optText(20);
    group.order = row.optText(21);
    return group;
}

Query<QList<ProxyGroup>> ProxyGroupsDao::query(qint64 profileId) const
{
    return {m_database, {Tables::proxyGroups}, [profileId](SqlSession &session) {
                return session.selectAll<ProxyGroup>(u"SELECT "_s + selectColumns()
                                                         + uR"( FROM proxy_groups WHERE profile_id = ? ORDER BY "order" ASC NULLS LAST)"_s,
                                                     {profileId}, readRow);
            }};
}

Query<qint64> ProxyGroupsDao::count(qint64 profileId) const
{
    return {m_database, {Tables::proxyGroups}, [profileId](SqlSession &session) {
                QSqlQuery query = session.exec(u"SELECT COUNT(*) FROM proxy_groups WHERE profile_id = ?"_s, {profileId});
                if (!query.next() || query.isNull(0))
                    throw SqlFailure(u"count gave no value"_s);
                return query.value(0).toLongLong();
            }};
}

void ProxyGroupsDao::setAllWithBatch(std::optional<qint64> profileId, Batch &batch,
                                     const QList<ProxyGroup> &groups) const
{
    const QStringList keys = Indexing::generateNKeysBetween(static_cast<int>(groups.size()));
    QList<SqlColumns> rows;
    for (qsizetype i = 0; i < groups.size(); ++i)
        rows.append(ProxyGroupsCompanion::fromGroup(groups.at(i), profileId, keys.at(i)).columns);
    const SqlFilter filter = profileId ? SqlFilter{u"profile_id = ?"_s, {*profileId}} : SqlFilter{u"1 = 1"_s, {}};
    TableOps::setAll(batch, table, rows, filter, true);
}

QCoro::Task<DbResult<qint64>> ProxyGroupsDao::order(qint64 profileId, QString key, ProxyGroup group)
{
    const SqlColumns columns = ProxyGroupsCompanion::fromGroup(group, profileId, key).columns;
    const QSet<QString> tables{Tables::proxyGroups};
    return m_database.transaction<qint64>(
        tables, [columns](SqlSession &session) { return TableOps::put(session, table, columns); });
}

QCoro::Task<DbResult<qint64>> ProxyGroupsDao::renameProxies(qint64 profileId, QString newName, QString oldName)
{
    // The names are matched in their JSON string form, quotes included, so a
    // name that is only part of another member never matches.
    const auto element = [](const QString &name) { return QString::fromStdString(Json(name.toStdString()).dump()); };
    const QVariantList params{element(oldName), element(newName), profileId};
    return m_database.customUpdate(
        Tables::proxyGroups, u"UPDATE proxy_groups SET proxies = REPLACE(proxies, ?, ?) WHERE profile_id = ?"_s, params);
}
