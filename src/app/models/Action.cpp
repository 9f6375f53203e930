#include "models/Action.h"

#include "models/EnumChoice.h"
#include "models/JsonDeep.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<Action, QString> Action::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        Action action;
        action.method = requiredEnumChoice<ActionMethod>(fields, "method");
        const auto it = json.find("data");
        action.data = it == json.end() ? Json() : *it;
        action.id = fields.requiredText("id");
        return action;
    });
}

Json Action::toJson() const
{
    return Json {
        { "method", method },
        { "data", data },
        { "id", id },
    };
}

QString Action::toString() const
{
    return RecordText(u"Action"_s).field(u"method", method).field(u"data", jsonValueText(data)).field(u"id", id).str();
}

bool operator==(const Action &lhs, const Action &rhs)
{
    return lhs.method == rhs.method && lhs.id == rhs.id && jsonDeepEquals(lhs.data, rhs.data);
}

size_t qHash(const Action &action, size_t seed)
{
    return recordHash(seed, u"Action"_s, action.method, jsonDeepHash(action.data), action.id);
}
