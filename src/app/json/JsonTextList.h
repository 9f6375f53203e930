#pragma once

#include <QStringList>

#include <optional>

#include "json/Json.h"

/// The texts of a JSON array of texts; nothing for another type or for an
/// array with an element that is not a text.
[[nodiscard]] inline std::optional<QStringList> jsonTextList(const Json &value)
{
    if (!value.is_array())
        return std::nullopt;
    QStringList list;
    for (const Json &item : value) {
        if (!item.is_string())
            return std::nullopt;
        list.append(item.get<QString>());
    }
    return list;
}
