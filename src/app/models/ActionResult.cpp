#include "models/ActionResult.h"

#include "models/EnumChoice.h"
#include "models/JsonDeep.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

#include <utility>

using namespace Qt::StringLiterals;

tl::expected<ActionResult, QString> ActionResult::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        ActionResult result;
        result.method = requiredEnumChoice<ActionMethod>(fields, "method");
        const auto it = json.find("data");
        result.data = it == json.end() ? Json() : *it;
        result.id = fields.optionalText("id");
        result.code = enumChoice(fields, "code", ResultType::success);
        return result;
    });
}

tl::expected<ActionResult, QString> ActionResult::fromJson(Json &&json)
{
    Json data;
    if (json.is_object()) {
        if (const auto it = json.find("data"); it != json.end())
            data = std::move(*it);
    }
    auto decoded = fromJson(std::as_const(json));
    if (decoded)
        decoded->data = std::move(data);
    return decoded;
}

Json ActionResult::toJson() const
{
    return Json {
        { "method", method },
        { "data", data },
        { "id", jsonOrNull(id) },
        { "code", code },
    };
}

Result<Json> ActionResult::toResult() const &
{
    if (code == ResultType::success)
        return Result<Json>::success(data.is_null() ? std::nullopt : std::optional<Json>(data));
    return Result<Json>::error(jsonValueText(data));
}

Result<Json> ActionResult::toResult() &&
{
    if (code == ResultType::success)
        return Result<Json>::success(data.is_null() ? std::nullopt : std::optional<Json>(std::move(data)));
    return Result<Json>::error(jsonValueText(data));
}

QString ActionResult::toString() const
{
    return RecordText(u"ActionResult"_s)
        .field(u"method", method)
        .field(u"data", jsonValueText(data))
        .field(u"id", id)
        .field(u"code", code)
        .str();
}

bool operator==(const ActionResult &lhs, const ActionResult &rhs)
{
    return lhs.method == rhs.method && lhs.id == rhs.id && lhs.code == rhs.code && jsonDeepEquals(lhs.data, rhs.data);
}

size_t qHash(const ActionResult &result, size_t seed)
{
    return recordHash(seed, u"ActionResult"_s, result.method, jsonDeepHash(result.data), result.id, result.code);
}
