#include "database/IconRecordsTable.h"

#include "database/Schema.h"
#include "database/SqlSession.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

const TableInfo IconRecordsCompanion::table {
    Tables::iconRecords,
    { u"url"_s },
    { u"url"_s, u"last_accessed"_s },
    { u"url"_s, u"last_accessed"_s },
};

QString IconRecord::selectColumns()
{
    return u"url, last_accessed"_s;
}

IconRecord IconRecord::fromRow(const SqlRow &row)
{
    return { row.text(0), row.int64(1) };
}

Json IconRecord::toJson() const
{
    return JsonObjectWriter(2).add("url", url).add("lastAccessed", lastAccessed).take();
}

QString IconRecord::toString() const
{
    return RecordText(u"IconRecord"_s).field(u"url", url).field(u"lastAccessed", lastAccessed).str();
}

size_t qHash(const IconRecord &row, size_t seed)
{
    return recordHash(seed, row.url, row.lastAccessed);
}

IconRecordsCompanion IconRecordsCompanion::insert(QString url, qint64 lastAccessed)
{
    IconRecordsCompanion companion;
    companion.url = std::move(url);
    companion.lastAccessed = lastAccessed;
    return companion;
}

SqlColumns IconRecordsCompanion::toColumns() const
{
    return ColumnBinder().add(u"url"_s, url).add(u"last_accessed"_s, lastAccessed).add(u"rowid"_s, rowid).take();
}

QString IconRecordsCompanion::toString() const
{
    return RecordText(u"IconRecordsCompanion"_s)
        .field(u"url", url)
        .field(u"lastAccessed", lastAccessed)
        .field(u"rowid", rowid)
        .str();
}
