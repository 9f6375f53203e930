/*
 * Reads and replaces the rows of the scripts table. The reads do not run here: each returns a
 * Query holding the database, the table name and a function that does the work once given a
 * session. The write only queues its statements on the caller's batch.
 */
#include "database/ScriptsDao.h"

#include "database/Schema.h"

using namespace Qt::StringLiterals;

Query<QList<Script>> ScriptsDao::query() const
{
    return { m_database, { Tables::scripts }, [](SqlSession &session) {
                return session.selectAll<Script>(
                    u"SELECT "_s + RecordColumns::selectColumns<Script>() + u" FROM scripts"_s, {},
                    &RecordColumns::fromRow<Script>);
            } };
}

Query<std::optional<Script>> ScriptsDao::get(ScriptId id) const
{
    // The id is captured by value because the function outlives this call. It is the primary key,
    // so selectOptional cannot meet a second row.
    return { m_database, { Tables::scripts }, [id](SqlSession &session) {
                return session.selectOptional<Script>(
                    u"SELECT "_s + RecordColumns::selectColumns<Script>() + u" FROM scripts WHERE id = ?"_s,
                    { id.value() }, &RecordColumns::fromRow<Script>);
            } };
}

void ScriptsDao::setAllWithBatch(Batch &batch, const QList<Script> &scripts) const
{
    QList<SqlColumns> rows;
    QVariantList ids;
    for (const Script &script : scripts) {
        ids.append(script.id.value());
        rows.append(ScriptsCompanion(script).toColumns());
    }
    // The upserts run before the delete. With ids 1, 2, 3 stored and scripts 2 and 4 given, 2 is
    // updated, 4 inserted, then 1 and 3 deleted. An empty list empties the table.
    TableOps::setAll(batch, ScriptsCompanion::table, rows, TableOps::notIn(u"id"_s, ids), false);
}

Query<QStringList> ScriptsDao::fileNames() const
{
    return { m_database, { Tables::scripts }, [](SqlSession &session) {
                return session.selectAll<QString>(u"SELECT id FROM scripts"_s, {},
                    [](const SqlRow &row) -> QString { return QString::number(row.int64(0)) + u".js"_s; });
            } };
}
