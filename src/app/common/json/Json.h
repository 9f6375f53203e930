/*
 * Lets QString and QList convert to and from JSON values through nlohmann's adl_serializer.
 * Strings are transcoded between Qt's UTF-16 and the UTF-8 the library stores, and lists convert
 * item by item through the item type's own conversion. Reading from the wrong JSON type throws the
 * library's type_error.
 */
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
        /// UTF-8 written straight into the string: large documents (a group
        /// lists thousands of names) then skip QString::toUtf8's intermediate
        /// byte array and its copy. A lone surrogate goes through Qt, so such
        /// text encodes exactly as before.
        static std::string utf8(QStringView text)
        {
            const char16_t *const begin = text.utf16();
            const char16_t *const end = begin + text.size();
            // The first pass counts the bytes so that the string is allocated once. The second
            // pass writes through a bare pointer, so both must sort characters into the same
            // cases.
            std::size_t length = 0;
            for (const char16_t *c = begin; c != end; ++c) {
                if (*c < 0x80) {
                    length += 1;
                } else if (*c < 0x800) {
                    // The end check must come before c[1] is read, as a high surrogate can be the
                    // last unit.
                    length += 2;
                } else if (QChar::isHighSurrogate(*c) && c + 1 != end && QChar::isLowSurrogate(c[1])) {
                    length += 4;
                    ++c;
                } else if (QChar::isSurrogate(*c)) {
                    return text.toString().toStdString();
                } else {
                    length += 3;
                }
            }
            std::string out(length, '\0');
            char *at = out.data();
            const auto put = [&at](unsigned value) { *at++ = static_cast<char>(value); };
            for (const char16_t *c = begin; c != end; ++c) {
                const unsigned unit = *c;
                if (unit < 0x80) {
                    put(unit);
                } else if (unit < 0x800) {
                    put(0xC0 | (unit >> 6));
                    put(0x80 | (unit & 0x3F));
                } else if (QChar::isHighSurrogate(unit)) {
                    // The first pass has returned already for any unpaired surrogate, so c[1] is
                    // the matching low half. D83D DE00 gives point 1F600, written as F0 9F 98 80.
                    const unsigned point = QChar::surrogateToUcs4(c[0], c[1]);
                    ++c;
                    put(0xF0 | (point >> 18));
                    put(0x80 | ((point >> 12) & 0x3F));
                    put(0x80 | ((point >> 6) & 0x3F));
                    put(0x80 | (point & 0x3F));
                } else {
                    // For example 4E2D is written as E4 B8 AD.
                    put(0xE0 | (unit >> 12));
                    put(0x80 | ((unit >> 6) & 0x3F));
                    put(0x80 | (unit & 0x3F));
                }
            }
            return out;
        }

        template <typename BasicJson> static void to_json(BasicJson &j, const QString &value) { j = utf8(value); }

        template <typename BasicJson> static void from_json(const BasicJson &j, QString &value)
        {
            // Checked before the assignment, so on a mismatch `value` keeps its old content.
            if (!j.is_string())
                throw detail::type_error::create(302, std::string("type must be string, but is ") + j.type_name(), &j);
            value = QString::fromStdString(j.template get_ref<const std::string &>());
        }
    };

    template <typename T> struct adl_serializer<QList<T>>
    {
        template <typename BasicJson> static void to_json(BasicJson &j, const QList<T> &values)
        {
            // Made an array first, so an empty list becomes [] and not null.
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
            // The old content goes before the items are read: if one of them throws, `values` is
            // left holding the items before it.
            values.clear();
            values.reserve(static_cast<qsizetype>(j.size()));
            for (const auto &item : j)
                values.append(item.template get<T>());
        }
    };
}
