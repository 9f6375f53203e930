/*
 * Describes the fields of AccessControlProps in one table, from which the macros take its JSON,
 * text and hash.
 */
#include "models/AccessControlProps.h"

#include "models/FieldTable.h"

namespace
{
    // The defaulted comparison does not use this table, so a member missing here would still count
    // in equality.
    const auto accessControlFields = std::tuple(field(&AccessControlProps::enable, "enable"),
        field<NamedEnumCodec<AccessControlMode>>(&AccessControlProps::mode, "mode"),
        field(&AccessControlProps::acceptList, "acceptList"), field(&AccessControlProps::rejectList, "rejectList"),
        field<NamedEnumCodec<AccessSortType>>(&AccessControlProps::sort, "sort"),
        field(&AccessControlProps::isFilterSystemApp, "isFilterSystemApp"),
        field(&AccessControlProps::isFilterNonInternetApp, "isFilterNonInternetApp"));
}

MELVORA_RECORD_JSON_NULL_AS_DEFAULTS(AccessControlProps, accessControlFields)
MELVORA_RECORD_TEXT_AND_HASH(AccessControlProps, accessControlFields)
