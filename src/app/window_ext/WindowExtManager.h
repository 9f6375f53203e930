#pragma once

#include <QList>

class MethodChannel;

/// Receives the events the shell reports over "window_ext".
class WindowExtListener
{
public:
    virtual ~WindowExtListener() = default;

    /// The shell's task bar came back; nothing to do by default.
    virtual void onTaskbarCreated() { }
    /// The shell asks the application to end (a termination signal, the
    /// session ending); the application runs its orderly exit.
    virtual void onShouldTerminate() = 0;
};

/// The receiving side of the shell's "window_ext" channel: passes each call
/// to the registered listeners in registration order and answers nothing.
/// Other method names are ignored.
class WindowExtManager final
{
public:
    /// Registers the call handler on `channel` at once.
    explicit WindowExtManager(MethodChannel &channel);
    /// Removes the call handler.
    ~WindowExtManager();
    WindowExtManager(const WindowExtManager &) = delete;
    WindowExtManager &operator=(const WindowExtManager &) = delete;

    void addListener(WindowExtListener *listener);
    void removeListener(WindowExtListener *listener);

private:
    MethodChannel &m_channel;
    QList<WindowExtListener *> m_listeners;
};
