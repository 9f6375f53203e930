#pragma once

#include <QList>
#include <QStringList>

#include "FakeCommandRunner.h"
#include "MacToolsModel.h"
#include "async/Completer.h"
#include "platform/CommandRunner.h"

/// The macOS tools as a stateful in-process fake: every command is answered
/// by the shared machine model in macOS's own text forms and may change it,
/// so a switch and its restore can be checked end to end. Failures come from
/// the model's "failures" rules; a hanging command waits for releaseHangs().
class FakeMacTools final : public FakeCommandRunner
{
public:
    explicit FakeMacTools(Json state = Json::object());
    ~FakeMacTools() override;

    [[nodiscard]] MacToolsModel &model() { return m_model; }
    [[nodiscard]] Json &state() { return m_model.state(); }
    /// The network service of that name in the model; throws when there is none.
    [[nodiscard]] Json &service(const char *name);

    [[nodiscard]] int hangingCount() const { return static_cast<int>(m_hanging.size()); }
    /// Ends every hanging run as killed (exit code -1).
    void releaseHangs();

    /// Adds a failure rule: `mode` is "exit", "noStart", "hang" or "mismatch".
    void fail(const QString &tool, const QStringList &argumentPrefix, const QString &mode, int exitCode = 1,
        const QString &standardError = {}, int times = -1);

protected:
    QCoro::Task<CommandResult> respond(QString program, QStringList arguments) override;

private:
    MacToolsModel m_model;
    QList<Completer<>> m_hanging;
};
