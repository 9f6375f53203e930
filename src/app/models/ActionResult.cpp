/*
 * Decodes replies from the core, encodes them again and turns them into a Result. One field table
 * feeds the JSON, text and hash definitions, while equality is written by hand so that the payload
 * gets a deep JSON comparison.
 */
#include "models/ActionResult.h"

#include <utility>

#include "models/FieldTable.h"

namespace
{
    constexpr auto actionResultFields = std::tuple(field(&ActionResult::method, "method", FieldPresence::required),
        field(&ActionResult::data, "data"), field(&ActionResult::id, "id"), field(&ActionResult::code, "code"));
}

MELVORA_MESSAGE_JSON(ActionResult, actionResultFields)
MELVORA_RECORD_TEXT_AND_HASH(ActionResult, actionResultFields)

tl::expected<ActionResult, QString> ActionResult::fromJson(Json &&json)
{
    return messageMovingData<ActionResult>(std::move(json));
}

Result<Json> ActionResult::toResult() const &
{
    if (code == ResultType::success)
        return Result<Json>::success(data.is_null() ? std::nullopt : std::optional<Json>(data));
    return Result<Json>::error(jsonValueText(data));
}

Result<Json> ActionResult::toResult() &&
{
    // Only success gives up the payload; an error is rendered as text and leaves data in place.
    if (code == ResultType::success)
        return Result<Json>::success(data.is_null() ? std::nullopt : std::optional<Json>(std::move(data)));
    return Result<Json>::error(jsonValueText(data));
}

bool operator==(const ActionResult &lhs, const ActionResult &rhs)
{
    // The payload comes last, so replies with different ids never reach the deep comparison.
    return lhs.method == rhs.method && lhs.id == rhs.id && lhs.code == rhs.code && jsonDeepEquals(lhs.data, rhs.data);
}
