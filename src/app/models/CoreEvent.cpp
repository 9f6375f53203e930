/*
 * Converts core events between JSON and the record through a two-field table in which the type is
 * mandatory.
 */
#include "models/CoreEvent.h"

#include <utility>

#include "models/FieldTable.h"

namespace
{
    constexpr auto coreEventFields
        = std::tuple(field(&CoreEvent::type, "type", FieldPresence::required), field(&CoreEvent::data, "data"));
}

MELVORA_MESSAGE_JSON(CoreEvent, coreEventFields)
MELVORA_RECORD_TEXT_AND_HASH(CoreEvent, coreEventFields)

tl::expected<CoreEvent, QString> CoreEvent::fromJson(Json &&json)
{
    return messageMovingData<CoreEvent>(std::move(json));
}

bool operator==(const CoreEvent &lhs, const CoreEvent &rhs)
{
    // The type test short-circuits, so payloads are compared deeply only between events of the
    // same type.
    return lhs.type == rhs.type && jsonDeepEquals(lhs.data, rhs.data);
}
