#pragma once

// JSON for the app's records: nlohmann::ordered_json keeps key order and exact
// 64-bit integers. This adapter lets QString and Qt lists take part directly.

#include <QList>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "json/JsonFwd.h"

namespace JsonText
{
    /// The UTF-8 bytes of `text`, written in one pass into a stack buffer:
    /// large documents (groups listing thousands of names, tens of thousands
    /// of rules) skip QString::toUtf8's byte array and its copy. Text with a
    /// lone surrogate, and text too long for the buffer, go through Qt, so
    /// the bytes stay exactly those of QString::toUtf8.
    inline std::string utf8(QStringView text)
    {
        constexpr qsizetype stackSize = 1024;
        // At most three bytes per UTF-16 unit.
        if (text.size() > stackSize / 3)
            return text.toString().toStdString();
        char buffer[stackSize];
        char *out = buffer;
        const auto put = [&out](char32_t value) { *out++ = static_cast<char>(value); };
        const char16_t *at = text.utf16();
        const char16_t *const end = at + text.size();
        while (at != end) {
            const char32_t unit = *at++;
            if (unit < 0x80) {
                put(unit);
            } else if (unit < 0x800) {
                put(0xC0 | (unit >> 6));
                put(0x80 | (unit & 0x3F));
            } else if (!QChar::isSurrogate(unit)) {
                put(0xE0 | (unit >> 12));
                put(0x80 | ((unit >> 6) & 0x3F));
                put(0x80 | (unit & 0x3F));
            } else if (QChar::isHighSurrogate(unit) && at != end && QChar::isLowSurrogate(*at)) {
                const char32_t point = QChar::surrogateToUcs4(static_cast<char16_t>(unit), *at++);
                put(0xF0 | (point >> 18));
                put(0x80 | ((point >> 12) & 0x3F));
                put(0x80 | ((point >> 6) & 0x3F));
                put(0x80 | (point & 0x3F));
            } else {
                return text.toString().toStdString();
            }
        }
        return std::string(buffer, static_cast<std::size_t>(out - buffer));
    }
}

namespace nlohmann
{
    template <> struct adl_serializer<QString>
    {
        template <typename BasicJson> static void to_json(BasicJson &j, const QString &value)
        {
            j = JsonText::utf8(value);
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
