#pragma once

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <type_traits>

/// A callable for a button, row or menu item that runs `method` on `owner`
/// with `bound` while the owner lives, and does nothing once it is gone. A
/// coroutine method is started and runs to its end by itself.
template <typename Owner, typename Method, typename... Bound>
[[nodiscard]] auto guardedSlot(Owner *owner, Method method, Bound... bound)
{
    return [self = QPointer<Owner>(owner), method, bound...] {
        if (!self)
            return;
        if constexpr (std::is_void_v<std::invoke_result_t<Method, Owner *, const Bound &...>>)
            std::invoke(method, self.data(), bound...);
        else
            QCoro::connect(std::invoke(method, self.data(), bound...), self.data(), [] {});
    };
}
