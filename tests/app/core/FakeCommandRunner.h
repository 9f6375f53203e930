#pragma once

#include <QList>
#include <QStringList>

#include "common/CommandRunner.h"

/// Answers every tool with a fixed result and records what was asked.
class FakeCommandRunner final : public CommandRunner
{
public:
    QCoro::Task<CommandResult> run(QString program, QStringList arguments) override
    {
        calls.append(QStringList { program } + arguments);
        co_return result;
    }

    CommandResult result { 0, QStringLiteral("root:wheel -rwsr-xr-x\n"), {} };
    QList<QStringList> calls;
};
