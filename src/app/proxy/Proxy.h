#pragma once

#include <memory>

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include "proxy/SwitchDependencies.h"

namespace systemproxy
{
    class MacosProxy;

    /// The system-proxy switch: the entry the proxy manager, the exit action
    /// and the detection page call. (A different type from the proxy record of
    /// the core configuration.)
    class Proxy final
    {
    public:
        using Dependencies = SwitchDependencies;

        explicit Proxy(Dependencies dependencies);
        ~Proxy();
        Proxy(const Proxy &) = delete;
        Proxy &operator=(const Proxy &) = delete;

        /// Points every enabled network service's web, secure-web and SOCKS
        /// proxies at 127.0.0.1:`port` with `bypass`. True when the switch ran
        /// to its end.
        QCoro::Task<bool> startProxy(int port, QStringList bypass);

        /// Restores what is still the client's own; true when nothing
        /// remembered is left.
        QCoro::Task<bool> stopProxy();

        /// Whether `program` is found on the search path.
        QCoro::Task<bool> hasExecutable(QString program);

        /// The macOS switch, created (and its journal loaded) on first use.
        MacosProxy &macos();

    private:
        Dependencies m_dependencies;
        std::unique_ptr<MacosProxy> m_macos;
    };
}
