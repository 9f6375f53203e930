/*
 * Joins log lines into one text, either directly or in a worker whose result a coroutine awaits.
 */
#include "models/LogText.h"

#include "common/CoreTasks.h"

namespace
{
    QString encodeLogsOnWorker(QList<Log> logs)
    {
        return LogText::encodeLogs(logs);
    }
}

QString LogText::encodeLogs(const QList<Log> &logs)
{
    QString text;
    for (qsizetype i = 0; i < logs.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += logs.at(i).toString();
    }
    return text;
}

QCoro::Task<QString> LogText::encodeLogsTask(QList<Log> logs)
{
    // The coroutine owns its list and moves it into the task, so the caller's list need not
    // outlive the call.
    auto encoding = CoreTasks::runTask(&encodeLogsOnWorker, std::move(logs));
    auto text = co_await std::move(encoding);
    co_return text;
}
