/*
 * Translates the runtime's objects into the plain functions the dashboard cards call. Each group
 * of functions is filled in only when its object is present, so the rest stay empty and callers
 * have to test a function before calling it. The lambdas keep raw pointers, not the deps struct:
 * the struct may go after the call, but the objects must outlive the services and their copies.
 */
#include "views/dashboard/DashboardServices.h"

#include <QCoroSignal>
#include <QCoroTask>

#include "actions/GlobalState.h"
#include "actions/ModeAction.h"
#include "actions/SetupAction.h"
#include "core/CoreController.h"
#include "l10n/AppLocalizations.h"
#include "melvora/MelvoraSubscriptionImport.h"
#include "providers/StateContainer.h"

namespace
{
    QCoro::Task<std::optional<qint64>> dashboardCoreMemory(CoreController *controller)
    {
        // Without a finished connection to the core there is nothing to ask, so the answer is
        // empty at once instead of waiting.
        if (!controller || !controller->isCompleted())
            co_return std::nullopt;
        auto asking = controller->getMemory();
        const auto memory = co_await std::move(asking);
        if (!memory)
            co_return std::nullopt;
        co_return std::optional<qint64>(*memory);
    }
}

DashboardServices dashboardServices(const DashboardDeps &deps)
{
    DashboardServices services;
    services.container = deps.container;
    services.clock = deps.clock;
    services.debouncer = deps.debouncer;
    StateContainer *container = deps.container;
    if (SetupAction *setup = deps.setup) {
        services.updateStatus = [setup, container](bool start, bool isInit) {
            // The caller doesn't wait for the task; the empty continuation is tied to the
            // container and the result is dropped. The other tasks connected with an empty lambda
            // below work the same way.
            QCoro::connect(setup->updateStatus(start, isInit), container, [] {});
        };
        services.setEnhancedByUser = [setup](bool on) { return setup->setEnhancedByUser(on); };
        services.setSystemProxyByUser = [setup](bool on) { return setup->setSystemProxyByUser(on); };
        services.tryCheckIp = [setup] { setup->tryCheckIp(); };
    }
    if (GlobalState *global = deps.global) {
        services.lastTunnelConflictAt = [global] { return global->conflictDialogShownAt; };
        services.lastStartFailureAt = [global] { return global->startFailureShownAt; };
        services.showNotifier = [global](const QString &text) { global->ui().showNotifier(text); };
        // The widget passed by the card is not used; the message goes through the global UI.
        services.showMessage = [global, container](QWidget *, const QString &title, const QString &message) {
            const QString confirm = AppLocalizations::current().confirm();
            QCoro::connect(global->ui().showMessage(title, message, confirm, false), container,
                [](const std::optional<bool> &) {});
        };
    }
    if (ModeAction *mode = deps.mode)
        services.changeMode = [mode](Mode next) { mode->changeMode(next); };
    if (CoreController *controller = deps.coreController) {
        services.coreMemory = [controller] { return dashboardCoreMemory(controller); };
        services.requestGc = [controller, container] { QCoro::connect(controller->requestGc(), container, [] {}); };
    }
    if (MelvoraSubscriptionImport *import = deps.melvoraImport) {
        services.importing = [import] { return import->importing(); };
        services.importFailed = [import] { return import->importFailed(); };
        // Both signals lead to the same callback, whose new value is ignored: the watcher asks
        // importing and importFailed again. Each connection holds its own copy of the callback and
        // ends with the context.
        services.watchImport = [import](QObject *context, std::function<void()> changed) {
            QObject::connect(
                import, &MelvoraSubscriptionImport::importingChanged, context, [changed](bool) { changed(); });
            QObject::connect(
                import, &MelvoraSubscriptionImport::importFailedChanged, context, [changed](bool) { changed(); });
        };
        services.importSubscription
            = [import, container] { QCoro::connect(import->importSubscription(), container, [](bool) {}); };
    }
    // The cast limits the assignment to the hooks part of the struct, so the functions filled in
    // above stay as they are.
    static_cast<DashboardPageHooks &>(services) = deps.hooks;
    return services;
}
