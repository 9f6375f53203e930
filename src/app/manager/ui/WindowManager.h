#pragma once

#include <QObject>

#include <functional>

#include "manager/RenderHooks.h"
#include "providers/StateContainer.h"
#include "window_ext/WindowExtManager.h"

class AutoLaunch;
class Debouncer;
class MainWindowService;
class ShellActions;

/// Turns the main window's events into settings and actions: the close
/// button runs back-or-exit, minimising saves the settings and pauses
/// rendering, resizing and moving are stored in the window settings, and
/// the shell's "shouldTerminate" runs the orderly exit. Also keeps launch at
/// login in step with its setting.
class WindowManager final : public QObject, private WindowExtListener
{
public:
    using LogSink = std::function<void(const QString &)>;

    struct Dependencies
    {
        StateContainer &container;
        MainWindowService &window;
        ShellActions &actions;
        WindowExtManager &windowExt;
        Debouncer &debouncer;
        /// Nothing when launch at login is not offered.
        AutoLaunch *autoLaunch = nullptr;
        RenderHooks render;
        LogSink log;
    };

    explicit WindowManager(Dependencies dependencies, QObject *parent = nullptr);
    ~WindowManager() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onShouldTerminate() override;
    void storeSize();
    void storePosition();
    void log(const QString &text) const;

    Dependencies m_deps;
    StateSubscription m_autoLaunchSubscription;
    bool m_wasMinimized = false;
};
