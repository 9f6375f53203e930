#include "proxy/Proxy.h"

using namespace Qt::StringLiterals;

namespace SystemProxy
{
    Proxy::Proxy(CommandRunner &commands)
        : m_commands(commands)
    {
    }

    QCoro::Task<bool> Proxy::hasExecutable(QString program) const
    {
        auto probing = m_commands.run(u"/usr/bin/which"_s, { program });
        const CommandResult result = co_await std::move(probing);
        co_return result.exitCode == 0;
    }
}

SystemProxy::Proxy &proxy()
{
    static SystemProxy::Proxy instance(CommandRunner::platform());
    return instance;
}
