// The tools page's own pages in the running client: what each one works
// with, taken from the page context.

#include <QUrl>

#include "actions/StoreActions.h"
#include "core/CoreController.h"
#include "melvora/MelvoraRemoteConfig.h"
#include "platform/AppPath.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraUi.h"
#include "views/shell/PagePlaceholder.h"
#include "views/shell/ShellPages.h"
#include "views/toolpages/AboutView.h"
#include "views/toolpages/DeveloperView.h"
#include "views/toolpages/HotKeyView.h"
#include "views/toolpages/ResourcesView.h"
#include "views/toolpages/ThemeView.h"
#include "views/tools/ToolsView.h"

using namespace Qt::StringLiterals;

namespace
{
    // Hooks whose source is null stay unset. makeResourcesPage() has already checked the
    // controller and the paths, so the guards below matter only to a caller that has not.
    ResourcesViewServices shellResourcesServices(const ShellPageContext &context)
    {
        ResourcesViewServices services;
        services.container = context.container;
        services.global = context.global;
        services.clock = context.clock;
        if (CoreController *core = context.coreController)
            services.updateGeoData
                = [core](UpdateGeoDataParams params) { return core->updateGeoData(std::move(params)); };
        // Read once, when the services are built, and not again while the page is open.
        if (context.paths)
            services.homeDir = context.paths->homeDirPath();
        return services;
    }
}

QWidget *makeResourcesPage(const ShellPageContext &context, QWidget *parent)
{
    // The clock is not part of this check and reaches the page even when null.
    if (!context.container || !context.global || !context.coreController || !context.paths)
        return new PagePlaceholder(PageLabel::resources, parent);
    return new ResourcesView(shellResourcesServices(context), parent);
}

// Inserts one factory per tools entry. The checks sit inside the factories, so they run when a
// page is built and not here: an entry is present even if it can only show the placeholder.
void addShellToolPages(ToolsViewServices &services, const ShellPageContext &context)
{
    // Every entry is wired; a context without the runtime's state (the hook
    // audit's) gets the placeholder.
    const ShellPageContext copy = context;
    // Built without a parent, and labelled with the tools page whichever entry falls back to it.
    const auto placeholder = [] { return new PagePlaceholder(PageLabel::tools, nullptr); };
    // Capturing `copy` by value gives each factory a whole context of its own. It keeps the
    // shared_ptr members alive as long as the entry exists, and it does not see pointers set in
    // the caller's context later.
    services.pages.insert(ToolsEntry::theme, [copy, placeholder]() -> QWidget * {
        if (!copy.container || !copy.global)
            return placeholder();
        return new ThemeView({ copy.container, copy.global });
    });
    services.pages.insert(ToolsEntry::hotkeys, [copy, placeholder]() -> QWidget * {
        if (!copy.container || !copy.global)
            return placeholder();
        return new HotKeyView({ copy.container, copy.global });
    });
    // Needs no check of its own, as makeResourcesPage() returns its own placeholder.
    services.pages.insert(ToolsEntry::resources, [copy]() -> QWidget * { return makeResourcesPage(copy, nullptr); });
    // Needs more than the other entries: the remote config for texts and addresses, and the
    // service kit for its link opener.
    services.pages.insert(ToolsEntry::about, [copy, placeholder]() -> QWidget * {
        const MelvoraRemoteConfig *remote = copy.remoteConfig;
        if (!copy.container || !copy.global || !remote || !copy.melvoraKit)
            return placeholder();
        // Points into the kit, so the kit has to outlive the page that opens links through it.
        ILinkOpener *links = &copy.melvoraKit->links;
        // The remote text and the two addresses are callbacks that ask the config on each call,
        // whereas `.links` is worked out once from the site address known when the page is built.
        // The result of opening a link is dropped on purpose.
        return new AboutView({
            .container = copy.container,
            .global = copy.global,
            .clock = copy.clock,
            .remoteText = [remote](const QString &key, const QString &fallback) { return remote->text(key, fallback); },
            .telegramUrl = [remote] { return remote->telegramUrl(); },
            .officialSiteUrl = [remote] { return remote->officialSiteUrl(); },
            .links = AboutLinks::fromBuild(remote->officialSiteUrl()),
            .openLink = [links](const QUrl &url) { static_cast<void>(links->open(url)); },
        });
    });
    // The store is required because both of the page's actions go through it; each hook passes on
    // what the store's method returns.
    services.pages.insert(ToolsEntry::developer, [copy, placeholder]() -> QWidget * {
        StoreAction *store = copy.store;
        if (!copy.container || !copy.global || !store)
            return placeholder();
        return new DeveloperView({
            .container = copy.container,
            .global = copy.global,
            .clock = copy.clock,
            .clearData = [store] { return store->handleClear(); },
            .pruneCache = [store] { return store->shakingStore(); },
        });
    });
}
