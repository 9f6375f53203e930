#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QString>

#include <csignal>
#include <sys/types.h>

namespace StandInTools
{
    /// Ends the stand-in tools that a killed client left hanging (their ids
    /// are listed next to the state file), checking first that each id still
    /// belongs to the stand-in at `standInPath`.
    inline void endHanging(const QString &statePath, const QString &standInPath)
    {
        QFile pids(statePath + QStringLiteral(".hanging"));
        if (!pids.open(QIODevice::ReadOnly))
            return;
        const QString standIn = QFileInfo(standInPath).canonicalFilePath();
        for (const QByteArray &line : pids.readAll().split('\n')) {
            const int pid = line.toInt();
            const QString exe = QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/exe");
            if (pid > 0 && QFileInfo(exe).canonicalFilePath() == standIn)
                ::kill(static_cast<pid_t>(pid), SIGKILL);
        }
    }
}
