#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <chrono>

namespace TestWait
{
    /// Runs the event loop until the predicate holds or the deadline passes;
    /// returns whether it held. Tests poll with this instead of sleeping.
    template <typename Predicate>
    [[nodiscard]] bool until(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        // Qt 6.4 has only the millisecond overload.
        return QTest::qWaitFor(predicate, static_cast<int>(timeout.count()));
    }
}
