#include "models/CoreEvent.h"

#include "models/EnumChoice.h"
#include "models/JsonDeep.h"
#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

#include <utility>

using namespace Qt::StringLiterals;

tl::expected<CoreEvent, QString> CoreEvent::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        CoreEvent event;
        event.type = requiredEnumChoice<CoreEventType>(fields, "type");
        const auto it = json.find("data");
        event.data = it == json.end() ? Json() : *it;
        return event;
    });
}

tl::expected<CoreEvent, QString> CoreEvent::fromJson(Json &&json)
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

Json CoreEvent::toJson() const
{
    return Json {
        { "type", type },
        { "data", data },
    };
}

QString CoreEvent::toString() const
{
    return RecordText(u"CoreEvent"_s).field(u"type", type).field(u"data", jsonValueText(data)).str();
}

bool operator==(const CoreEvent &lhs, const CoreEvent &rhs)
{
    return lhs.type == rhs.type && jsonDeepEquals(lhs.data, rhs.data);
}

size_t qHash(const CoreEvent &event, size_t seed)
{
    return recordHash(seed, u"CoreEvent"_s, event.type, jsonDeepHash(event.data));
}
