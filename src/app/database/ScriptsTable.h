#pragma once

#include <QDateTime>
#include <QString>

#include "common/json/Json.h"
#include "database/ColumnValue.h"
#include "database/TableOps.h"
#include "models/Script.h"

class SqlRow;

/// One row of the scripts table.
struct RawScript
{
    ScriptId id;
    QString label;
    QDateTime lastUpdateTime;

    [[nodiscard]] static QString selectColumns();
    [[nodiscard]] static RawScript fromRow(const SqlRow &row);

    /// The field names as keys; not stored anywhere.
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const RawScript &) const = default;
};

size_t qHash(const RawScript &row, size_t seed = 0);

/// The write record of the scripts table: each column absent or present.
struct ScriptsCompanion
{
    static const TableInfo table;

    ColumnValue<ScriptId> id;
    ColumnValue<QString> label;
    ColumnValue<QDateTime> lastUpdateTime;

    /// The insert form: label and time present, id absent.
    [[nodiscard]] static ScriptsCompanion insert(QString label, QDateTime lastUpdateTime);

    [[nodiscard]] SqlColumns toColumns() const;
    [[nodiscard]] QString toString() const;
    bool operator==(const ScriptsCompanion &) const = default;
};

namespace RawScriptExt
{
    [[nodiscard]] Script toScript(const RawScript &row);
}

namespace ScriptsCompanionExt
{
    /// All three columns from the script.
    [[nodiscard]] ScriptsCompanion toCompanion(const Script &script);
}
