/*
 * Runs SQL on one connection and reads the resulting rows, turning each failure it detects into a
 * thrown SqlFailure. exec prepares a fresh query per call, while execPrepared keeps one per SQL
 * text for repeated writes. On the reading side, the plain readers go through required, and the
 * optional ones test for NULL first and then call the plain reader.
 */
#include "database/SqlSession.h"

#include <QSqlError>
#include <QSqlRecord>

using namespace Qt::StringLiterals;

QString SqlRow::columnName(int column) const
{
    return m_query.record().fieldName(column);
}

QVariant SqlRow::required(int column) const
{
    // Without this check a NULL would convert silently to 0 or an empty text.
    if (m_query.isNull(column))
        throw SqlFailure(u"NULL in NOT NULL column %1"_s.arg(columnName(column)));
    return m_query.value(column);
}

template <typename T> std::optional<T> SqlRow::unlessNull(int column, T (SqlRow::*read)(int) const) const
{
    if (m_query.isNull(column))
        return std::nullopt;
    // Calls the plain reader passed in, so both variants convert alike: optBoolean gives true for
    // 2, as boolean does, and nothing for NULL.
    return (this->*read)(column);
}

qint64 SqlRow::int64(int column) const
{
    return required(column).toLongLong();
}

std::optional<qint64> SqlRow::optInt64(int column) const
{
    return unlessNull(column, &SqlRow::int64);
}

bool SqlRow::boolean(int column) const
{
    return int64(column) != 0;
}

std::optional<bool> SqlRow::optBoolean(int column) const
{
    return unlessNull(column, &SqlRow::boolean);
}

QString SqlRow::text(int column) const
{
    return required(column).toString();
}

std::optional<QString> SqlRow::optText(int column) const
{
    return unlessNull(column, &SqlRow::text);
}

QSqlQuery SqlSession::exec(const QString &sql, const QVariantList &params)
{
    QSqlQuery query(m_db);
    // Must be set before the query runs; rows can then be read only once, front to back.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw SqlFailure(query.lastError().text() + u" ("_s + sql + u')');
    // Values bind by position: index 0 fills the first "?".
    for (qsizetype i = 0; i < params.size(); ++i)
        query.bindValue(static_cast<int>(i), params.at(i));
    if (!query.exec())
        throw SqlFailure(query.lastError().text() + u" ("_s + sql + u')');
    return query;
}

void SqlSession::execPrepared(const QString &sql, const QVariantList &params)
{
    auto found = m_prepared.find(sql);
    if (found == m_prepared.end()) {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw SqlFailure(query.lastError().text() + u" ("_s + sql + u')');
        // Stored only after a successful prepare, so a text that failed is prepared anew next
        // time.
        found = m_prepared.emplace(sql, std::move(query)).first;
    }
    QSqlQuery &query = found->second;
    // Overwrites the values left by the previous run of the same statement.
    for (qsizetype i = 0; i < params.size(); ++i)
        query.bindValue(static_cast<int>(i), params.at(i));
    if (!query.exec())
        throw SqlFailure(query.lastError().text() + u" ("_s + sql + u')');
    // Resets the statement, so none is left in progress at the commit.
    query.finish();
}

void SqlSession::releasePrepared()
{
    m_prepared.clear();
}

qint64 SqlSession::execAffected(const QString &sql, const QVariantList &params)
{
    // The temporary query lives until the count has been read.
    return exec(sql, params).numRowsAffected();
}

int SqlSession::userVersion()
{
    QSqlQuery query = exec(u"PRAGMA user_version"_s);
    return query.next() ? query.value(0).toInt() : 0;
}

void SqlSession::setUserVersion(int version)
{
    // PRAGMA takes no bound parameters; the value is our own integer.
    exec(u"PRAGMA user_version = %1"_s.arg(version));
}
