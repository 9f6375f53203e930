#pragma once

#include <QCoroTask>

/// What the platform services ask of the main window.
class WindowControl
{
public:
    virtual ~WindowControl() = default;

    /// Closes the main window.
    virtual QCoro::Task<> close() = 0;
    /// Hides the main window.
    virtual QCoro::Task<> hide() = 0;
};
