#include "models/HotKeyAction.h"

#include "models/JsonFields.h"
#include "models/RecordHash.h"
#include "models/RecordText.h"

using namespace Qt::StringLiterals;

tl::expected<HotKeyAction, QString> HotKeyAction::fromJson(const Json &json)
{
    return decodeJson([&] {
        const JsonFields fields(json);
        HotKeyAction hotKey;
        hotKey.action = fields.requiredEnumeration<HotAction>("action");
        hotKey.key = fields.optionalInteger("key");
        if (const Json *modifiers = fields.find("modifiers")) {
            if (!modifiers->is_array())
                JsonValue::wrongType("modifiers", "array", *modifiers);
            for (const Json &modifier : *modifiers)
                hotKey.modifiers.insert(JsonValue::enumeration<KeyboardModifier>(modifier, "modifiers"));
        }
        return hotKey;
    });
}

Json HotKeyAction::toJson() const
{
    Json modifierNames = Json::array();
    for (const KeyboardModifier modifier : modifiers)
        modifierNames.push_back(modifier);
    return Json { { "action", action }, { "key", jsonOrNull(key) }, { "modifiers", std::move(modifierNames) } };
}

QString HotKeyAction::toString() const
{
    return RecordText(u"HotKeyAction"_s)
        .field(u"action", action)
        .field(u"key", key)
        .field(u"modifiers", modifiers)
        .str();
}

size_t qHash(const HotKeyAction &action, size_t seed)
{
    // Order-independent, as the set's equality is.
    size_t modifiers = 0;
    for (const KeyboardModifier modifier : action.modifiers)
        modifiers += size_t { 1 } << enumIndex(modifier);
    return recordHash(seed, action.action, action.key, modifiers);
}
