#pragma once

#include <memory>

class QWidget;

namespace AppEntry
{
    /// Builds the application's main window; the shell owns and shows it.
    std::unique_ptr<QWidget> createMainWindow();
}
