#include "common/Constant.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace
{
    QString &inviteBase()
    {
        static QString base = u"https://melvora.com/#/register"_s;
        return base;
    }
}

QMarginsF baseInfoEdgeInsets(double textScale)
{
    const double inset = NumExt::mAp(16, textScale);
    return { inset, inset, inset, inset };
}

QMarginsF listHeaderPadding(double textScale)
{
    return { NumExt::mAp(16, textScale), NumExt::mAp(24, textScale), NumExt::mAp(8, textScale),
        NumExt::mAp(8, textScale) };
}

double defaultTextScaleFactor()
{
    // Qt already sizes every font by the platform's font and accessibility
    // settings (macOS has no separate text scale), so nothing is left to scale.
    return 1.0;
}

double getWidgetHeight(int rows, double textScale)
{
    // Dashboard rows are 80 high; the cards are sized in whole rows.
    const double gap = NumExt::mAp(14, textScale);
    return std::max(0.0, rows * (gap + NumExt::ap(80, textScale)) - gap);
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
