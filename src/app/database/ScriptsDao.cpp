#include "database/ScriptsDao.h"

#include "database/Schema.h"

using namespace Qt::StringLiterals;

namespace
{
    Script readScript(const SqlRow &row)
    {
        return RawScriptExt::toScript(RawScript::fromRow(row));
    }
}

Query<QList<Script>> ScriptsDao::query() const
{
    return { m_database, { Tables::scripts }, [](SqlSession &session) {
                return session.selectAll<Script>(
                    u"SELECT "_s + RawScript::selectColumns() + u" FROM scripts"_s, {}, readScript);
            } };
}

Query<std::optional<Script>> ScriptsDao::get(ScriptId id) const
{
    return { m_database, { Tables::scripts }, [id](SqlSession &session) {
                return session.selectOptional<Script>(
                    u"SELECT "_s + RawScript::selectColumns() + u" FROM scripts WHERE id = ?"_s, { id.value() },
                    readScript);
            } };
}

void ScriptsDao::setAllWithBatch(Batch &batch, const QList<Script> &scripts) const
{
    QList<SqlColumns> rows;
    QVariantList ids;
    for (const Script &script : scripts) {
        ids.append(script.id.value());
        rows.append(ScriptsCompanionExt::toCompanion(script).toColumns());
    }
    TableOps::setAll(batch, ScriptsCompanion::table, rows, TableOps::notIn(u"id"_s, ids), false);
}

Query<QStringList> ScriptsDao::fileNames() const
{
    return { m_database, { Tables::scripts }, [](SqlSession &session) {
                return session.selectAll<QString>(u"SELECT id FROM scripts"_s, {},
                    [](const SqlRow &row) -> QString { return QString::number(row.int64(0)) + u".js"_s; });
            } };
}
