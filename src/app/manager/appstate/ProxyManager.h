#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <deque>
#include <functional>

#include "enum/Enums.h"
#include "models/ProxyState.h"
#include "providers/StateContainer.h"

/// The system-proxy switch as the proxy manager uses it.
class SystemProxySwitch
{
public:
    virtual ~SystemProxySwitch() = default;
    /// Points the system proxy at 127.0.0.1:`port` with `bypass`; true when done.
    virtual QCoro::Task<bool> startProxy(int port, QStringList bypass) = 0;
    /// Restores what the last start changed; true when done.
    virtual QCoro::Task<bool> stopProxy() = 0;
};

/// Applies every change of the proxy state (on while the connection is not
/// suspended, the core runs and the setting is on; the mixed port; the bypass
/// list) to the system proxy, one switch at a time and in arrival order. The
/// first value, at once, switches it off at start-up.
class ProxyManager final : public QObject
{
public:
    using LogSink = std::function<void(const QString &, LogLevel)>;

    /// `container` must outlive the manager; `proxySwitch` may be null (no
    /// system proxy on this platform: nothing happens) and must outlive it.
    ProxyManager(StateContainer &container, SystemProxySwitch *proxySwitch, LogSink log, QObject *parent = nullptr);
    ~ProxyManager() override;

    /// True while a switch runs or waits.
    [[nodiscard]] bool isBusy() const { return m_running || !m_pending.empty(); }

private:
    void append(const ProxyState &state);
    QCoro::Task<> runChain();

    SystemProxySwitch *m_switch;
    LogSink m_log;
    std::deque<ProxyState> m_pending;
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    StateSubscription m_subscription;
};
