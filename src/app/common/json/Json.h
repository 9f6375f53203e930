#pragma once

// JSON for the app's records: nlohmann::ordered_json keeps key order and exact
// 64-bit integers. This adapter lets QString and Qt lists take part directly.

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace nlohmann
{
    template <> struct adl_serializer<QString>
    {
        template <typename BasicJson> static void to_json(BasicJson &j, const QString &value)
        {
            // Record texts are mostly ASCII, which is its own UTF-8: large
            // documents then skip the intermediate byte array.
            const QStringView text(value);
            const char16_t *const begin = text.utf16();
            const char16_t *const end = begin + text.size();
            if (!std::all_of(begin, end, [](char16_t c) { return c < 0x80; })) {
                j = value.toStdString();
                return;
            }
            std::string ascii(static_cast<std::size_t>(text.size()), '\0');
            std::transform(begin, end, ascii.begin(), [](char16_t c) { return static_cast<char>(c); });
            j = std::move(ascii);
        }

        template <typename BasicJson> static void from_json(const BasicJson &j, QString &value)
        {
            if (!j.is_string())
                throw detail::type_error::create(302, std::string("type must be string, but is ") + j.type_name(), &j);
            value = QString::fromStdString(j.template get_ref<const std::string &>());
        }
    };

    template <typename T> struct adl_serializer<QList<T>>
    {
        template <typename BasicJson> static void to_json(BasicJson &j, const QList<T> &values)
        {
            j = BasicJson::array();
            auto &items = j.template get_ref<typename BasicJson::array_t &>();
            items.reserve(static_cast<std::size_t>(values.size()));
            for (const T &value : values)
                items.emplace_back(value);
        }

        template <typename BasicJson> static void from_json(const BasicJson &j, QList<T> &values)
        {
            if (!j.is_array())
                throw detail::type_error::create(302, std::string("type must be array, but is ") + j.type_name(), &j);
            values.clear();
            values.reserve(static_cast<qsizetype>(j.size()));
            for (const auto &item : j)
                values.append(item.template get<T>());
        }
    };
}
