/*
 * Reads, replaces, reorders and renames within the proxy groups of a profile. Position is held in
 * an order key per row, so moving one group rewrites that row alone, while setAllWithBatch() gives
 * the whole list new keys. Each write goes through ProxyGroupsCompanionExt::toCompanion(), which
 * settles the profile id and key a row is stored with.
 */
#include "database/ProxyGroupsDao.h"

#include "common/Indexing.h"
#include "database/Schema.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

Query<QList<ProxyGroup>> ProxyGroupsDao::query(ProfileId profileId) const
{
    return { m_database, { Tables::proxyGroups }, [profileId](SqlSession &session) {
                return session.selectAll<ProxyGroup>(u"SELECT "_s + RecordColumns::selectColumns<ProxyGroup>()
                        + uR"( FROM proxy_groups WHERE profile_id = ? ORDER BY "order" ASC NULLS LAST)"_s,
                    { profileId.value() }, &RecordColumns::fromRow<ProxyGroup>);
            } };
}

Query<qint64> ProxyGroupsDao::count(ProfileId profileId) const
{
    return { m_database, { Tables::proxyGroups }, [profileId](SqlSession &session) {
                QSqlQuery query
                    = session.exec(u"SELECT COUNT(*) FROM proxy_groups WHERE profile_id = ?"_s, { profileId.value() });
                // COUNT(*) gives one row even for a profile without groups (0), so a missing value
                // is a failure and not an empty result.
                if (!query.next() || query.isNull(0))
                    throw SqlFailure(u"count gave no value"_s);
                return query.value(0).toLongLong();
            } };
}

void ProxyGroupsDao::setAllWithBatch(
    std::optional<ProfileId> profileId, Batch &batch, const QList<ProxyGroup> &groups) const
{
    // One key per group, matched by index below: the key at i replaces whatever key the group at i
    // carried.
    const QStringList keys = Indexing::generateNKeysBetween(static_cast<int>(groups.size()));
    QList<SqlColumns> rows;
    for (qsizetype i = 0; i < groups.size(); ++i)
        rows.append(ProxyGroupsCompanionExt::toCompanion(groups.at(i), profileId, OrderKey(keys.at(i))).toColumns());
    // Without a profile id the filter matches every row, so the replacement covers the whole
    // table.
    const SqlFilter filter
        = profileId ? SqlFilter { u"profile_id = ?"_s, { profileId->value() } } : SqlFilter { u"1 = 1"_s, {} };
    TableOps::setAll(batch, ProxyGroupsCompanion::table, rows, filter, true);
}

QCoro::Task<DbResult<qint64>> ProxyGroupsDao::order(ProfileId profileId, OrderKey key, ProxyGroup group)
{
    // Every column is written, not just the key, so `group` must carry the current values of its
    // other fields.
    const SqlColumns columns = ProxyGroupsCompanionExt::toCompanion(group, profileId, key).toColumns();
    const QSet<QString> tables { Tables::proxyGroups };
    return m_database.transaction<qint64>(tables,
        [columns](SqlSession &session) { return TableOps::put(session, ProxyGroupsCompanion::table, columns); });
}

QCoro::Task<DbResult<qint64>> ProxyGroupsDao::renameProxies(ProfileId profileId, QString newName, QString oldName)
{
    // Each member list is decoded and written back whole, so only whole
    // members match, whatever quotes or backslashes the names hold.
    const QSet<QString> tables { Tables::proxyGroups };
    return m_database.transaction<qint64>(tables, [profileId, newName, oldName](SqlSession &session) {
        // Reading inside the write transaction keeps other writes from falling between the read
        // and the updates.
        const QList<ProxyGroup> groups = session.selectAll<ProxyGroup>(
            u"SELECT "_s + RecordColumns::selectColumns<ProxyGroup>() + u" FROM proxy_groups WHERE profile_id = ?"_s,
            { profileId.value() }, &RecordColumns::fromRow<ProxyGroup>);
        qint64 changed = 0;
        for (ProxyGroup group : groups) {
            // Groups with no member list or without the old name are neither rewritten nor
            // counted.
            if (!group.proxies || !group.proxies->contains(oldName))
                continue;
            // Repeated members are all renamed: a, b, a with a renamed to c becomes c, b, c.
            for (QString &member : *group.proxies)
                if (member == oldName)
                    member = newName;
            // No order is passed, so the group keeps its stored key and its position.
            TableOps::put(session, ProxyGroupsCompanion::table,
                ProxyGroupsCompanionExt::toCompanion(group, profileId, std::nullopt).toColumns());
            // Counts groups, not members: the example above adds one.
            ++changed;
        }
        return changed;
    });
}
