#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
// Only the event-loop waits: <QTest> would bring the GUI, widget and network
// halves of Qt Test into every test that polls.
#include <QtCore/qtestsupport_core.h>

#include <chrono>

namespace TestWait
{
    /// How long a test waits for something that should happen soon. Generous,
    /// because the machine may be busy; a test that passes never waits it out.
    inline constexpr std::chrono::milliseconds defaultTimeout = std::chrono::seconds(20);

    /// Runs the event loop until the predicate holds or the deadline passes;
    /// returns whether it held. Tests poll with this instead of sleeping.
    template <typename Predicate>
    [[nodiscard]] bool until(Predicate predicate, std::chrono::milliseconds timeout = defaultTimeout)
    {
        // Qt 6.4 has only the millisecond overload.
        return QTest::qWaitFor(predicate, static_cast<int>(timeout.count()));
    }
}
