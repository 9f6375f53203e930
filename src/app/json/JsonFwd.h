#pragma once

// The Json name without the library's definitions, for headers that only pass
// Json values through; code that builds or reads them includes json/Json.h.

#include <nlohmann/json_fwd.hpp>

using Json = nlohmann::ordered_json;
