/*
 * Builds and runs the writes shared by all tables from a TableInfo and a list of present columns.
 * put checks a row and writes it at once; putWithBatch makes the same check but queues the work,
 * and setAll combines queued upserts with one queued delete. The SQL text and the values are built
 * separately from the same column list, so its order ties each value to its "?".
 */
#include "database/TableOps.h"

#include <algorithm>

#include "database/Batch.h"
#include "database/SqlSession.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace TableOps
{
    QString upsertSql(const TableInfo &table, const SqlColumns &columns)
    {
        QStringList names;
        QStringList marks;
        QStringList updates;
        for (const auto &[column, value] : columns) {
            names.append(sqlName(column));
            marks.append(u"?"_s);
            // Key columns already match on a conflict, so only the others are updated. Writing id
            // and label ends in DO UPDATE SET "label" = excluded."label", where excluded is the
            // row that was to be inserted. Columns not given keep their stored values.
            if (!table.primaryKey.contains(column))
                updates.append(sqlName(column) + u" = excluded."_s + sqlName(column));
        }
        QStringList keys;
        for (const QString &key : table.primaryKey)
            keys.append(sqlName(key));
        QString sql = u"INSERT INTO "_s + table.name + u" ("_s + names.join(u", "_s) + u") VALUES ("_s
            + marks.join(u", "_s) + u") ON CONFLICT ("_s + keys.join(u", "_s) + u") DO "_s;
        // A row made of key columns alone has nothing to update, and an empty SET list would be a
        // syntax error.
        sql += updates.isEmpty() ? u"NOTHING"_s : u"UPDATE SET "_s + updates.join(u", "_s);
        return sql;
    }

    QVariantList values(const SqlColumns &columns)
    {
        QVariantList list;
        list.reserve(columns.size());
        for (const auto &column : columns)
            list.append(column.second);
        return list;
    }

    tl::expected<void, QString> checkInsert(const TableInfo &table, const SqlColumns &columns)
    {
        const auto find = [&columns](const QString &name) {
            return std::find_if(
                columns.cbegin(), columns.cend(), [&name](const auto &column) { return column.first == name; });
        };
        // Absent and NULL are separate cases: a required column must be listed, while a NOT NULL
        // column may be missing but must not be listed with a null value. The first problem found
        // is returned.
        for (const QString &name : table.required)
            if (find(name) == columns.cend())
                return tl::unexpected(table.name + u": required column "_s + name + u" is absent"_s);
        for (const QString &name : table.notNull) {
            const auto it = find(name);
            if (it != columns.cend() && it->second.isNull())
                return tl::unexpected(table.name + u": NULL for NOT NULL column "_s + name);
        }
        return {};
    }

    qint64 put(SqlSession &session, const TableInfo &table, const SqlColumns &columns)
    {
        if (const auto checked = checkInsert(table, columns); !checked)
            throw SqlFailure(checked.error());
        // When the row exists and is only updated, SQLite does not report its id here, so the
        // result identifies a row only after a real insert.
        return session.exec(upsertSql(table, columns), values(columns)).lastInsertId().toLongLong();
    }

    void putWithBatch(Batch &batch, const TableInfo &table, const SqlColumns &columns)
    {
        if (const auto checked = checkInsert(table, columns); !checked) {
            // Fails when the batch runs, so the whole transaction rolls back.
            batch.addStep({ table.name }, [error = checked.error()](SqlSession &) { throw SqlFailure(error); });
            return;
        }
        Batch::UpsertText &last = batch.lastUpsert();
        // The sizes are compared first because std::equal reads as many names as columns has.
        // Order counts too, since the text's "?" marks follow it.
        const bool sameShape = last.table == table.name && last.columns.size() == columns.size()
            && std::equal(columns.cbegin(), columns.cend(), last.columns.cbegin(),
                [](const auto &column, const QString &name) { return column.first == name; });
        // Rows of one shape share a text: three scripts with the same columns build it once, and a
        // row lacking one of them builds it again.
        if (!sameShape) {
            last.table = table.name;
            last.columns.clear();
            for (const auto &column : columns)
                last.columns.append(column.first);
            last.sql = upsertSql(table, columns);
        }
        batch.add(table.name, last.sql, values(columns));
    }

    qint64 remove(SqlSession &session, const QString &table, const SqlFilter &filter)
    {
        // The filter must not be empty, as a bare WHERE is invalid SQL.
        return session.execAffected(u"DELETE FROM "_s + table + u" WHERE "_s + filter.where, filter.params);
    }

    void setAll(
        Batch &batch, const TableInfo &table, const QList<SqlColumns> &rows, const SqlFilter &filter, bool preDelete)
    {
        // With the delete last, the filter must not match the rows just written or they would be
        // lost again; with preDelete it may, since they are written afterwards.
        const QString deleteSql = u"DELETE FROM "_s + table.name + u" WHERE "_s + filter.where;
        if (preDelete)
            batch.add(table.name, deleteSql, filter.params);
        for (const SqlColumns &row : rows)
            putWithBatch(batch, table, row);
        if (!preDelete)
            batch.add(table.name, deleteSql, filter.params);
    }

    SqlFilter notIn(const QString &column, const QVariantList &values)
    {
        // One JSON parameter instead of one per value, so large lists stay
        // under SQLite's limit on bound variables.
        Json array = Json::array();
        // Texts stay JSON strings and everything else becomes an integer, so the values compare
        // with text or integer columns. Ids 2 and 4 give the parameter [2,4]. With a non-empty
        // list, a row whose column is NULL is not matched.
        for (const QVariant &value : values) {
            if (value.typeId() == QMetaType::QString)
                array.push_back(value.toString().toStdString());
            else
                array.push_back(value.toLongLong());
        }
        return { sqlName(column) + u" NOT IN (SELECT value FROM json_each(?))"_s,
            { QString::fromStdString(array.dump()) } };
    }

    std::optional<qint64> count(SqlSession &session, const QString &table)
    {
        QSqlQuery query = session.exec(u"SELECT COUNT(*) FROM "_s + table);
        // COUNT returns a row even for an empty table, which therefore gives 0 rather than
        // nothing.
        if (!query.next() || query.isNull(0))
            return std::nullopt;
        return query.value(0).toLongLong();
    }
}
