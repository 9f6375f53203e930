#pragma once

#include <functional>

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/CommandRunner.h"

/// The command-line tools as tests see them: every run is recorded (the
/// program as given, then the arguments) and answered by a fixed result or a
/// function. FakeMacTools builds on it with the stateful macOS machine.
class FakeCommandRunner : public CommandRunner
{
public:
    using Answer = std::function<CommandResult(const QString &program, const QStringList &arguments)>;

    /// Answers every run with `result` (by default: exit code 0, no output).
    explicit FakeCommandRunner(CommandResult result = { 0, {}, {}, false });
    /// Answers every run through `answer`.
    explicit FakeCommandRunner(Answer answer);

    QCoro::Task<CommandResult> run(QString program, QStringList arguments) final;

    /// Every run: the program as given, then the arguments.
    [[nodiscard]] const QList<QStringList> &calls() const { return m_calls; }
    /// Runs of one tool (matched by file name), arguments only.
    [[nodiscard]] QList<QStringList> callsOf(const QString &tool) const;
    void clearCalls() { m_calls.clear(); }

protected:
    /// Answers one run that was already recorded.
    virtual QCoro::Task<CommandResult> respond(QString program, QStringList arguments);

private:
    Answer m_answer;
    QList<QStringList> m_calls;
};
