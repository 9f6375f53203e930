#include "database/IconRecordsTable.h"

Json IconRecord::toJson() const
{
    return FieldTable::toJson(*this, iconRecordFields);
}

MELVORA_RECORD_TEXT_AND_HASH(IconRecord, iconRecordFields)
