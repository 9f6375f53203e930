#include "common/Constant.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace
{
    QString &inviteBase()
    {
        static QString base = u"https://melvora.com/#/register"_s;
        return base;
    }
}

QString buildUnixSocketPath(const QString &runtimeDir, const QString &tempDir, quint32 nonce)
{
    const QString directory = !runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir() ? runtimeDir : tempDir;
    const QString name = u"mvra-core-"_s + QString::number(nonce & ((1u << 30) - 1), 36) + u".sock"_s;
    return QDir(directory).filePath(name);
}

const QString &unixSocketPath()
{
    static const QString path = buildUnixSocketPath(
        qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), QRandomGenerator::system()->bounded(1u << 30));
    return path;
}

QString melvoraInviteBase()
{
    return inviteBase();
}

void setMelvoraInviteBase(const QString &base)
{
    inviteBase() = base;
}
