#pragma once

#include <QDateTime>
#include <QList>
#include <QStringList>

#include <optional>

#include "database/Database.h"
#include "database/TableOps.h"
#include "models/Script.h"

/// One row of the scripts table.
struct RawScript
{
    qint64 id = 0;
    QString label;
    QDateTime lastUpdateTime;

    [[nodiscard]] Script toScript() const { return Script{id, label, lastUpdateTime}; }
    bool operator==(const RawScript &) const = default;
};

/// The write record of the scripts table: the present columns.
struct ScriptsCompanion
{
    SqlColumns columns;

    [[nodiscard]] static ScriptsCompanion fromScript(const Script &script);
};

/// Override scripts' identities; their texts live in files.
class ScriptsDao final
{
public:
    static const TableInfo table;

    explicit ScriptsDao(Database &database)
        : m_database(database)
    {
    }

    /// Every script, in the table's natural order.
    [[nodiscard]] Query<QList<Script>> query() const;
    /// The script with that id, if any.
    [[nodiscard]] Query<std::optional<Script>> get(qint64 id) const;
    /// Makes the table hold exactly `scripts`.
    void setAllWithBatch(Batch &batch, const QList<Script> &scripts) const;
    /// "<id>.js" for every script; no order.
    [[nodiscard]] Query<QStringList> fileNames() const;

private:
    Database &m_database;
};
