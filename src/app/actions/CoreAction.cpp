/*
 * Brings the core up, prepares it and restarts it, keeping the core status in the state container
 * in step. A restart runs shutdown, connectCore, initCore and then at most one of the follow-up
 * hooks, in that order. m_restart marks the restart in progress; callers that arrive meanwhile
 * wait for it and share its outcome. m_startFailure carries the reason of a failed start from
 * connectCore to restartSteps.
 */
#include "CoreAction.h"

#include <chrono>

#include "CorePort.h"
#include "GlobalState.h"
#include "UiHost.h"
#include "async/Completer.h"
#include "common/Clock.h"
#include "providers/RuntimeState.h"
#include "providers/SettingsState.h"
#include "providers/StateContainer.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Shared by the caller that runs a restart and those that join it; each keeps its own pointer, so
// the outcome stays readable after m_restart is reset.
struct CoreAction::Restart
{
    Completer<> done;
    std::optional<QString> failure;
};

CoreAction::CoreAction(GlobalState &global, CorePort &core, Clock &clock)
    : m_global(global)
    , m_core(core)
    , m_clock(clock)
{
}

CoreAction::~CoreAction() = default;

QCoro::Task<> CoreAction::connectCore()
{
    StateContainer &container = m_global.container();
    container.notifier(coreStatusProvider).setValue(CoreStatus::connecting);
    m_startFailure.reset();
    // The connecting state lasts at least 300 ms so that it can be seen.
    auto loading = m_lifetime.guard(m_core.preload());
    const OwnerLifetime::Watch owner = m_lifetime.watch();
    // The start is already under way, so the two times overlap: a start of 100 ms shows connecting
    // for 300 ms, one of 2 s for 2 s. This wait has no guard, hence the watch taken before it and
    // checked after it.
    auto lingering = m_clock.delay(300ms);
    co_await std::move(lingering);
    if (!owner) {
        auto parking = OwnerLifetime::park();
        co_await std::move(parking);
    }
    QString message = co_await std::move(loading);
    // A start that ended without a connection is a failure even when the
    // start itself reported nothing: only a connected core is connected.
    if (message.isEmpty() && !m_core.isCompleted())
        message = u"core did not connect"_s;
    if (!message.isEmpty()) {
        m_startFailure = message;
        container.notifier(coreStatusProvider).setValue(CoreStatus::disconnected);
        m_global.log(u"core start failed: "_s + message, LogLevel::warning);
        m_global.ui().showNotifier(message);
        co_return;
    }
    container.notifier(coreStatusProvider).setValue(CoreStatus::connected);
    // A new core process streams no logs until asked again.
    if (container.read(appSettingProvider).openLogs)
        m_core.startLog();
}

QCoro::Task<> CoreAction::initCore()
{
    auto asking = m_lifetime.guard(m_core.isInit());
    const bool isInit = co_await std::move(asking);
    const int version = m_global.container().read(versionProvider);
    if (isInit) {
        if (m_hooks.updateGroups) {
            auto updating = m_lifetime.guard(m_hooks.updateGroups());
            co_await std::move(updating);
        }
        co_return;
    }
    auto initialising = m_lifetime.guard(m_core.init(version));
    const auto result = co_await std::move(initialising);
    if (!result)
        m_global.log(u"init geo failed: "_s + result.error(), LogLevel::warning);
    m_global.log(u"init result: "_s + (result && *result ? u"true"_s : u"false"_s), LogLevel::info);
}

QCoro::Task<> CoreAction::restartCore(bool start)
{
    auto restarting = runRestart(start);
    co_await std::move(restarting);
}

QCoro::Task<std::optional<QString>> CoreAction::runRestart(bool start)
{
    if (auto running = m_restart) {
        auto joining = m_lifetime.guard(running->done.task());
        co_await std::move(joining);
        const std::optional<QString> joined = running->failure;
        co_return joined;
    }
    auto restart = std::make_shared<Restart>();
    m_restart = restart;
    auto steps = restartSteps(start);
    const std::optional<QString> failure = co_await std::move(steps);
    // The order matters. Joiners read the failure as soon as they resume, so it is stored before
    // complete(). m_restart is cleared before it too, or a joiner that wants a restart of its own
    // would join this finished one.
    restart->failure = failure;
    if (m_restart == restart)
        m_restart.reset();
    restart->done.complete();
    co_return failure;
}

QCoro::Task<std::optional<QString>> CoreAction::restartSteps(bool start)
{
    StateContainer &container = m_global.container();
    // Read before the status is overwritten; connecting counts as up as well.
    const bool wasUp = container.read(coreStatusProvider) != CoreStatus::disconnected;
    container.notifier(coreStatusProvider).setValue(CoreStatus::disconnected);
    auto stopping = m_lifetime.guard(m_core.shutdown(wasUp));
    co_await std::move(stopping);
    auto connecting = connectCore();
    co_await std::move(connecting);
    // The steps go on as before; the caller learns that the core stayed down.
    const std::optional<QString> failure = m_startFailure;
    auto initialising = initCore();
    co_await std::move(initialising);
    // With start false and no running session the profile is applied again; otherwise the session
    // is connected. These hooks run inside the restart, so one that awaited restartCore would join
    // the restart that is waiting for it.
    if (start || (m_hooks.isStart && m_hooks.isStart())) {
        if (m_hooks.connectAfterRestart) {
            auto reconnecting = m_lifetime.guard(m_hooks.connectAfterRestart());
            co_await std::move(reconnecting);
        }
    } else if (m_hooks.reapplyProfile) {
        auto applying = m_lifetime.guard(m_hooks.reapplyProfile());
        co_await std::move(applying);
    }
    co_return failure;
}

QCoro::Task<bool> CoreAction::tryStartCore()
{
    if (m_core.isCompleted())
        co_return false;
    auto restarting = restartCore(true);
    co_await std::move(restarting);
    co_return true;
}

// The condition is asked only after a running restart has ended, as that restart may have settled
// the matter. An empty or false condition gives nullopt, the same answer as a restart that
// succeeded.
QCoro::Task<std::optional<QString>> CoreAction::restartForRouteLoad(std::function<bool()> condition)
{
    if (auto running = m_restart) {
        auto joining = m_lifetime.guard(running->done.task());
        co_await std::move(joining);
    }
    if (!condition || !condition())
        co_return std::nullopt;
    auto restarting = runRestart(false);
    const std::optional<QString> failure = co_await std::move(restarting);
    co_return failure;
}
