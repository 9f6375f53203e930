#include "views/shell/ShellPages.h"

#include "views/shell/Navigation.h"
#include "views/shell/PagePlaceholder.h"

std::shared_ptr<Navigation> makeShellNavigation()
{
    return std::make_shared<Navigation>(
        [](PageLabel label, QWidget *parent) -> QWidget * { return new PagePlaceholder(label, parent); });
}
