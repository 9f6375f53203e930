/*
 * Checks that the proxy service looks up executables by running `/usr/bin/which` on the runner it
 * was given, and that the global `proxy()` is a single instance tied to the platform runner.
 */
#include <gtest/gtest.h>

#include <QCoroTask>

#include "proxy/Proxy.h"

using namespace Qt::StringLiterals;

namespace
{
    // Answers `which` with the exit code of a table.
    class WhichRunner final : public CommandRunner
    {
    public:
        QCoro::Task<CommandResult> run(QString program, QStringList arguments) override
        {
            calls.append(QStringList { program } + arguments);
            // Exit code 0 means found: `networksetup` gives 0 and a path, while `nmcli` gives 1
            // and no output.
            const bool found = arguments.value(0) == u"networksetup"_s;
            co_return CommandResult { found ? 0 : 1, found ? u"/usr/sbin/networksetup\n"_s : QString(), {} };
        }

        QList<QStringList> calls;
    };

    TEST(SystemProxyTest, ExecutableCheckAsksWhich)
    {
        WhichRunner runner;
        const SystemProxy::Proxy service(runner);
        EXPECT_TRUE(QCoro::waitFor(service.hasExecutable(u"networksetup"_s)));
        EXPECT_FALSE(QCoro::waitFor(service.hasExecutable(u"nmcli"_s)));
        // Each lookup runs once, with the name as an argument of its own.
        EXPECT_EQ(runner.calls,
            (QList<QStringList> { { u"/usr/bin/which"_s, u"networksetup"_s }, { u"/usr/bin/which"_s, u"nmcli"_s } }));
        EXPECT_EQ(&service.commands(), &runner);
    }

    TEST(SystemProxyTest, GlobalServiceIsOneInstanceOnThePlatformRunner)
    {
        EXPECT_EQ(&proxy(), &proxy());
        EXPECT_EQ(&proxy().commands(), &CommandRunner::platform());
    }
}
