/*
 * Ties the members of a core request to their JSON names and defines its equality.
 */
#include "models/Action.h"

#include "models/FieldTable.h"

namespace
{
    constexpr auto actionFields = std::tuple(field(&Action::method, "method", FieldPresence::required),
        field(&Action::data, "data"), field(&Action::id, "id", FieldPresence::required));
}

MELVORA_MESSAGE_JSON(Action, actionFields)
MELVORA_RECORD_TEXT_AND_HASH(Action, actionFields)

bool operator==(const Action &lhs, const Action &rhs)
{
    // The data is compared by jsonDeepEquals, the other members directly.
    return lhs.method == rhs.method && lhs.id == rhs.id && jsonDeepEquals(lhs.data, rhs.data);
}
