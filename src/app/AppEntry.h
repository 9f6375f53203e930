#pragma once

#include <memory>

class AppRoot;
class QObject;
class QWidget;
class ShellChannels;

namespace AppEntry
{
    /// What the process readies before the application object exists: the
    /// allocator's arenas and the attributes Qt reads only at its start (the
    /// web view plugin, loaded later, needs OpenGL contexts shared with the
    /// windows, or it crashes as it loads). Every program that shows the
    /// client's windows calls it first.
    void prepareApplication();

    /// Builds the application's main window; the shell owns and shows it.
    /// `channels` are the shell's method channels; they must outlive the
    /// window. Without them no channel is implemented. `root` must
    /// outlive the window; the core is used only once its lock is held.
    std::unique_ptr<QWidget> createMainWindow(AppRoot &root, ShellChannels *channels = nullptr);

    /// Starts the client on `root`'s instances: the start-up sequence, the
    /// window and the core. Nothing when another copy of the client already
    /// runs; the caller then exits with 0. `root` and `channels` must outlive
    /// the returned object.
    std::unique_ptr<QObject> start(AppRoot &root, ShellChannels *channels);

    /// What start() readies in the process once the lock is held: the
    /// language, the theme and the core's profile check. Tests that compose
    /// the runtime themselves run it the same way.
    void prepareProcess(AppRoot &root);
}
