#pragma once

// When a container's new value counts as a change. Records, enumerations,
// numbers and text compare by value; collections compare by identity, so a
// newly built list always notifies and assigning the same instance again
// notifies nobody. Collections are therefore held as Shared<…>,
// BoundedList<…> or std::shared_ptr<const …>, never as bare Qt containers.

#include <memory>
#include <optional>
#include <type_traits>

#include "models/Shared.h"
#include "providers/BoundedList.h"

namespace StateEqualityDetail
{
    template <class T> struct IsShared : std::false_type
    {
    };
    template <class C> struct IsShared<Shared<C>> : std::true_type
    {
    };
    template <class T> struct IsBoundedList : std::false_type
    {
    };
    template <class T> struct IsBoundedList<BoundedList<T>> : std::true_type
    {
    };
    template <class T> struct IsSharedPtr : std::false_type
    {
    };
    template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type
    {
    };
    template <class T> struct IsOptional : std::false_type
    {
    };
    template <class T> struct IsOptional<std::optional<T>> : std::true_type
    {
    };
}

/// True when `next` is the same state as `previous` by the containers' rules.
template <class T> [[nodiscard]] bool stateEquals(const T &previous, const T &next)
{
    using namespace StateEqualityDetail;
    if constexpr (IsShared<T>::value || IsBoundedList<T>::value)
        return previous.isSameAs(next);
    else if constexpr (IsSharedPtr<T>::value)
        return previous == next;
    else if constexpr (IsOptional<T>::value) {
        if (previous.has_value() != next.has_value())
            return false;
        return !previous.has_value() || stateEquals(*previous, *next);
    } else
        return previous == next;
}
