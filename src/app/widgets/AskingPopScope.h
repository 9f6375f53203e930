#pragma once

#include <QCoroTask>
#include <QPointer>

#include <functional>
#include <type_traits>

#include "widgets/Scopes.h"

/// A pop scope around `child` that asks `owner`'s `leave` whether a back
/// gesture may leave the page; once the owner is gone it may. `leave`
/// answers a bool or a task of one.
template <typename Owner, typename Leave>
[[nodiscard]] CommonPopScope *askingPopScope(Owner *owner, Leave leave, QWidget *child)
{
    auto *scope = new CommonPopScope([self = QPointer<Owner>(owner), leave]() -> QCoro::Task<bool> {
        if (!self)
            co_return true;
        if constexpr (std::is_same_v<std::invoke_result_t<Leave, Owner *>, bool>) {
            co_return std::invoke(leave, self.data());
        } else {
            auto asking = std::invoke(leave, self.data());
            const bool leaves = co_await std::move(asking);
            co_return leaves;
        }
    });
    scope->setChild(child);
    return scope;
}
