/*
 * Forwards start and stop to a single MacosProxy that macos() builds on first use and then keeps,
 * so both work on the same object. Program lookups go to the command runner instead.
 */
#include "proxy/Proxy.h"

#include "platform/CommandRunner.h"
#include "proxy/MacosProxy.h"

using namespace Qt::StringLiterals;

namespace systemproxy
{
    Proxy::Proxy(Dependencies dependencies)
        : m_dependencies(std::move(dependencies))
    {
    }

    Proxy::~Proxy() = default;

    MacosProxy &Proxy::macos()
    {
        if (!m_macos)
            m_macos = std::make_unique<MacosProxy>(m_dependencies);
        return *m_macos;
    }

    QCoro::Task<bool> Proxy::startProxy(int port, QStringList bypass)
    {
        return macos().start(port, std::move(bypass));
    }

    QCoro::Task<bool> Proxy::stopProxy()
    {
        return macos().stop();
    }

    QCoro::Task<bool> Proxy::hasExecutable(QString program)
    {
        auto looking = m_dependencies.commands.run(u"which"_s, { program });
        const CommandResult result = co_await std::move(looking);
        // `which` exits with 0 when it found the program, so its output is not needed.
        co_return result.exitCode == 0;
    }
}
