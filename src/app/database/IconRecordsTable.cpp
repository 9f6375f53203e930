#include "database/IconRecordsTable.h"

using namespace Qt::StringLiterals;

Json IconRecord::toJson() const
{
    return FieldTable::toJson(*this, iconRecordFields);
}

QString IconRecord::toString() const
{
    return FieldTable::toString(u"IconRecord"_s, *this, iconRecordFields);
}

size_t qHash(const IconRecord &row, size_t seed)
{
    return FieldTable::hash(row, iconRecordFields, seed);
}
