#pragma once

#include <QString>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeinfo>

#include "enum/Enums.h"
#include "models/FieldText.h"
#include "models/JsonDeep.h"
#include "models/RecordHash.h"
#include "json/JsonFwd.h"

/// Name of a result's data type in the text form "Result<Name>(...)".
/// Specialise for types whose compiler name reads badly.
template <class T> struct ResultTypeName
{
    static QString name()
    {
        int status = 0;
        const std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status), &std::free);
        return QString::fromLatin1(status == 0 && demangled ? demangled.get() : typeid(T).name());
    }
};

template <> struct ResultTypeName<Json>
{
    static QString name() { return QStringLiteral("Json"); }
};

/// A result's data: JSON data hashes by content, as it compares.
template <class T> struct ResultDataText : FieldText<std::optional<T>>
{
    static size_t hashForm(const std::optional<T> &value)
    {
        if constexpr (std::is_same_v<T, Json>)
            return value ? jsonDeepHash(*value, 1) : 0;
        else
            return fieldHash(value);
    }
};

/// The generic outcome of an operation: the data it produced (if any), whether
/// it succeeded, and the error text.
template <class T> struct Result
{
    std::optional<T> data;
    ResultType type = ResultType::success;
    QString message;

    /// A success carrying `value` (which may be absent) and no message.
    [[nodiscard]] static Result success(std::optional<T> value)
    {
        return Result { std::move(value), ResultType::success, QString() };
    }

    /// An error with that message and no data.
    [[nodiscard]] static Result error(QString text)
    {
        return Result { std::nullopt, ResultType::error, std::move(text) };
    }

    [[nodiscard]] bool isSuccess() const { return type == ResultType::success; }

    [[nodiscard]] QString toString() const
    {
        return FieldTable::toString(
            QStringLiteral("Result<") + ResultTypeName<T>::name() + QLatin1Char('>'), *this, fields());
    }

    friend bool operator==(const Result &lhs, const Result &rhs)
    {
        if (lhs.type != rhs.type || lhs.message != rhs.message || lhs.data.has_value() != rhs.data.has_value())
            return false;
        if (!lhs.data)
            return true;
        if constexpr (std::is_same_v<T, Json>)
            return jsonDeepEquals(*lhs.data, *rhs.data);
        else
            return *lhs.data == *rhs.data;
    }

    friend size_t qHash(const Result &result, size_t seed = 0) { return FieldTable::hash(result, fields(), seed); }

private:
    static constexpr auto fields()
    {
        return std::tuple(field<ResultDataText<T>>(&Result::data, "data"), textField(&Result::type, "type"),
            textField(&Result::message, "message"));
    }
};
