/*
 * Reads and writes the proxy list through a table whose two fields are both required, so neither
 * silently becomes empty.
 */
#include "models/ProxiesData.h"

#include "models/FieldTable.h"

namespace
{
    constexpr auto proxiesDataFields
        = std::tuple(field<ObjectCodec<Shared<Json>>>(&ProxiesData::proxies, "proxies", FieldPresence::required),
            field(&ProxiesData::all, "all", FieldPresence::required));
}

MELVORA_RECORD_JSON(ProxiesData, proxiesDataFields)
MELVORA_RECORD_TEXT_AND_HASH(ProxiesData, proxiesDataFields)
