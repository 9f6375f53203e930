/*
 * Ties a hot key to its JSON, text form and hash through one field table. Modifiers need a codec
 * of their own: an array of names in JSON, a set in memory and a bit mask for the hash.
 */
#include "models/HotKeyAction.h"

#include "models/FieldTable.h"
#include "json/Json.h"

namespace
{
    /// Modifier names in any order, a repeated one counting once.
    struct ModifierSetCodec : FieldCodec<KeyboardModifierSet>
    {
        static Json encode(const KeyboardModifierSet &modifiers)
        {
            Json names = Json::array();
            for (const KeyboardModifier modifier : modifiers)
                names.push_back(modifier);
            return names;
        }

        static KeyboardModifierSet decode(const Json &value, std::string_view key)
        {
            if (!value.is_array())
                JsonValue::wrongType(key, "array", value);
            KeyboardModifierSet modifiers;
            // A repeated name leaves the set unchanged; an unknown one fails the whole decode.
            for (const Json &modifier : value)
                modifiers.insert(JsonValue::enumeration<KeyboardModifier>(modifier, key));
            return modifiers;
        }

        /// Order-independent, as the set's equality is.
        static size_t hashForm(const KeyboardModifierSet &modifiers)
        {
            // Each modifier occurs once and adds its own power of two, so indices 0 and 2 give 1 +
            // 4 = 5 in either order.
            size_t bits = 0;
            for (const KeyboardModifier modifier : modifiers)
                bits += size_t { 1 } << enumIndex(modifier);
            return bits;
        }
    };

    const auto hotKeyFields
        = std::tuple(field<NamedEnumCodec<HotAction>>(&HotKeyAction::action, "action", FieldPresence::required),
            field(&HotKeyAction::key, "key"), field<ModifierSetCodec>(&HotKeyAction::modifiers, "modifiers"));
}

MELVORA_RECORD_JSON(HotKeyAction, hotKeyFields)
MELVORA_RECORD_TEXT_AND_HASH(HotKeyAction, hotKeyFields)
