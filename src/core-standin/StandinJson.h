#pragma once

// JSON as the core speaks it: insertion-ordered objects, exact integers.

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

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

    /// A number as an int when it lies within [low, high], fractions cut off;
    /// nothing for other values (converting a number out of range to int is
    /// undefined behaviour).
    [[nodiscard]] inline std::optional<int> intIn(const Json &value, int low, int high)
    {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (high < 0 || number > static_cast<std::uint64_t>(high) || static_cast<std::int64_t>(number) < low)
                return std::nullopt;
            return static_cast<int>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (number < low || number > high)
                return std::nullopt;
            return static_cast<int>(number);
        }
        if (value.is_number_float()) {
            // Every int is exact as a double, so the bounds compare exactly.
            const double number = value.get<double>();
            if (!(number >= low && number <= high))
                return std::nullopt;
            return static_cast<int>(number);
        }
        return std::nullopt;
    }

    /// Adds a member the caller knows is not there yet, in constant time
    /// (assigning through operator[] searches every key first).
    inline void appendNew(Json &object, std::string key, Json value)
    {
        auto &members = object.get_ref<Json::object_t &>();
        members.Json::object_t::Container::emplace_back(std::move(key), std::move(value));
    }

    /// Compact UTF-8 text; invalid UTF-8 is replaced rather than thrown.
    [[nodiscard]] inline std::string dump(const Json &value)
    {
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}
