#pragma once

// JSON as the core speaks it: insertion-ordered objects, exact integers.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace StandinJson
{
    [[nodiscard]] inline Json str(const QString &text)
    {
        return Json(text.toStdString());
    }

    [[nodiscard]] inline QString toQString(const Json &value)
    {
        return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
    }

    [[nodiscard]] inline Json strings(const QStringList &list)
    {
        Json out = Json::array();
        for (const QString &item : list)
            out.push_back(item.toStdString());
        return out;
    }

    /// The value under a key of an object, or null when absent.
    [[nodiscard]] inline const Json &at(const Json &object, const char *key)
    {
        static const Json null;
        if (!object.is_object())
            return null;
        const auto it = object.find(key);
        return it == object.end() ? null : *it;
    }

    /// Compact UTF-8 text; invalid UTF-8 is replaced rather than thrown.
    [[nodiscard]] inline std::string dump(const Json &value)
    {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}
