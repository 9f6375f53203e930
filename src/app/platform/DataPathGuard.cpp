#include "DataPathGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace
{
    /// Resolves links in the longest existing prefix and appends the rest.
    QString canonicalEvenIfMissing(const QString &path)
    {
        QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        QStringList missing;
        while (!QFileInfo::exists(existing)) {
            const QFileInfo info(existing);
            const QString parent = info.absolutePath();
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
}

tl::expected<QString, QString> confinedToDataDir(const QString &path, const QString &dataDir)
{
    const QString root = QFileInfo(dataDir).canonicalFilePath();
    if (path.isEmpty() || root.isEmpty())
        return tl::unexpected(u"refusing to delete outside the data directory: "_s + path);
    const QString canonical = canonicalEvenIfMissing(path);
    if (canonical.isEmpty() || !canonical.startsWith(root + u'/'))
        return tl::unexpected(u"refusing to delete outside the data directory: "_s + path);
    return canonical;
}
