#include "views/shell/ShellPages.h"

#include "views/proxies/ProxiesView.h"
#include "views/shell/Navigation.h"
#include "views/shell/PagePlaceholder.h"

QWidget *makeShellPage(const ShellPageContext &context, PageLabel label, QWidget *parent)
{
    switch (label) {
    case PageLabel::proxies:
        return new ProxiesView({ context.container, context.clock, context.global, context.coreController,
                                   context.proxies, context.profiles, context.paths, context.delayTests },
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
