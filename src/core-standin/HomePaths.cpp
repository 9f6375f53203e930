/*
 * Decides where a path really ends up and refuses one that does not lie inside the home directory.
 * confine and confineEntry first make the path absolute against home, then run it and home through
 * resolve, so that link-free paths are compared. They differ in the last component: confine
 * follows a link there, confineEntry keeps the name. Failures come back as text in the unexpected
 * value.
 */
#include "HomePaths.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>

namespace HomePaths
{
    namespace
    {
        // As many links as the kernel follows in one lookup.
        constexpr int kMaxLinks = 40;
    }

    QString resolve(const QString &absolutePath)
    {
        // Walk the path one component at a time and follow every link, also
        // one whose target does not exist yet: writing through a dangling link
        // creates its target, so the target is what must stay inside home.
        QStringList pending = QDir::cleanPath(absolutePath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // Reversed so that takeLast hands out the leftmost component and a link's target can be
        // pushed on top. With /h/a where a links to ../t/b, the stack becomes b, t, .. and the
        // walk goes /h, /, /t, /t/b.
        std::reverse(pending.begin(), pending.end());
        QString current = QStringLiteral("/");
        int links = 0;
        while (!pending.isEmpty()) {
            const QString part = pending.takeLast();
            if (part == QStringLiteral("."))
                continue;
            if (part == QStringLiteral("..")) {
                // Everything in current is already link-free, so its textual parent is also its
                // real one; at the root this stays at the root.
                current = QFileInfo(current).path();
                continue;
            }
            const QString next
                = current == QStringLiteral("/") ? QString(current + part) : QString(current + QLatin1Char('/') + part);
            std::error_code error;
            const std::filesystem::path link(next.toStdString());
            // A component that does not exist is no link either, so a path to a file yet to be
            // created passes through unchanged.
            if (!std::filesystem::is_symlink(std::filesystem::symlink_status(link, error))) {
                current = next;
                continue;
            }
            const std::filesystem::path target = std::filesystem::read_symlink(link, error);
            if (error || ++links > kMaxLinks) {
                // Unreadable or looping links resolve nowhere a caller could use.
                return QString();
            }
            const QString text = QString::fromStdString(target.string());
            // An absolute target starts over from the root; a relative one continues from the
            // directory holding the link, which current still names.
            if (text.startsWith(QLatin1Char('/')))
                current = QStringLiteral("/");
            QStringList parts = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
            std::reverse(parts.begin(), parts.end());
            pending.append(parts);
        }
        return current;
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
            if (resolved.isEmpty() || home.isEmpty())
                return false;
            // The added slash keeps a sibling out: with home /a/b, /a/bc does not match, and
            // neither does /a/b itself.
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
        // The root has no file name, and a dot name would not stand for an entry of the parent.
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
