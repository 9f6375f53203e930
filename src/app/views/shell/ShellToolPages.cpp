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
    ResourcesViewServices shellResourcesServices(const ShellPageContext &context)
    {
        ResourcesViewServices services;
        services.container = context.container;
        services.global = context.global;
        services.clock = context.clock;
        if (CoreController *core = context.coreController)
            services.updateGeoData
                = [core](UpdateGeoDataParams params) { return core->updateGeoData(std::move(params)); };
        if (context.paths)
            services.homeDir = context.paths->homeDirPath();
        return services;
    }

    /// The deployment's addresses beside the service's own site.
    AboutLinks shellAboutLinks(const QString &site)
    {
        const QUrl base(site.endsWith(u'/') ? site : site + u'/');
        return AboutLinks {
            .avatarCredit = u"Melvora avatar set · illustrations by the Melvora design team · CC BY 4.0"_s,
            .avatarPage = base.resolved(QUrl(u"avatars"_s)),
            .sourceRepository = base.resolved(QUrl(u"source"_s)),
        };
    }
}

QWidget *makeResourcesPage(const ShellPageContext &context, QWidget *parent)
{
    if (!context.container || !context.global || !context.coreController || !context.paths)
        return new PagePlaceholder(PageLabel::resources, parent);
    return new ResourcesView(shellResourcesServices(context), parent);
}

void addShellToolPages(ToolsViewServices &services, const ShellPageContext &context)
{
    if (!context.container || !context.global)
        return;
    StateContainer *container = context.container;
    GlobalState *global = context.global;
    services.pages.insert(ToolsEntry::theme, [container, global]() -> QWidget * {
        return new ThemeView({ container, global });
    });
    services.pages.insert(ToolsEntry::hotkeys, [container, global]() -> QWidget * {
        return new HotKeyView({ container, global });
    });
    if (context.coreController && context.paths) {
        const ShellPageContext copy = context;
        services.pages.insert(
            ToolsEntry::resources, [copy]() -> QWidget * { return makeResourcesPage(copy, nullptr); });
    }
    if (const MelvoraRemoteConfig *remote = context.remoteConfig; remote && context.melvoraKit) {
        ILinkOpener *links = &context.melvoraKit->links;
        Clock *clock = context.clock;
        services.pages.insert(ToolsEntry::about, [container, global, clock, remote, links]() -> QWidget * {
            return new AboutView({
                .container = container,
                .global = global,
                .clock = clock,
                .remoteText
                = [remote](const QString &key, const QString &fallback) { return remote->text(key, fallback); },
                .telegramUrl = [remote] { return remote->telegramUrl(); },
                .officialSiteUrl = [remote] { return remote->officialSiteUrl(); },
                .links = shellAboutLinks(remote->officialSiteUrl()),
                .openLink = [links](const QUrl &url) { static_cast<void>(links->open(url)); },
            });
        });
    }
    if (StoreAction *store = context.store) {
        Clock *clock = context.clock;
        services.pages.insert(ToolsEntry::developer, [container, global, clock, store]() -> QWidget * {
            return new DeveloperView({
                .container = container,
                .global = global,
                .clock = clock,
                .clearData = [store] { return store->handleClear(); },
                .pruneCache = [store] { return store->shakingStore(); },
            });
        });
    }
}
