#pragma once

// Helpers the runtime and profile record tests share: JSON from text, and
// waiting for a coroutine's result without sleeping.

#include <QCoroTask>

#include <optional>

#include "ConfigTestPrint.h"
#include "Wait.h"
#include "common/json/Json.h"

inline Json json(const char *text)
{
    return Json::parse(text);
}

namespace RecordTestDetail
{
    template <class T> QCoro::Task<> store(QCoro::Task<T> task, std::optional<T> *out)
    {
        *out = co_await std::move(task);
    }
}

/// The task's result once it has finished, or nothing when it has not
/// finished within the deadline.
template <class T> std::optional<T> awaitResult(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto runner = RecordTestDetail::store(std::move(task), &result);
    (void)TestWait::until([&] { return result.has_value(); });
    return result;
}
