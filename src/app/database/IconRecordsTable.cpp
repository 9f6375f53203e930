/*
 * Defines the JSON, text and hash functions of IconRecord from iconRecordFields.
 */
#include "database/IconRecordsTable.h"

MELVORA_RECORD_TO_JSON(IconRecord, iconRecordFields)

MELVORA_RECORD_TEXT_AND_HASH(IconRecord, iconRecordFields)
