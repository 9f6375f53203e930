#include "HomePaths.h"

#include <QDir>
#include <QFileInfo>

namespace HomePaths
{
    QString resolve(const QString &absolutePath)
    {
        QString existing = QDir::cleanPath(absolutePath);
        QString rest;
        while (!QFileInfo::exists(existing) && existing != QStringLiteral("/")) {
            const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
            const QString last = existing.mid(slash + 1);
            rest = rest.isEmpty() ? last : last + QLatin1Char('/') + rest;
            existing = slash <= 0 ? QStringLiteral("/") : existing.left(slash);
        }
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        return QDir::cleanPath(rest.isEmpty() ? canonical : canonical + QLatin1Char('/') + rest);
    }

    namespace
    {
        tl::expected<QString, QString> absoluteIn(const QString &path, const QString &homeDir)
        {
            if (homeDir.isEmpty())
                return tl::unexpected(QStringLiteral("home directory is not set"));
            if (path.isEmpty())
                return tl::unexpected(QStringLiteral("path is empty"));
            return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir(homeDir).filePath(path));
        }

        bool inside(const QString &resolved, const QString &home)
        {
            return resolved.startsWith(home.endsWith(QLatin1Char('/')) ? home : home + QLatin1Char('/'));
        }
    }

    tl::expected<QString, QString> confine(const QString &path, const QString &homeDir)
    {
        auto absolute = absoluteIn(path, homeDir);
        if (!absolute)
            return absolute;
        const QString home = resolve(QDir(homeDir).absolutePath());
        const QString resolved = resolve(*absolute);
        if (!inside(resolved, home))
            return tl::unexpected(QStringLiteral("path is not subpath of home directory: %1").arg(path));
        return resolved;
    }

    tl::expected<QString, QString> confineEntry(const QString &path, const QString &homeDir)
    {
        auto absolute = absoluteIn(path, homeDir);
        if (!absolute)
            return absolute;
        const QFileInfo info(*absolute);
        const QString name = info.fileName();
        if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral(".."))
            return tl::unexpected(QStringLiteral("path is not subpath of home directory: %1").arg(path));
        const QString home = resolve(QDir(homeDir).absolutePath());
        const QString parent = resolve(info.absolutePath());
        const QString resolved = parent + QLatin1Char('/') + name;
        if (!inside(resolved, home))
            return tl::unexpected(QStringLiteral("path is not subpath of home directory: %1").arg(path));
        return resolved;
    }
}
