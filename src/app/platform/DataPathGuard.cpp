/*
 * Decides whether a path really lies inside a directory once symbolic links are resolved.
 * confinedToDataDir() relies on canonicalInside(), which resolves both sides with
 * canonicalEvenIfMissing() before comparing them; a path that cannot be resolved is refused.
 */
#include "platform/DataPathGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

QString canonicalEvenIfMissing(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    // With only /data existing, /data/a/b leaves "a", "b" in missing and stops at /data.
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.absolutePath();
        // The root is its own parent, so the climb would never end without this check.
        if (parent == existing)
            return {};
        missing.prepend(info.fileName());
        existing = parent;
    }
    QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    for (const QString &part : missing) {
        if (part == u".."_s || part == u"."_s)
            return {};
        canonical += u'/' + part;
    }
    return canonical;
}

std::optional<QString> canonicalInside(const QString &root, const QString &path)
{
    if (root.isEmpty() || path.isEmpty())
        return std::nullopt;
    const QString canonicalRoot = canonicalEvenIfMissing(root);
    const QString canonical = canonicalEvenIfMissing(path);
    // The added slash rejects the root itself and siblings: /data2/x is not inside /data.
    if (canonicalRoot.isEmpty() || canonical.isEmpty() || !canonical.startsWith(canonicalRoot + u'/'))
        return std::nullopt;
    return canonical;
}

tl::expected<QString, QString> confinedToDataDir(const QString &path, const QString &dataDir)
{
    std::optional<QString> canonical;
    if (QFileInfo(dataDir).isDir())
        canonical = canonicalInside(dataDir, path);
    if (!canonical)
        return tl::unexpected(u"refusing to delete outside the data directory: "_s + path);
    return *canonical;
}
