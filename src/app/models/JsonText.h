#pragma once

// Text written to JSON as UTF-8 straight from the QString: large documents
// (groups listing thousands of names, tens of thousands of rules) spend much
// of their encode time on their texts. The bytes are those of
// QString::toUtf8, a lone surrogate included.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "common/json/Json.h"
#include "models/FieldTable.h"

namespace JsonText
{
    /// The UTF-8 bytes of `text`, in one pass into a stack buffer. Text
    /// with a lone surrogate, and text too long for the buffer, go through
    /// Qt, so the bytes stay exactly those of QString::toUtf8.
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

    inline Json text(QStringView text)
    {
        return Json(utf8(text));
    }

    inline Json textList(const QStringList &texts)
    {
        Json array = Json::array();
        auto &items = array.get_ref<Json::array_t &>();
        items.reserve(static_cast<std::size_t>(texts.size()));
        for (const QString &item : texts)
            items.emplace_back(utf8(item));
        return array;
    }

    /// A field's JSON: texts and lists of texts of the default codec through
    /// the encoder above, every other field through its codec.
    template <class Field, class R> Json field(const Field &f, const R &record)
    {
        using Type = typename Field::Type;
        using Codec = typename Field::CodecType;
        const Type &value = record.*(f.member);
        if constexpr (!std::is_same_v<Codec, FieldCodec<Type>>) {
            return Codec::encode(value);
        } else if constexpr (std::is_same_v<Type, QString>) {
            return text(value);
        } else if constexpr (std::is_same_v<Type, std::optional<QString>>) {
            return value ? text(*value) : Json(nullptr);
        } else if constexpr (std::is_same_v<Type, QStringList>) {
            return textList(value);
        } else if constexpr (std::is_same_v<Type, std::optional<QStringList>>) {
            return value ? textList(*value) : Json(nullptr);
        } else {
            return Codec::encode(value);
        }
    }

    /// FieldTable::toJson with the texts through the encoder above.
    template <class R, class Table> Json record(const R &record, const Table &table)
    {
        JsonObjectWriter writer(std::tuple_size_v<Table>);
        std::apply([&](const auto &...f) { (writer.add(f.key, field(f, record)), ...); }, table);
        return writer.take();
    }
}
