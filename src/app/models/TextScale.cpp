/*
 * Maps the text scale record to JSON, text and hash through one field table.
 */
#include "models/TextScale.h"

#include "models/FieldTable.h"

namespace
{
    const auto textScaleFields = std::tuple(field(&TextScale::enable, "enable"), field(&TextScale::scale, "scale"));
}

MELVORA_RECORD_JSON_NULL_AS_DEFAULTS(TextScale, textScaleFields)
MELVORA_RECORD_TEXT_AND_HASH(TextScale, textScaleFields)
