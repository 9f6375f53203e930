#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <tl/expected.hpp>

#include <optional>

class Batch;
class SqlSession;

/// A table as the generic operations see it.
struct TableInfo
{
    QString name;
    QStringList primaryKey;
    /// Columns an insert must give.
    QStringList required;
    /// Columns that never hold NULL.
    QStringList notNull;
};

/// The present columns of a write record, in column order; a null QVariant
/// of the column's type writes NULL.
using SqlColumns = QList<QPair<QString, QVariant>>;

/// A WHERE clause with its bound parameters (column names are our own).
struct SqlFilter
{
    QString where;
    QVariantList params;
};

/// Insert-or-update, delete by filter, set-all and counting on any table.
namespace TableOps
{
    /// INSERT of the present columns; on a primary-key conflict the present
    /// columns of the existing row are updated.
    [[nodiscard]] QString upsertSql(const TableInfo &table, const SqlColumns &columns);
    [[nodiscard]] QVariantList values(const SqlColumns &columns);

    /// The integrity check of an insert: every required column present, no
    /// NULL in a NOT NULL column. The error names the table and the column.
    [[nodiscard]] tl::expected<void, QString> checkInsert(const TableInfo &table, const SqlColumns &columns);

    /// Returns the row id SQLite reports. A row failing checkInsert is
    /// refused before any statement runs.
    qint64 put(SqlSession &session, const TableInfo &table, const SqlColumns &columns);
    /// Queues the upsert; a row failing checkInsert fails the batch.
    void putWithBatch(Batch &batch, const TableInfo &table, const SqlColumns &columns);

    /// Returns the rows deleted.
    qint64 remove(SqlSession &session, const QString &table, const SqlFilter &filter);

    /// Queues the upserts of `rows` and a DELETE of the rows matching
    /// `filter`: the delete first with `preDelete`, else last.
    void setAll(Batch &batch, const TableInfo &table, const QList<SqlColumns> &rows, const SqlFilter &filter,
        bool preDelete = false);

    /// The rows whose column is none of the values (an empty list matches every row).
    [[nodiscard]] SqlFilter notIn(const QString &column, const QVariantList &values);

    /// Rows of the table; none when SQLite gives no value.
    std::optional<qint64> count(SqlSession &session, const QString &table);

    /// A present text; an empty text is stored as "", never as NULL.
    inline QVariant text(const QString &value)
    {
        return value.isNull() ? QVariant(QStringLiteral("")) : QVariant(value);
    }
}

/// Quotes a column name for SQL ("order" is a keyword).
inline QString sqlName(const QString &column)
{
    return QLatin1Char('"') + column + QLatin1Char('"');
}
