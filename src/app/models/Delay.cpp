/*
 * Describes a latency result in one field table, from which its JSON, text and hash forms are
 * generated.
 */
#include "models/Delay.h"

#include "models/FieldTable.h"

namespace
{
    constexpr auto delayFields = std::tuple(field(&Delay::name, "name", FieldPresence::required),
        field(&Delay::url, "url", FieldPresence::required), field(&Delay::value, "value"));
}

MELVORA_RECORD_JSON(Delay, delayFields)
MELVORA_RECORD_TEXT_AND_HASH(Delay, delayFields)
