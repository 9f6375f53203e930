#pragma once

// A function held by a record (a page builder, a button's action, a field's
// check). Functions have no value equality, so records compare them by
// identity: copies of one Callback are equal, two Callbacks made from the
// same lambda are not.

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

template <class Signature> class Callback;

template <class R, class... Args> class Callback<R(Args...)>
{
public:
    /// No function.
    Callback() = default;

    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Callback> && std::is_invocable_r_v<R, F &, Args...>) Callback(F function)
        : m_function(std::make_shared<const std::function<R(Args...)>>(std::move(function)))
    {
    }

    [[nodiscard]] explicit operator bool() const { return m_function != nullptr; }

    /// Calls the function; there must be one.
    R operator()(Args... args) const { return (*m_function)(std::forward<Args>(args)...); }

    [[nodiscard]] QString toString() const { return m_function ? QStringLiteral("Closure") : QStringLiteral("null"); }

    friend bool operator==(const Callback &lhs, const Callback &rhs) { return lhs.m_function == rhs.m_function; }

    friend size_t qHash(const Callback &callback, size_t seed = 0)
    {
        return qHash(reinterpret_cast<quintptr>(callback.m_function.get()), seed);
    }

private:
    std::shared_ptr<const std::function<R(Args...)>> m_function;
};
