#pragma once

#include "json/Json.h"

/// The record `json` decodes to; the record's defaults for null or for
/// anything that does not decode (stored settings never fail a start).
template <class Record> [[nodiscard]] Record recordOrDefaults(const Json &json)
{
    if (json.is_null())
        return {};
    return Record::fromJson(json).value_or(Record {});
}
