#pragma once

#include <memory>

class QWidget;
class ShellChannels;

namespace AppEntry
{
    /// Builds the application's main window; the shell owns and shows it.
    /// `channels` are the shell's method channels; they must outlive the
    /// window. Without them no channel is implemented.
    std::unique_ptr<QWidget> createMainWindow(ShellChannels *channels = nullptr);
}
