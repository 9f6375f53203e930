#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "providers/StateEquality.h"

/// The value of an asynchronous container: loading, loaded with a value, or
/// failed with an error. Loading and failed values keep the last loaded value,
/// so screens can go on showing it.
template <class T> class AsyncValue
{
public:
    enum class Status
    {
        loading,
        data,
        error,
    };

    AsyncValue() = default;

    [[nodiscard]] static AsyncValue loading(std::optional<T> previous = std::nullopt)
    {
        return AsyncValue(Status::loading, std::move(previous), nullptr);
    }
    [[nodiscard]] static AsyncValue data(T value) { return AsyncValue(Status::data, std::move(value), nullptr); }
    [[nodiscard]] static AsyncValue error(std::exception_ptr error, std::optional<T> previous = std::nullopt)
    {
        return AsyncValue(Status::error, std::move(previous), std::move(error));
    }

    [[nodiscard]] Status status() const { return m_status; }
    [[nodiscard]] bool isLoading() const { return m_status == Status::loading; }
    [[nodiscard]] bool hasError() const { return m_status == Status::error; }
    [[nodiscard]] bool hasData() const { return m_status == Status::data; }

    /// The loaded value, or the last one a loading or failed value carries.
    [[nodiscard]] const std::optional<T> &value() const { return m_value; }
    [[nodiscard]] T valueOr(T fallback) const { return m_value ? *m_value : std::move(fallback); }
    [[nodiscard]] std::exception_ptr errorPointer() const { return m_error; }

    /// The error's message; empty unless failed.
    [[nodiscard]] QString errorText() const
    {
        if (!m_error)
            return {};
        try {
            std::rethrow_exception(m_error);
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        } catch (...) {
            return QStringLiteral("unknown error");
        }
    }

    /// The same value, now loading again (the loaded value stays readable).
    [[nodiscard]] AsyncValue reloading() const { return loading(m_value); }
    /// The same value, now failed (the loaded value stays readable).
    [[nodiscard]] AsyncValue failed(std::exception_ptr error) const { return AsyncValue::error(error, m_value); }

    friend bool operator==(const AsyncValue &lhs, const AsyncValue &rhs)
    {
        return lhs.m_status == rhs.m_status && lhs.m_error == rhs.m_error && stateEquals(lhs.m_value, rhs.m_value);
    }

private:
    AsyncValue(Status status, std::optional<T> value, std::exception_ptr error)
        : m_status(status)
        , m_value(std::move(value))
        , m_error(std::move(error))
    {
    }

    Status m_status = Status::loading;
    std::optional<T> m_value;
    std::exception_ptr m_error;
};
