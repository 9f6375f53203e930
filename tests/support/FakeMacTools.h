#pragma once

#include <QList>
#include <QStringList>

#include "MacToolsModel.h"
#include "async/Completer.h"
#include "common/CommandRunner.h"

/// The macOS tools as a stateful in-process fake: every command is answered
/// by the shared machine model in macOS's own text forms and may change it,
/// so a switch and its restore can be checked end to end. Failures come from
/// the model's "failures" rules; a hanging command waits for releaseHangs().
class FakeMacTools final : public CommandRunner
{
public:
    explicit FakeMacTools(Json state = Json::object());
    ~FakeMacTools() override;

    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override;

    [[nodiscard]] MacToolsModel &model() { return m_model; }
    [[nodiscard]] Json &state() { return m_model.state(); }

    /// Every run: the program as given, then the arguments.
    [[nodiscard]] const QList<QStringList> &calls() const { return m_calls; }
    /// Runs of one tool (matched by file name), arguments only.
    [[nodiscard]] QList<QStringList> callsOf(const QString &tool) const;
    void clearCalls() { m_calls.clear(); }

    [[nodiscard]] int hangingCount() const { return static_cast<int>(m_hanging.size()); }
    /// Ends every hanging run as killed (exit code -1).
    void releaseHangs();

    /// Adds a failure rule: `mode` is "exit", "noStart", "hang" or "mismatch".
    void fail(const QString &tool, const QStringList &argumentPrefix, const QString &mode, int exitCode = 1,
        const QString &standardError = {}, int times = -1);

private:
    MacToolsModel m_model;
    QList<QStringList> m_calls;
    QList<Completer<>> m_hanging;
};
