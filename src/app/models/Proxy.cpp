/*
 * Builds Proxy's JSON, text and hash functions from one field table, which marks "name" and "type"
 * as required.
 */
#include "models/Proxy.h"

#include "models/FieldTable.h"

namespace
{
    constexpr auto proxyFields = std::tuple(field(&Proxy::name, "name", FieldPresence::required),
        field(&Proxy::type, "type", FieldPresence::required), field(&Proxy::now, "now"));
}

MELVORA_RECORD_JSON(Proxy, proxyFields)
MELVORA_RECORD_TEXT_AND_HASH(Proxy, proxyFields)
