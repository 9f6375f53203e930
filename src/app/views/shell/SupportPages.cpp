/*
 * Connects the support features to three places: hooks on the dashboard, actions on the tools
 * page, and a page built around `kit->cs`. They all depend on the kit pointer in the context; when
 * it is null, the hooks and actions stay as they were and no page is made. The lambdas keep the
 * raw kit pointer, so the kit has to outlive the hooks and actions stored here.
 */
#include "views/shell/SupportPages.h"

#include "views/melvora/MelvoraBannerViews.h"
#include "views/melvora/MelvoraCsPanel.h"
#include "views/melvora/MelvoraServiceKit.h"
#include "views/melvora/MelvoraSupportKit.h"
#include "views/melvora/MelvoraTicketsPage.h"
#include "views/melvora/MelvoraTour.h"
#include "views/melvora/MelvoraUi.h"

void addSupportToDashboard(const ShellPageContext &context, DashboardDeps &deps)
{
    MelvoraSupportKit *kit = context.melvoraSupport;
    if (!kit)
        return;
    deps.hooks.showOnboarding = [kit](QWidget *over) { openMelvoraOnboarding(*kit, over); };
    deps.hooks.makeRemoteBanner = [kit]() -> QWidget * { return new MelvoraRemoteBanner(*kit); };
    deps.hooks.makeUpdateBanner = [kit]() -> QWidget * { return new MelvoraUpdateBanner(*kit); };
    // The task is tied to `over`, so its continuation is dropped when that widget is destroyed
    // first.
    deps.hooks.maybeStartTour
        = [kit](QWidget *over) { QCoro::connect(maybeStartMelvoraTour(kit->preferences, over), over, [] {}); };
    deps.hooks.tipSeen = [kit] { return melvoraTipSeen(kit->preferences); };
    deps.hooks.markTipSeen = [kit] { markMelvoraTipSeen(kit->preferences); };
}

void addSupportToTools(const ShellPageContext &context, ToolsViewServices &services)
{
    MelvoraSupportKit *kit = context.melvoraSupport;
    if (!kit)
        return;
    services.actions.insert(
        ToolsEntry::myTickets, [kit](QWidget *over) { melvoraOpen<MelvoraTicketsPage>(kit->service, over); });
    services.actions.insert(ToolsEntry::contactSupport, [kit](QWidget *over) { openMelvoraCs(*kit, over); });
    // The tools page shows the dashboard first and starts this once it is laid out.
    services.actions.insert(ToolsEntry::quickTour, [](QWidget *root) { startMelvoraTour(root); });
}

QWidget *makeSupportPage(const ShellPageContext &context, QWidget *parent)
{
    MelvoraSupportKit *kit = context.melvoraSupport;
    // A kit may come without `cs`, so both are checked, and callers have to handle a null page.
    if (!kit || !kit->cs)
        return nullptr;
    return new MelvoraSupportPage(kit->cs, parent);
}
