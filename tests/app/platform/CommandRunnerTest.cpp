/*
 * Checks what a CommandResult says after a command was refused, ran to its end, could not start or
 * was ended for taking too long. Each case hands the runner's task to runTask, waits for the
 * result and compares the exit code, the output streams and the two flags. The
 * ProcessCommandRunner cases start real programs such as /bin/echo and /bin/sleep, so they need a
 * Unix-like system.
 */
#include <gtest/gtest.h>

#include "RunTask.h"
#include "platform/CommandRunner.h"

using namespace Qt::StringLiterals;

namespace
{
    CommandResult runToEnd(CommandRunner &runner, const QString &program, const QStringList &arguments)
    {
        return runTask(runner.run(program, arguments));
    }
}

TEST(CommandRunnerTest, UnavailableRunnerAnswersNeutrally)
{
    UnavailableCommandRunner runner;
    const CommandResult result = runToEnd(runner, u"/usr/bin/stat"_s, { u"-f"_s, u"%Su:%Sg %Sp"_s, u"/bin/sh"_s });
    // The same -1 comes back when a tool is ended by its time limit, so callers tell the two apart
    // by failedToStart and timedOut, not by the code.
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_TRUE(result.standardOutput.isEmpty());
    EXPECT_EQ(result.standardError, u"/usr/bin/stat: not available on this platform"_s);
    EXPECT_TRUE(result.failedToStart);
}

#if !defined(Q_OS_MACOS)
TEST(CommandRunnerTest, PlatformRunnerDoesNotRunThisSystemsTools)
{
    const CommandResult result = runToEnd(CommandRunner::platform(), u"/usr/bin/stat"_s, { u"/"_s });
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_TRUE(result.standardOutput.isEmpty());
}
#endif

TEST(CommandRunnerTest, ProcessRunnerPassesArgumentsWithoutAShell)
{
    ProcessCommandRunner runner;
    // A shell would run $(id) and `id` and split the text at ; and |. Here both arguments come
    // back unchanged, joined by the one space that echo puts between them.
    const CommandResult result = runToEnd(runner, u"/bin/echo"_s, { u"%Su:%Sg %Sp"_s, u"$(id); `id` | x"_s });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, u"%Su:%Sg %Sp $(id); `id` | x\n"_s);
}

TEST(CommandRunnerTest, ProcessRunnerReportsExitCodeAndFailureToStart)
{
    ProcessCommandRunner runner;
    const CommandResult failing = runToEnd(runner, u"/bin/ls"_s, { u"/nonexistent-melvora-path"_s });
    // The exact code of ls differs between systems, so the test asks only for a nonzero one.
    EXPECT_NE(failing.exitCode, 0);
    EXPECT_FALSE(failing.standardError.isEmpty());

    EXPECT_FALSE(failing.failedToStart);

    const CommandResult missing = runToEnd(runner, u"/nonexistent/tool"_s, {});
    EXPECT_EQ(missing.exitCode, -1);
    EXPECT_FALSE(missing.standardError.isEmpty());
    EXPECT_TRUE(missing.failedToStart);
}

TEST(CommandRunnerTest, ProcessRunnerEndsAToolThatRunsTooLong)
{
    ProcessCommandRunner runner(ProcessCommandRunner::Options { {}, std::chrono::milliseconds(200) });
    const CommandResult result = runToEnd(runner, u"/bin/sleep"_s, { u"30"_s });
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_FALSE(result.failedToStart);
    EXPECT_TRUE(result.timedOut);
}

TEST(CommandRunnerTest, ProcessRunnerTakesALimitPerRun)
{
    // The runner's own limit is long; the call's short one ends the tool,
    // and a tool that ends in time is not marked.
    ProcessCommandRunner runner;
    // exec turns the shell itself into sleep, so ending the started process leaves no child behind
    // that still holds the output pipe.
    const CommandResult slow = runTask(
        runner.runWithin(u"/bin/sh"_s, { u"-c"_s, u"echo partial; exec sleep 30"_s }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(slow.exitCode, -1);
    const CommandResult quick = runTask(runner.runWithin(u"/bin/echo"_s, { u"done"_s }, std::chrono::seconds(20)));
    EXPECT_FALSE(quick.timedOut);
    EXPECT_EQ(quick.standardOutput, u"done\n"_s);
}
