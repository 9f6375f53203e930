/*
 * Reads profiles as watchable queries and queues the statements that replace or merge them.
 * setAll() wraps setAllWithBatch() in a batch of its own; the WithBatch methods only add to the
 * caller's batch, so their statements commit together with whatever else it holds.
 */
#include "database/ProfilesDao.h"

#include "database/Schema.h"

using namespace Qt::StringLiterals;

Query<QList<Profile>> ProfilesDao::query() const
{
    return { m_database, { Tables::profiles }, [](SqlSession &session) {
                // The id settles ties between equal or NULL orders, which keeps the list stable.
                return session.selectAll<Profile>(u"SELECT "_s + RecordColumns::selectColumns<Profile>()
                        + uR"( FROM profiles ORDER BY "order" ASC NULLS LAST, id ASC)"_s,
                    {}, &RecordColumns::fromRow<Profile>);
            } };
}

QCoro::Task<DbResult<void>> ProfilesDao::setAll(QList<Profile> profiles)
{
    // The lambda borrows `profiles`, which ends with this call, so it must be run before batch()
    // returns its task.
    return m_database.batch([this, &profiles](Batch &batch) { setAllWithBatch(batch, profiles); });
}

void ProfilesDao::setAllWithBatch(Batch &batch, const QList<Profile> &profiles) const
{
    QList<SqlColumns> rows;
    QVariantList ids;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        ids.append(profiles.at(i).id.value());
        // The list position replaces the profile's own order: the third profile is stored with
        // order 2.
        rows.append(ProfilesCompanionExt::toCompanion(profiles.at(i), static_cast<qint64>(i)).toColumns());
    }
    // Matches the stored rows missing from the new list: with 1, 2 and 3 stored and 1 and 3 given,
    // only profile 2 is dropped.
    const SqlFilter dropped = TableOps::notIn(u"id"_s, ids);
    // The schema's cascades need foreign keys switched on, which they are
    // not: the groups and links of the profiles about to go are deleted here,
    // in the same transaction, while those rows still name them.
    const QString droppedIds = u"SELECT id FROM profiles WHERE "_s + dropped.where;
    batch.add(
        Tables::proxyGroups, u"DELETE FROM proxy_groups WHERE profile_id IN ("_s + droppedIds + u')', dropped.params);
    batch.add(Tables::profileRuleLinks, u"DELETE FROM profile_rule_mapping WHERE profile_id IN ("_s + droppedIds + u')',
        dropped.params);
    TableOps::setAll(batch, ProfilesCompanion::table, rows, dropped, false);
}

// Merges: only present columns are written, and profiles not in the list stay.
void ProfilesDao::putAllWithBatch(Batch &batch, const QList<ProfilesCompanion> &companions) const
{
    for (const auto &companion : companions)
        TableOps::putWithBatch(batch, ProfilesCompanion::table, companion.toColumns());
}

Query<QStringList> ProfilesDao::fileNames() const
{
    return { m_database, { Tables::profiles }, [](SqlSession &session) {
                return session.selectAll<QString>(u"SELECT id FROM profiles"_s, {},
                    [](const SqlRow &row) -> QString { return QString::number(row.int64(0)) + u".yaml"_s; });
            } };
}
