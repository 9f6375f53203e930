#pragma once

#include <gtest/gtest.h>

#include "TaskProbe.h"
#include "TestPrinters.h"
#include "Wait.h"

/// Runs `task` to its end on the event loop and returns its value; a task
/// that does not end within the wait fails the test.
template <typename T> T runTask(QCoro::Task<T> task)
{
    TaskProbe<T> probe(std::move(task));
    EXPECT_TRUE(probe.done() || TestWait::until([&] { return probe.done(); })) << "task did not finish";
    EXPECT_FALSE(probe.error()) << errorText(probe.error());
    if constexpr (!std::is_void_v<T>)
        return probe.value() ? *probe.value() : T {};
}
