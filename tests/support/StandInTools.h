#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <csignal>

/// Ends the macOS-tool stand-ins that a killed client left hanging (their ids
/// are listed next to the state file), checking first that each id still
/// belongs to the stand-in executable at standInPath.
inline void endHangingStandInTools(const QString &statePath, const QString &standInPath)
{
    QFile pids(statePath + QStringLiteral(".hanging"));
    if (!pids.open(QIODevice::ReadOnly))
        return;
    const QString standIn = QFileInfo(standInPath).canonicalFilePath();
    for (const QByteArray &line : pids.readAll().split('\n')) {
        const int pid = line.toInt();
        if (pid > 0
            && QFileInfo(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/exe")).canonicalFilePath()
                == standIn)
            ::kill(pid, SIGKILL);
    }
}
