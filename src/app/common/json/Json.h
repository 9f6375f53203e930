#pragma once

// JSON for the app's records: nlohmann::ordered_json keeps key order and exact
// 64-bit integers. This adapter lets QString and Qt lists take part directly.

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace nlohmann
{
    template <>
    struct adl_serializer<QString>
    {
        template <typename BasicJson>
        static void to_json(BasicJson &j, const QString &value)
        {
            j = value.toStdString();
        }

        template <typename BasicJson>
        static void from_json(const BasicJson &j, QString &value)
        {
            if (!j.is_string())
                throw detail::type_error::create(302, std::string("type must be string, but is ") + j.type_name(), &j);
            value = QString::fromStdString(j.template get_ref<const std::string &>());
        }
    };

    template <typename T>
    struct adl_serializer<QList<T>>
    {
        template <typename BasicJson>
        static void to_json(BasicJson &j, const QList<T> &values)
        {
            j = BasicJson::array();
            for (const T &value : values)
                j.push_back(value);
        }

        template <typename BasicJson>
        static void from_json(const BasicJson &j, QList<T> &values)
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
