#pragma once

#include <QString>

#include <QCoroTask>

#include "common/CommandRunner.h"

namespace SystemProxy
{
    /// The system-proxy service: switches the proxies of the network services
    /// through the platform's command-line tools. Not the proxy entry of a
    /// configuration, which is the record ::Proxy.
    class Proxy final
    {
    public:
        explicit Proxy(CommandRunner &commands);
        Proxy(const Proxy &) = delete;
        Proxy &operator=(const Proxy &) = delete;

        [[nodiscard]] CommandRunner &commands() const { return m_commands; }

        /// Whether `program` can be run: `which` finds it (exit code 0).
        QCoro::Task<bool> hasExecutable(QString program) const;

    private:
        CommandRunner &m_commands;
    };
}

/// The process-wide system-proxy service on the platform's process runner,
/// created on first use.
[[nodiscard]] SystemProxy::Proxy &proxy();
