#pragma once

#include "database/RecordColumns.h"
#include "models/Script.h"
#include "models/ScriptFields.h"

/// Scripts are stored by their field table, one row each.
template <> struct StoredRecord<Script>
{
    static constexpr const auto &fields = scriptFields;
    static constexpr const char *tableName = "scripts";
    static constexpr const char *companionName = "ScriptsCompanion";
};

/// The write record of the scripts table: each column absent or present.
using ScriptsCompanion = RecordCompanion<Script>;
