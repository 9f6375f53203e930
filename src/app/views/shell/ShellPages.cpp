#include "views/shell/ShellPages.h"

#include "views/dashboard/DashboardView.h"

#include "views/shell/Navigation.h"
#include "views/shell/PagePlaceholder.h"

QWidget *makeShellPage(const ShellPageContext &context, PageLabel label, QWidget *parent)
{
    switch (label) {
    case PageLabel::dashboard:
        return makeDashboardPage({ context.container, context.clock, context.global, context.coreController,
                                     context.setup, context.mode, context.debouncer },
            parent);
    default:
        return new PagePlaceholder(label, parent);
    }
}

std::shared_ptr<Navigation> makeShellNavigation(std::shared_ptr<const ShellPageContext> context)
{
    return std::make_shared<Navigation>([context = std::move(context)](PageLabel label, QWidget *parent) {
        return makeShellPage(*context, label, parent);
    });
}
