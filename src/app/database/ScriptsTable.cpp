/*
 * Maps a script between its table row, its write record, the Script model and its JSON and text
 * forms. Reads go from selectColumns through fromRow to toScript; writes go from toCompanion or
 * insert through toColumns to the upsert, which is checked against the table description.
 */
#include "database/ScriptsTable.h"

#include "database/Schema.h"
#include "database/SqlSession.h"
#include "models/IsoDateTime.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

// id is not required, so an insert may omit it and let SQLite assign one, but an id that is given
// must not be NULL.
const TableInfo ScriptsCompanion::table {
    Tables::scripts,
    { u"id"_s },
    { u"label"_s, u"last_update_time"_s },
    { u"id"_s, u"label"_s, u"last_update_time"_s },
};

QString RawScript::selectColumns()
{
    return u"id, label, last_update_time"_s;
}

RawScript RawScript::fromRow(const SqlRow &row)
{
    // Positions follow the order in selectColumns, so both must change together. The time is
    // stored in whole seconds: 60 reads back as one minute after the epoch.
    return { ScriptId(row.int64(0)), row.text(1), QDateTime::fromSecsSinceEpoch(row.int64(2)) };
}

Json RawScript::toJson() const
{
    return JsonObjectWriter(3)
        .add("id", id)
        .add("label", label)
        .add("lastUpdateTime", IsoDateTime::format(lastUpdateTime))
        .take();
}

QString RawScript::toString() const
{
    return RecordText(u"RawScript"_s)
        .field(u"id", id)
        .field(u"label", label)
        .field(u"lastUpdateTime", IsoDateTime::format(lastUpdateTime))
        .str();
}

size_t qHash(const RawScript &row, size_t seed)
{
    return recordHash(seed, row.id, row.label, row.lastUpdateTime);
}

ScriptsCompanion ScriptsCompanion::insert(QString label, QDateTime lastUpdateTime)
{
    // id stays absent, which marks a new row.
    ScriptsCompanion companion;
    companion.label = std::move(label);
    companion.lastUpdateTime = std::move(lastUpdateTime);
    return companion;
}

SqlColumns ScriptsCompanion::toColumns() const
{
    // Keep this order fixed: putWithBatch reuses its SQL text only when the columns match in order
    // as well as in name.
    return ColumnBinder().add(u"id"_s, id).add(u"label"_s, label).add(u"last_update_time"_s, lastUpdateTime).take();
}

QString ScriptsCompanion::toString() const
{
    return RecordText(u"ScriptsCompanion"_s)
        .field(u"id", id)
        .field(u"label", label)
        .field(u"lastUpdateTime", lastUpdateTime)
        .str();
}

Script RawScriptExt::toScript(const RawScript &row)
{
    return Script { row.id, row.label, row.lastUpdateTime };
}

ScriptsCompanion ScriptsCompanionExt::toCompanion(const Script &script)
{
    // Sets all three columns, id included, so writing an existing script updates its row.
    ScriptsCompanion companion;
    companion.id = script.id;
    companion.label = script.label;
    companion.lastUpdateTime = script.lastUpdateTime;
    return companion;
}
