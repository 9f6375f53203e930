#include "AppEntry.h"

#include "MainWindow.h"

std::unique_ptr<QWidget> AppEntry::createMainWindow()
{
    return std::make_unique<MainWindow>();
}
