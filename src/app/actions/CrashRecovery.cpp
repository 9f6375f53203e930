// The setup action's share of the recovery after a core crash.

#include "SetupAction.h"

#include "CoreAction.h"
#include "GlobalState.h"
#include "common/Clock.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"

using namespace Qt::StringLiterals;

QCoro::Task<bool> SetupAction::restartIntoNewSession()
{
    m_startTime.reset();
    m_connectedAt.reset();
    m_tickTimer.reset();
    m_deps.global.container().notifier(runTimeProvider).setValue(std::nullopt);
    // The restart reconnects, initialises and starts a new session.
    auto restarting = m_lifetime.guard(m_deps.coreAction.restartCore(true));
    co_await std::move(restarting);
    co_return m_deps.global.container().read(coreStatusProvider) == CoreStatus::connected;
}

QCoro::Task<> SetupAction::recoverAfterCoreCrash()
{
    auto restarting = restartIntoNewSession();
    const bool restarted = co_await std::move(restarting);
    if (!restarted)
        m_deps.global.log(u"[CORE-RECOVER] 自动重启失败: core not connected"_s, LogLevel::error);
}
