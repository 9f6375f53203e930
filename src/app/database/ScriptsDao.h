#pragma once

#include <QList>
#include <QStringList>

#include <optional>

#include "database/Database.h"
#include "database/ScriptsTable.h"
#include "models/Script.h"

/// Override scripts' identities; their texts live in files.
class ScriptsDao final
{
public:
    explicit ScriptsDao(Database &database)
        : m_database(database)
    {
    }

    /// Every script, in the table's natural order.
    [[nodiscard]] Query<QList<Script>> query() const;
    /// The script with that id, if any.
    [[nodiscard]] Query<std::optional<Script>> get(ScriptId id) const;
    /// Makes the table hold exactly `scripts`.
    void setAllWithBatch(Batch &batch, const QList<Script> &scripts) const;
    /// "<id>.js" for every script; no order.
    [[nodiscard]] Query<QStringList> fileNames() const;

private:
    Database &m_database;
};
