#pragma once

#include <chrono>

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
    /// The program could not be started at all (missing, not executable, or
    /// not available on this platform). Callers treat this apart from a
    /// non-zero exit code.
    bool failedToStart = false;
    /// The tool ran past its time limit and was killed; what it printed so
    /// far is incomplete.
    bool timedOut = false;

    bool operator==(const CommandResult &) const = default;
};

/// A tool that could not be started, for callers that hand that on.
struct CommandStartError
{
    QString program;
    QString message;

    /// "<program>: <message>".
    [[nodiscard]] QString text() const;

    bool operator==(const CommandStartError &) const = default;
};

/// Runs the macOS command-line tools the app relies on: a program and its
/// argument list, never through a shell. Tests inject a fake.
class CommandRunner
{
public:
    virtual ~CommandRunner() = default;

    /// Runs `program` with `arguments` and waits for it to end.
    virtual QCoro::Task<CommandResult> run(QString program, QStringList arguments) = 0;
    /// The same, killing a tool still running after `limit` (the result then
    /// says it timed out). Runners that answer at once need not override it.
    virtual QCoro::Task<CommandResult> runWithin(
        QString program, QStringList arguments, std::chrono::milliseconds limit);

    /// The process-wide runner: the real tools on macOS; elsewhere a runner that
    /// answers neutrally, because the platform's own tools print other formats.
    /// For development on other platforms, MELVORA_MACOS_TOOLS_DIR may name a
    /// folder of stand-in tools (one that carries the stand-in's marker file).
    [[nodiscard]] static CommandRunner &platform();
};

/// Starts the program as a child process and collects its output.
class ProcessCommandRunner final : public CommandRunner
{
public:
    struct Options
    {
        /// When set, every program is taken from this folder by its file name
        /// ("/usr/sbin/scutil" runs <toolDir>/scutil).
        QString toolDir;
        /// A tool still running after this long is killed.
        std::chrono::milliseconds runLimit { std::chrono::seconds(30) };
    };

    ProcessCommandRunner();
    explicit ProcessCommandRunner(Options options);

    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override;
    QCoro::Task<CommandResult> runWithin(
        QString program, QStringList arguments, std::chrono::milliseconds limit) override;

    /// The name of the marker file that makes a folder acceptable as
    /// MELVORA_MACOS_TOOLS_DIR.
    static QString standInMarkerName();

private:
    Options m_options;
};

/// Runs nothing: exit code -1, no output, and a note that the tool is not
/// available on this platform.
class UnavailableCommandRunner final : public CommandRunner
{
public:
    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override;
};
