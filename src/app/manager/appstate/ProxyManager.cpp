/*
 * Queues each proxy state and lets a single coroutine drain the queue, so a start and a stop never
 * overlap. The coroutine can outlive the manager, which is why it shares the m_alive flag with it.
 */
#include "manager/appstate/ProxyManager.h"

#include "providers/ConnectionState.h"

using namespace Qt::StringLiterals;

ProxyManager::ProxyManager(StateContainer &container, SystemProxySwitch *proxySwitch, LogSink log, QObject *parent)
    : QObject(parent)
    , m_switch(proxySwitch)
    , m_log(std::move(log))
{
    // Subscribing comes last because the immediate first value runs append inside the constructor,
    // which already needs m_switch and m_log.
    m_subscription = container.listen(
        proxyStateProvider, this, [this](const ProxyState &state) { append(state); }, StateListen::fireImmediately);
}

ProxyManager::~ProxyManager()
{
    *m_alive = false;
}

void ProxyManager::append(const ProxyState &state)
{
    if (!m_switch)
        return;
    m_pending.push_back(state);
    if (!m_running)
        QCoro::connect(runChain(), this, [] {});
}

QCoro::Task<> ProxyManager::runChain()
{
    // One step at a time: the next starts only once the previous answered.
    m_running = true;
    // This copy keeps the flag readable after the manager is gone; it is tested after each await
    // before any member is touched.
    const std::shared_ptr<bool> alive = m_alive;
    while (*alive && !m_pending.empty()) {
        const ProxyState state = m_pending.front();
        m_pending.pop_front();
        SystemProxySwitch *proxySwitch = m_switch;
        bool done = false;
        if (state.isStart && state.systemProxy) {
            auto starting = proxySwitch->startProxy(static_cast<int>(state.port), state.bassDomain.get());
            done = co_await std::move(starting);
        } else {
            auto stopping = proxySwitch->stopProxy();
            done = co_await std::move(stopping);
        }
        if (!*alive)
            co_return;
        // A failed switch is not retried; the loop goes on with the next state.
        if (!done && m_log)
            m_log(u"update system proxy failed"_s, LogLevel::warning);
    }
    if (*alive)
        m_running = false;
}
