#pragma once

#include <QList>
#include <QString>

#include <QCoroTask>

#include "models/Log.h"

namespace LogText
{
    /// Every log line's text form, in order, one per line (no break after
    /// the last): "Log(logLevel: LogLevel.info, payload: ..., dateTime: ...)".
    [[nodiscard]] QString encodeLogs(const QList<Log> &logs);

    /// encodeLogs() in a background worker.
    QCoro::Task<QString> encodeLogsTask(QList<Log> logs);
}
