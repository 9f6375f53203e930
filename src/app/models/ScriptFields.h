#pragma once

#include <tuple>

#include "models/FieldTable.h"
#include "models/Script.h"

/// The script's fields in JSON and text order, with their columns in the
/// scripts table.
inline constexpr auto scriptFields
    = std::tuple(field(&Script::id, "id").column("id"), field(&Script::label, "label").column("label"),
        field(&Script::lastUpdateTime, "lastUpdateTime").column("last_update_time"));
