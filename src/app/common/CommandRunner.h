#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

class QProcess;

/// Waits until a started process runs (true) or failed to start (false).
/// Unlike a plain wait for "started", a program that cannot run ends the wait at once.
QCoro::Task<bool> processStarted(QProcess *process);

/// What a command-line tool left behind.
struct CommandResult
{
    /// The tool's exit code; -1 when it did not run or did not exit normally.
    int exitCode = -1;
    QString standardOutput;
    QString standardError;

    bool operator==(const CommandResult &) const = default;
};

/// Runs the macOS command-line tools the app relies on: a program and its
/// argument list, never through a shell. Tests inject a fake.
class CommandRunner
{
public:
    virtual ~CommandRunner() = default;

    /// Runs `program` with `arguments` and waits for it to end.
    virtual QCoro::Task<CommandResult> run(QString program, QStringList arguments) = 0;

    /// The process-wide runner: the real tools on macOS; elsewhere a runner that
    /// answers neutrally, because the platform's own tools print other formats.
    [[nodiscard]] static CommandRunner &platform();
};

/// Starts the program as a child process and collects its output.
class ProcessCommandRunner final : public CommandRunner
{
public:
    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override;
};

/// Runs nothing: exit code -1, no output, and a note that the tool is not
/// available on this platform.
class UnavailableCommandRunner final : public CommandRunner
{
public:
    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override;
};
