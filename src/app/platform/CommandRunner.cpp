/*
 * Runs command-line tools as child processes inside coroutines and reports each outcome, failures
 * included, as a CommandResult. platform() picks one process-wide runner. For a real process,
 * run() forwards to runWithin() with the configured limit; that starts the tool, lets
 * processStarted() decide whether it came up, waits for the end or kills it, and then collects
 * both output streams. Where the tools do not apply, the runner answers without starting anything.
 */
#include "platform/CommandRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <QCoroProcess>

#include <memory>

#include "async/Completer.h"

using namespace Qt::StringLiterals;

QString CommandStartError::text() const
{
    return program + u": "_s + message;
}

QCoro::Task<bool> processStarted(QProcess *process)
{
    // The start may be decided already, and then no further signal would end the wait, so the
    // current state answers directly.
    if (process->state() != QProcess::Starting)
        co_return process->state() == QProcess::Running;
    Completer<bool> outcome;
    // The connections belong to this local object and end with the coroutine, so no handler fires
    // after the wait is over.
    QObject context;
    QObject::connect(process, &QProcess::started, &context, [outcome]() mutable { outcome.complete(true); });
    QObject::connect(process, &QProcess::errorOccurred, &context, [outcome](QProcess::ProcessError error) mutable {
        // Other errors, such as a crash or a read error, say nothing about the start and must not
        // end the wait.
        if (error == QProcess::FailedToStart)
            outcome.complete(false);
    });
    // A process deleted during the wait counts as not started; without this the coroutine would
    // stay suspended.
    QObject::connect(process, &QObject::destroyed, &context, [outcome]() mutable { outcome.complete(false); });
    auto awaited = co_await outcome;
    co_return awaited;
}

QCoro::Task<CommandResult> CommandRunner::runWithin(
    QString program, QStringList arguments, std::chrono::milliseconds limit)
{
    // The limit is dropped here; a runner that can outlast one has to override this method, as
    // ProcessCommandRunner does.
    return run(std::move(program), std::move(arguments));
}

CommandRunner &CommandRunner::platform()
{
#if defined(Q_OS_MACOS)
    static ProcessCommandRunner runner;
    return runner;
#else
    // This platform's own route, stat or ps print other formats and mean other
    // things, so only the stand-in tools are ever run here, and only when a
    // folder made by the stand-in is named explicitly.
    static const QString standInDir = [] {
        // Read on the first call only: a later change of the variable has no effect.
        const QString dir = qEnvironmentVariable("MELVORA_MACOS_TOOLS_DIR");
        if (dir.isEmpty() || !QFileInfo::exists(QDir(dir).filePath(ProcessCommandRunner::standInMarkerName())))
            return QString();
        return QDir(dir).absolutePath();
    }();
    if (!standInDir.isEmpty()) {
        static ProcessCommandRunner standIn(ProcessCommandRunner::Options { standInDir });
        return standIn;
    }
    static UnavailableCommandRunner runner;
    return runner;
#endif
}

ProcessCommandRunner::ProcessCommandRunner()
    : ProcessCommandRunner(Options {})
{
}

ProcessCommandRunner::ProcessCommandRunner(Options options)
    : m_options(std::move(options))
{
}

QString ProcessCommandRunner::standInMarkerName()
{
    return u".melvora-macos-tools-standin"_s;
}

QCoro::Task<CommandResult> ProcessCommandRunner::run(QString program, QStringList arguments)
{
    return runWithin(std::move(program), std::move(arguments), m_options.runLimit);
}

QCoro::Task<CommandResult> ProcessCommandRunner::runWithin(
    QString program, QStringList arguments, std::chrono::milliseconds limit)
{
    if (!m_options.toolDir.isEmpty())
        program = QDir(m_options.toolDir).filePath(QFileInfo(program).fileName());
    // Resumed from inside the process's own signals, so it must not be
    // deleted on the spot.
    const std::unique_ptr<QProcess, void (*)(QProcess *)> process(new QProcess, [](QProcess *p) { p->deleteLater(); });
    process->setProgram(program);
    process->setArguments(arguments);
    process->start(QIODevice::ReadOnly);
    auto starting = processStarted(process.get());
    const bool started = co_await std::move(starting);
    if (!started)
        co_return CommandResult { -1, {}, process->errorString(), true };

    // The waits are named: g++ 12 mishandles temporaries inside co_await.
    auto finishing = qCoro(process.get()).waitForFinished(limit);
    const bool finished = co_await std::move(finishing);
    if (!finished) {
        // kill() does not wait for the end, so up to five more seconds are allowed for it before
        // the output is read.
        process->kill();
        auto killing = qCoro(process.get()).waitForFinished(std::chrono::seconds(5));
        co_await std::move(killing);
    }
    CommandResult result;
    result.timedOut = !finished;
    result.standardOutput = QString::fromUtf8(process->readAllStandardOutput());
    result.standardError = QString::fromUtf8(process->readAllStandardError());
    // A killed or crashed tool keeps the default exit code -1. Qt's error text is used only when
    // the tool wrote nothing to standard error, so the tool's own message wins.
    if (finished && process->exitStatus() == QProcess::NormalExit)
        result.exitCode = process->exitCode();
    else if (result.standardError.isEmpty())
        result.standardError = process->errorString();
    co_return result;
}

QCoro::Task<CommandResult> UnavailableCommandRunner::run(QString program, QStringList arguments)
{
    co_return CommandResult { -1, {}, program + u": not available on this platform"_s, true };
}
