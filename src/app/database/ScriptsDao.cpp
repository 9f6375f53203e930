#include "database/ScriptsDao.h"

#include "database/Schema.h"

using namespace Qt::StringLiterals;

const TableInfo ScriptsDao::table{Tables::scripts, {u"id"_s}};

namespace
{
    Script readScript(const SqlRow &row)
    {
        return RawScript{row.int64(0), row.text(1), QDateTime::fromSecsSinceEpoch(row.int64(2))}.toScript();
    }
}

ScriptsCompanion ScriptsCompanion::fromScript(const Script &script)
{
    return {{
        {u"id"_s, script.id},
        {u"label"_s, TableOps::text(script.label)},
        {u"last_update_time"_s, script.lastUpdateTime.toSecsSinceEpoch()},
    }};
}

Query<QList<Script>> ScriptsDao::query() const
{
    return {m_database, {Tables::scripts}, [](SqlSession &session) {
                return session.selectAll<Script>(u"SELECT id, label, last_update_time FROM scripts"_s, {}, readScript);
            }};
}

Query<std::optional<Script>> ScriptsDao::get(qint64 id) const
{
    return {m_database, {Tables::scripts}, [id](SqlSession &session) {
                return session.selectOptional<Script>(
                    u"SELECT id, label, last_update_time FROM scripts WHERE id = ?"_s, {id}, readScript);
            }};
}

void ScriptsDao::setAllWithBatch(Batch &batch, const QList<Script> &scripts) const
{
    QList<SqlColumns> rows;
    QVariantList ids;
    for (const Script &script : scripts)
    {
        ids.append(script.id);
        rows.append(ScriptsCompanion::fromScript(script).columns);
    }
    TableOps::setAll(batch, table, rows, TableOps::notIn(u"id"_s, ids), false);
}

Query<QStringList> ScriptsDao::fileNames() const
{
    return {m_database, {Tables::scripts}, [](SqlSession &session) {
                return session.selectAll<QString>(u"SELECT id FROM scripts"_s, {}, [](const SqlRow &row) -> QString {
                    return QString::number(row.int64(0)) + u".js"_s;
                });
            }};
}
