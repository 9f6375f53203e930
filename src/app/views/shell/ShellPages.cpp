#include "views/shell/ShellPages.h"

#include <QCoreApplication>

#include "actions/GlobalState.h"
#include "actions/ServiceRouteLoad.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "views/connections/ConnectionsView.h"
#include "views/connections/LogsView.h"
#include "views/connections/RequestsView.h"
#include "views/dashboard/DashboardView.h"
#include "views/detection/MelvoraDetectionView.h"
#include "views/detection/MelvoraQuickSettings.h"
#include "views/gate/MelvoraNoPlanBanner.h"
#include "views/gate/MelvoraRouteLoadGate.h"
#include "views/melvora/MelvoraShopPage.h"
#include "views/proxies/ProxiesView.h"
#include "views/proxies/ProxyCardPainter.h"
#include "views/shell/Navigation.h"
#include "views/shell/PagePlaceholder.h"

namespace
{
    std::function<bool()> shellIsMobileView(StateContainer *container)
    {
        return [container] { return container && container->read(isMobileViewProvider); };
    }

    QWidget *connectionsPage(const ShellPageContext &context, QWidget *parent)
    {
        if (!context.coreController || !context.clock)
            return new PagePlaceholder(PageLabel::connections, parent);
        GlobalState *global = context.global;
        ConnectionsView::Dependencies dependencies { ConnectionsView::Operations::of(*context.coreController),
            *context.clock };
        if (global)
            dependencies.logWarning = [global](const QString &warning) { global->log(warning, LogLevel::warning); };
        dependencies.isMobileView = shellIsMobileView(context.container);
        return new ConnectionsView(std::move(dependencies), parent);
    }

    QWidget *requestsPage(const ShellPageContext &context, QWidget *parent)
    {
        if (!context.container || !context.throttler || !context.clock)
            return new PagePlaceholder(PageLabel::requests, parent);
        return new RequestsView(
            { *context.container, *context.throttler, *context.clock, shellIsMobileView(context.container) }, parent);
    }

    std::function<QWidget *()> shellNoPlanBanner(const ShellPageContext &context)
    {
        if (!context.melvoraAuth || !context.melvoraImport || !context.melvoraPlanGuide || !context.clock)
            return {};
        return [auth = context.melvoraAuth, import = context.melvoraImport, guide = context.melvoraPlanGuide,
                   clock = context.clock] { return new MelvoraNoPlanBanner(*auth, *import, *guide, *clock); };
    }

    /// The detection page's builder; none without the runtime's state.
    std::function<QWidget *()> detectionPageFactory(const ShellPageContext &context)
    {
        if (!context.container || !context.clock)
            return {};
        return [container = context.container, clock = context.clock, proxy = context.systemProxy,
                   settings = context.detection, diagnose = context.diagnoseLocal] {
            return new MelvoraDetectionView(
                { *container, *clock, settings ? *settings : DetectionSettings::fromBuild(), diagnose, proxy });
        };
    }

    std::function<void(QWidget *)> quickSettingsOpener(const ShellPageContext &context)
    {
        if (!context.container || !context.setup)
            return {};
        return [deps = MelvoraQuickSettings::Dependencies { context.container, context.setup, context.ids }](
                   QWidget *widget) { showMelvoraQuickSettings(widget, deps); };
    }

    /// The current-route card under the route-load notice.
    std::function<QWidget *(QWidget *)> shellRouteLoadGate(const ShellPageContext &context)
    {
        if (!context.melvoraRouteLoad || !context.routeLoad || !context.container || !context.melvoraAuth)
            return {};
        return [context](QWidget *child) -> QWidget * {
            ServiceRouteLoad *guard = context.routeLoad;
            return new MelvoraRouteLoadGate({
                                                .state = *context.melvoraRouteLoad,
                                                .container = *context.container,
                                                .auth = *context.melvoraAuth,
                                                .currentKey = [guard] { return guard->currentKey(); },
                                                .reload = [guard]() -> QCoro::Task<> {
                                                    auto reloading = guard->reloadStoredRoutes(false, true, {});
                                                    co_await std::move(reloading);
                                                },
                                                .uploadDiagnostics = context.showFeedbackSheet,
                                            },
                child);
        };
    }

    QWidget *logsPage(const ShellPageContext &context, QWidget *parent)
    {
        if (!context.container || !context.throttler || !context.global)
            return new PagePlaceholder(PageLabel::logs, parent);
        return new LogsView({ *context.container, *context.throttler, *context.global }, parent);
    }
}

QWidget *makeShellPage(const ShellPageContext &context, PageLabel label, QWidget *parent)
{
    switch (label) {
    case PageLabel::proxies:
        return context.container && context.clock ? static_cast<QWidget *>(new ProxiesView(
                   { context.container, context.clock, context.global, context.coreController, context.proxies,
                       context.profiles, context.paths, context.delayTests, context.backBlocks },
                   parent))
                                                  : new PagePlaceholder(label, parent);
    case PageLabel::dashboard:
        return makeDashboardPage(
            { context.container, context.clock, context.global, context.coreController, context.setup, context.mode,
                context.debouncer, context.melvoraImport, shellNoPlanBanner(context), quickSettingsOpener(context),
                detectionPageFactory(context), shellRouteLoadGate(context) },
            parent);
    case PageLabel::detection:
        if (const auto make = detectionPageFactory(context)) {
            QWidget *page = make();
            page->setParent(parent);
            return page;
        }
        return new PagePlaceholder(label, parent);
    case PageLabel::connections:
        return connectionsPage(context, parent);
    case PageLabel::requests:
        return requestsPage(context, parent);
    case PageLabel::logs:
        return logsPage(context, parent);
    case PageLabel::shop:
        return context.melvoraKit ? static_cast<QWidget *>(new MelvoraShopPage(*context.melvoraKit, false, parent))
                                  : new PagePlaceholder(label, parent);
    default:
        return new PagePlaceholder(label, parent);
    }
}

std::shared_ptr<Navigation> makeShellNavigation(std::shared_ptr<const ShellPageContext> context)
{
    // The proxies page's first-time text costs, paid in idle turns once the
    // shell is up rather than in the page's first frames.
    ProxyCardWarmUp::schedule(QCoreApplication::instance(), std::chrono::seconds(1));
    return std::make_shared<Navigation>([context = std::move(context)](PageLabel label, QWidget *parent) {
        return makeShellPage(*context, label, parent);
    });
}
