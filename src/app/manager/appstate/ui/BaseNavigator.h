#pragma once

#include <QVariant>

#include <QCoroTask>

#include <chrono>

class QWidget;
class StateContainer;

/// Full-screen pages opened from other pages go through here: the route
/// follows the layout read at the time of the push.
namespace BaseNavigator
{
    /// Mobile: a horizontal shared-axis route of 300 ms; otherwise a fade of 200 ms.
    inline constexpr std::chrono::milliseconds mobileRouteDuration { 300 };
    inline constexpr std::chrono::milliseconds desktopRouteDuration { 200 };

    /// Pushes `page` on the navigator (page stack) around `context`; the
    /// result is the value the page is popped with, or an empty QVariant. Without
    /// a navigator the page is deleted and the result is empty at once.
    QCoro::Task<QVariant> push(StateContainer &container, const QWidget *context, QWidget *page);
}
