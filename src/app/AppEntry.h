#pragma once

#include <memory>

class QObject;
class QWidget;
class ShellChannels;

namespace AppEntry
{
    /// Builds the application's main window; the shell owns and shows it.
    /// `channels` are the shell's method channels; they must outlive the
    /// window. Without them no channel is implemented.
    std::unique_ptr<QWidget> createMainWindow(ShellChannels *channels = nullptr);

    /// Starts the client: the start-up sequence, the window and the core.
    /// Nothing when another copy of the client already runs; the caller then
    /// exits with 0. `channels` must outlive the returned object.
    std::unique_ptr<QObject> start(ShellChannels *channels);
}
