/*
 * Records each command before answering it, so calls() already lists a run whose answer is still
 * pending. run() does the recording and is final; a subclass changes only respond(), which by
 * default asks the stored function.
 */
#include "FakeCommandRunner.h"

#include <QFileInfo>

#include <utility>

FakeCommandRunner::FakeCommandRunner(CommandResult result)
    : m_answer([result = std::move(result)](const QString &, const QStringList &) { return result; })
{
}

FakeCommandRunner::FakeCommandRunner(Answer answer)
    : m_answer(std::move(answer))
{
}

QList<QStringList> FakeCommandRunner::callsOf(const QString &tool) const
{
    QList<QStringList> found;
    for (const QStringList &call : m_calls) {
        // A program given with its directory still matches by bare name; first() is valid because
        // run() puts the program at the front.
        if (QFileInfo(call.first()).fileName() == tool)
            found.append(call.mid(1));
    }
    return found;
}

QCoro::Task<CommandResult> FakeCommandRunner::run(QString program, QStringList arguments)
{
    m_calls.append(QStringList { program } + arguments);
    auto answering = respond(std::move(program), std::move(arguments));
    CommandResult result = co_await std::move(answering);
    co_return result;
}

QCoro::Task<CommandResult> FakeCommandRunner::respond(QString program, QStringList arguments)
{
    co_return m_answer(program, arguments);
}
