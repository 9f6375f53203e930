#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>
#include <unordered_map>

#include "database/DatabaseError.h"

/// Reads the columns of the current row of a query; a NULL where a value is
/// required throws SqlFailure, which fails the whole read.
class SqlRow
{
public:
    explicit SqlRow(const QSqlQuery &query)
        : m_query(query)
    {
    }

    [[nodiscard]] bool isNull(int column) const { return m_query.isNull(column); }
    [[nodiscard]] QVariant value(int column) const { return m_query.value(column); }

    [[nodiscard]] qint64 int64(int column) const;
    [[nodiscard]] std::optional<qint64> optInt64(int column) const;
    [[nodiscard]] bool boolean(int column) const;
    [[nodiscard]] std::optional<bool> optBoolean(int column) const;
    [[nodiscard]] QString text(int column) const;
    [[nodiscard]] std::optional<QString> optText(int column) const;

private:
    [[nodiscard]] QString columnName(int column) const;
    /// The column's value; NULL throws.
    [[nodiscard]] QVariant required(int column) const;
    /// Nothing for NULL, otherwise what `read` makes of the column.
    template <typename T> [[nodiscard]] std::optional<T> unlessNull(int column, T (SqlRow::*read)(int) const) const;

    const QSqlQuery &m_query;
};

/// The connection as seen by code running on the database thread. Every
/// statement takes its values as bound "?" parameters. Failures throw
/// SqlFailure (caught by the worker).
class SqlSession
{
public:
    explicit SqlSession(QSqlDatabase db)
        : m_db(std::move(db))
    {
    }

    /// Runs one statement; returns the executed query for reading rows.
    QSqlQuery exec(const QString &sql, const QVariantList &params = {});

    /// Rows changed by one statement.
    qint64 execAffected(const QString &sql, const QVariantList &params = {});

    /// Runs a statement that returns no rows through a statement prepared
    /// once per text and kept until releasePrepared(): a batch writes
    /// thousands of rows with a handful of texts, and preparing dominated.
    void execPrepared(const QString &sql, const QVariantList &params);
    /// Finalises the statements execPrepared kept.
    void releasePrepared();

    /// Every row, mapped in the order SQLite returns them.
    template <class T>
    QList<T> selectAll(const QString &sql, const QVariantList &params, const std::function<T(const SqlRow &)> &map)
    {
        QSqlQuery query = exec(sql, params);
        QList<T> rows;
        while (query.next())
            rows.append(map(SqlRow(query)));
        return rows;
    }

    /// At most one row; more than one is an error.
    template <class T>
    std::optional<T> selectOptional(
        const QString &sql, const QVariantList &params, const std::function<T(const SqlRow &)> &map)
    {
        auto rows = selectAll<T>(sql, params, map);
        if (rows.size() > 1)
            throw SqlFailure(QStringLiteral("expected at most one row, got %1").arg(rows.size()));
        if (rows.isEmpty())
            return std::nullopt;
        return rows.first();
    }

    [[nodiscard]] QSqlDatabase &db() { return m_db; }

    [[nodiscard]] int userVersion();
    void setUserVersion(int version);

private:
    QSqlDatabase m_db;
    std::unordered_map<QString, QSqlQuery> m_prepared;
};
