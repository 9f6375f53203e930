#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <optional>

#include "enum/Enums.h"
#include "models/OrderedMap.h"
#include "json/JsonFwd.h"

using KeyboardModifierSet = OrderedSet<KeyboardModifier>;

/// One global hot key, an element of "hotKeyActions".
struct HotKeyAction
{
    HotAction action = HotAction::start;
    /// USB HID usage code of the physical key; nothing while none is recorded.
    std::optional<qint64> key;
    KeyboardModifierSet modifiers;

    /// "action" is required; repeated modifiers collapse. Fails on an unknown
    /// action or modifier name and on a value of the wrong JSON type.
    [[nodiscard]] static tl::expected<HotKeyAction, QString> fromJson(const Json &json);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] QString toString() const;
    bool operator==(const HotKeyAction &) const = default;
};

size_t qHash(const HotKeyAction &action, size_t seed = 0);
