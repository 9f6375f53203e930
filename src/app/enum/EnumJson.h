/*
 * Converts enum values to JSON and back through one compile-time choice: integer codes if the enum
 * has them, else its own texts, else its declared names. Both readers go through fromJsonForm,
 * which searches the chosen array and casts the matching position to the enum; enumFromJson passes
 * an empty result on, while from_json turns it into an exception. Writing indexes the same array,
 * so its order must follow the declaration.
 */
#pragma once

// The JSON form of the app's enumerations, declared in enum/EnumTraits.h.

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "enum/EnumTraits.h"
#include "json/Json.h"

namespace EnumDetail
{
    // Integer comparison that copes with every JSON number kind; a fraction is
    // dropped as record decoders do.
    inline bool jsonNumberEquals(const Json &j, int code)
    {
        // Tested first because is_number_integer is also true for unsigned numbers. The sign check
        // keeps code -1 from being cast to 2^64-1 and matching that number.
        if (j.is_number_unsigned())
            return code >= 0 && j.get<std::uint64_t>() == static_cast<std::uint64_t>(code);
        if (j.is_number_integer())
            return j.get<std::int64_t>() == code;
        // With codes { 0, -1 }, -1.9 truncates to -1 and gives index 1.
        return std::trunc(j.get<double>()) == static_cast<double>(code);
    }

    template <AppEnum E> std::optional<E> fromJsonForm(const Json &j)
    {
        if constexpr (hasJsonCodes<E>) {
            if (!j.is_number())
                return std::nullopt;
            const auto &codes = EnumJsonForm<E>::codes;
            for (std::size_t i = 0; i < codes.size(); ++i)
                if (jsonNumberEquals(j, codes[i]))
                    return static_cast<E>(i);
            return std::nullopt;
        } else {
            if (!j.is_string())
                return std::nullopt;
            const std::string &text = j.get_ref<const std::string &>();
            // The lambda returns the array by value; the const reference keeps that temporary
            // alive through the loop.
            const auto &forms = [] {
                if constexpr (hasJsonTexts<E>)
                    return EnumJsonForm<E>::texts;
                else
                    return EnumTraits<E>::names;
            }();
            for (std::size_t i = 0; i < forms.size(); ++i)
                if (forms[i] == text)
                    return static_cast<E>(i);
            return std::nullopt;
        }
    }
}

template <AppEnum E> std::optional<E> enumFromJson(const Json &j)
{
    return EnumDetail::fromJsonForm<E>(j);
}

template <AppEnum E> void to_json(Json &j, E value)
{
    const auto index = static_cast<std::size_t>(value);
    if constexpr (EnumDetail::hasJsonCodes<E>)
        j = EnumJsonForm<E>::codes.at(index);
    else if constexpr (EnumDetail::hasJsonTexts<E>)
        j = std::string(EnumJsonForm<E>::texts.at(index));
    else
        j = std::string(EnumTraits<E>::names.at(index));
}

template <AppEnum E> void from_json(const Json &j, E &value)
{
    if (const auto parsed = EnumDetail::fromJsonForm<E>(j)) {
        value = *parsed;
        return;
    }
    const std::string type(EnumTraits<E>::typeName);
    // Sorts the failure: for ResultType the string "0" is a type_error, the number 5 an
    // other_error. In both cases value is left unchanged.
    if (EnumDetail::hasJsonCodes<E> ? !j.is_number() : !j.is_string()) {
        throw Json::type_error::create(302,
            "type must be " + std::string(EnumDetail::hasJsonCodes<E> ? "number" : "string") + " for " + type
                + ", but is " + j.type_name(),
            &j);
    }
    throw Json::other_error::create(501, "unknown " + type + " value " + j.dump(), &j);
}
