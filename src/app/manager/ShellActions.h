#pragma once

#include <QString>

#include <QCoroTask>

#include "enum/Enums.h"

/// The actions the desktop shell's managers start: the window, tray and hot
/// keys only say what the user asked for; what it means for the connection
/// and the settings is the actions' business.
class ShellActions
{
public:
    virtual ~ShellActions() = default;

    /// The window's close button: hides the window or quits, as the settings say.
    virtual QCoro::Task<> handleBackOrExit() = 0;
    /// The orderly exit of the process.
    virtual QCoro::Task<> handleExit() = 0;
    /// Saves every setting a little later (bursts make one write).
    virtual void savePreferencesDebounce() = 0;
    /// Shows the main window and brings it to the front.
    virtual void showWindow() = 0;
    /// Shows the window when it is hidden, hides it when it is visible.
    virtual void updateVisible() = 0;
    /// Connects when disconnected, disconnects when connected.
    virtual void updateStart() = 0;
    /// Toggles the traffic title of the tray.
    virtual void updateSpeedStatistics() = 0;
    /// Switches the outbound mode.
    virtual void changeMode(Mode mode) = 0;
    /// The next outbound mode in the cycle rule, global, direct.
    virtual void updateMode() = 0;
    /// Remembers `proxyName` as the choice of `groupName` and selects it in the core.
    virtual void selectProxy(const QString &groupName, const QString &proxyName) = 0;
    /// Toggles TUN as a user choice.
    virtual void updateTun() = 0;
    /// Toggles the system proxy as a user choice.
    virtual void updateSystemProxy() = 0;
    /// Toggles launching at login.
    virtual void updateAutoLaunch() = 0;
    /// Copies a text to the clipboard.
    virtual void copyText(const QString &text) = 0;
};
