/*
 * Explicitly instantiates the key-ordered JSON class template in this translation unit.
 */
#include "common/json/Json.h"

template class nlohmann::basic_json<nlohmann::ordered_map>;
