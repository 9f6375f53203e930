#pragma once

#include <QString>

#include "common/json/Json.h"
#include "database/ColumnValue.h"
#include "database/TableOps.h"

class SqlRow;

/// An icon address and when it was last recorded (ms since the epoch): one
/// row of the icon_records table.
struct IconRecord
{
    QString url;
    qint64 lastAccessed = 0;

    [[nodiscard]] static QString selectColumns();
    [[nodiscard]] static IconRecord fromRow(const SqlRow &row);

    /// The field names as keys; not stored anywhere.
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const IconRecord &) const = default;
};

size_t qHash(const IconRecord &row, size_t seed = 0);

/// The write record of the icon_records table. The table keeps SQLite's
/// implicit rowid; nothing of ours sets it.
struct IconRecordsCompanion
{
    static const TableInfo table;

    ColumnValue<QString> url;
    ColumnValue<qint64> lastAccessed;
    ColumnValue<qint64> rowid;

    /// The insert form: url and time present, rowid absent.
    [[nodiscard]] static IconRecordsCompanion insert(QString url, qint64 lastAccessed);

    [[nodiscard]] SqlColumns toColumns() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const IconRecordsCompanion &) const = default;
};
