/*
 * Starts a child process, awaits its start and then its end without blocking the event loop, and
 * folds the outcome into a CommandResult. processStarted turns the process's signals into one
 * awaited bool, and ProcessCommandRunner::run continues only when that bool is true. A failed
 * start, a timeout or a crash comes back as exit code -1 with an error text, so callers check the
 * result instead of catching.
 */
#include "common/CommandRunner.h"

#include <QProcess>

#include <QCoroProcess>

#include <memory>

#include "common/Completer.h"

using namespace Qt::StringLiterals;

namespace
{
    // A tool that hangs must not hold its caller for ever.
    constexpr std::chrono::seconds runLimit { 30 };
}

QCoro::Task<bool> processStarted(QProcess *process)
{
    // Only Starting leaves the outcome open. A process that has already failed is NotRunning and
    // would send no further signal, so waiting for one would never end.
    if (process->state() != QProcess::Starting)
        co_return process->state() == QProcess::Running;
    Completer<bool> outcome;
    // Lives in the coroutine frame and disconnects the lambdas below when the wait is over.
    QObject context;
    QObject::connect(process, &QProcess::started, &context, [outcome]() mutable { outcome.complete(true); });
    // This signal also reports crashes and read or write errors; only FailedToStart settles the
    // question asked here.
    QObject::connect(process, &QProcess::errorOccurred, &context, [outcome](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart)
            outcome.complete(false);
    });
    // Deleting the process during the wait counts as a failed start, so the waiting coroutine is
    // still resumed.
    QObject::connect(process, &QObject::destroyed, &context, [outcome]() mutable { outcome.complete(false); });
    co_return co_await outcome;
}

CommandRunner &CommandRunner::platform()
{
#if defined(Q_OS_MACOS)
    static ProcessCommandRunner runner;
#else
    static UnavailableCommandRunner runner;
#endif
    return runner;
}

QCoro::Task<CommandResult> ProcessCommandRunner::run(QString program, QStringList arguments)
{
    // Resumed from inside the process's own signals, so it must not be
    // deleted on the spot.
    const std::unique_ptr<QProcess, void (*)(QProcess *)> process(new QProcess, [](QProcess *p) { p->deleteLater(); });
    process->setProgram(program);
    process->setArguments(arguments);
    process->start(QIODevice::ReadOnly);
    if (!co_await processStarted(process.get()))
        co_return CommandResult { -1, {}, process->errorString() };

    // The waits are named: g++ 12 mishandles temporaries inside co_await.
    auto finishing = qCoro(process.get()).waitForFinished(std::chrono::milliseconds(runLimit));
    const bool finished = co_await std::move(finishing);
    if (!finished) {
        // The second wait gives the killed process up to five seconds to end, so that output it
        // had already written can be collected below.
        process->kill();
        auto killing = qCoro(process.get()).waitForFinished(std::chrono::seconds(5));
        co_await std::move(killing);
    }
    CommandResult result;
    result.standardOutput = QString::fromUtf8(process->readAllStandardOutput());
    result.standardError = QString::fromUtf8(process->readAllStandardError());
    // After a timeout or a crash exitCode keeps its default of -1. Partial output is still
    // returned, and the process's own error text is used only if the tool wrote nothing to
    // standard error.
    if (finished && process->exitStatus() == QProcess::NormalExit)
        result.exitCode = process->exitCode();
    else if (result.standardError.isEmpty())
        result.standardError = process->errorString();
    co_return result;
}

QCoro::Task<CommandResult> UnavailableCommandRunner::run(QString program, QStringList arguments)
{
    co_return CommandResult { -1, {}, program + u": not available on this platform"_s };
}
