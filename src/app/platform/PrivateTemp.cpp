/*
 * Gives the process a locked folder of its own in each temporary directory it uses and removes
 * those that other processes left behind. A static map from temporary directory to folder and lock
 * is the shared state: folder() fills it, freshPath() builds on that, and holds() and
 * clearLeftovers() only look entries up. The lock file inside a folder tells another process's
 * clearLeftovers() that the folder is in use. The map is not synchronised, so calls must not
 * overlap across threads.
 */
#include "platform/PrivateTemp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include <map>
#include <memory>

#include "common/Utils.h"
#include "platform/AppPath.h"
#include "platform/SingleInstanceLock.h"

using namespace Qt::StringLiterals;

namespace
{
    const QString lockName = u".owner.lock"_s;

    /// This process's folder in one temporary directory, with the lock that
    /// marks it as in use.
    struct Held
    {
        // Members are destroyed in reverse order, so the lock is released before the folder is
        // removed.
        std::unique_ptr<QTemporaryDir> dir;
        std::unique_ptr<SingleInstanceLock> lock;
    };

    // One per temporary directory: tests give each client a directory of its own.
    std::map<QString, Held> &heldFolders()
    {
        static std::map<QString, Held> held;
        return held;
    }

    QString baseOf(const AppPath &paths)
    {
        // The file name differs on every call, but its directory does not, which makes it a stable
        // map key.
        return QFileInfo(paths.tempFilePath()).absolutePath();
    }

    QString existingFolder(const QString &base)
    {
        const auto found = heldFolders().find(base);
        // The disk is checked too: an entry whose folder has vanished counts as none, and folder()
        // then makes another.
        if (found == heldFolders().end() || !found->second.dir || !QFileInfo(found->second.dir->path()).isDir())
            return {};
        return found->second.dir->path();
    }

    bool ownedByUser(const QFileInfo &entry)
    {
        return entry.ownerId() == static_cast<uint>(::getuid());
    }

    bool isFolderName(const QString &name)
    {
        static const QRegularExpression folder(u"^melvora-[A-Za-z0-9]{6}$"_s);
        return folder.match(name).hasMatch();
    }

    /// Older versions kept files loose as "temp" with a unique text
    /// (microseconds and eight letters).
    bool isLooseFileName(const QString &name)
    {
        static const QRegularExpression file(u"^temp[0-9]{16}[a-z]{8}$"_s);
        return file.match(name).hasMatch();
    }

    /// A folder of another process: gone when its lock can be taken; one
    /// without a lock (an older version's) only once it is old.
    bool isAbandonedFolder(const QFileInfo &entry, const QDateTime &quiet)
    {
        const QString lockPath = QDir(entry.filePath()).filePath(lockName);
        if (!QFileInfo::exists(lockPath))
            return entry.lastModified() < quiet;
        // acquire() does not wait, so a folder in use answers false at once. A lock taken here is
        // released again on return.
        SingleInstanceLock probe(lockPath);
        return probe.acquire();
    }
}

tl::expected<QString, QString> PrivateTemp::folder(const AppPath &paths)
{
    const QString base = baseOf(paths);
    if (const QString existing = existingFolder(base); !existing.isEmpty())
        return existing;
    // This may add an empty entry. If a step below fails it stays without a folder, which
    // existingFolder() reads as none.
    Held &held = heldFolders()[base];
    // Something removed the old one (a temp cleaner); never delete what may
    // now stand at its path.
    if (held.dir)
        held.dir->setAutoRemove(false);
    QDir().mkpath(base);
    auto fresh = std::make_unique<QTemporaryDir>(QDir(base).filePath(u"melvora-XXXXXX"_s));
    if (!fresh->isValid())
        return tl::unexpected(u"cannot create a temporary directory in "_s + base + u": "_s + fresh->errorString());
    auto lock = std::make_unique<SingleInstanceLock>(QDir(fresh->path()).filePath(lockName));
    // On failure the local objects are destroyed, and the new folder is removed with them; the map
    // receives only a folder that is already locked.
    if (!lock->acquire())
        return tl::unexpected(u"cannot mark "_s + fresh->path() + u" as in use"_s);
    held.dir = std::move(fresh);
    held.lock = std::move(lock);
    return held.dir->path();
}

tl::expected<QString, QString> PrivateTemp::freshPath(const AppPath &paths)
{
    const auto dir = folder(paths);
    if (!dir)
        return dir;
    return QDir(*dir).filePath(u"temp"_s + Utils::id());
}

bool PrivateTemp::holds(const AppPath &paths, const QString &path)
{
    const QString dir = existingFolder(baseOf(paths));
    if (dir.isEmpty() || path.isEmpty())
        return false;
    // absolutePath() drops the last component, so a file in a subfolder does not match. The paths
    // are compared as text, and the file need not exist.
    return QFileInfo(path).absolutePath() == QFileInfo(dir).absoluteFilePath();
}

PrivateTemp::Cleared PrivateTemp::clearLeftovers(const AppPath &paths, const QDateTime &now)
{
    Cleared cleared;
    const QString base = baseOf(paths);
    if (base.isEmpty() || !QFileInfo(base).isDir())
        return cleared;
    const QString own = existingFolder(base);
    // With now at 12:00 the limit is 11:00: an entry last modified at 10:59 is old enough, one at
    // exactly 11:00 is not.
    const QDateTime quiet = now.addSecs(-3600);
    const QFileInfoList entries
        = QDir(base).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        // isDir() and isFile() follow links, so a link is skipped before they could judge it by
        // its target.
        if (entry.isSymLink() || !ownedByUser(entry))
            continue;
        if (entry.isDir() && isFolderName(entry.fileName())) {
            // The process's own folder is ruled out before its lock is probed, and a folder counts
            // only when its removal succeeded completely.
            if (entry.absoluteFilePath() != QFileInfo(own).absoluteFilePath() && isAbandonedFolder(entry, quiet)
                && QDir(entry.filePath()).removeRecursively())
                ++cleared.folders;
        } else if (entry.isFile() && isLooseFileName(entry.fileName()) && entry.lastModified() < quiet) {
            if (QFile::remove(entry.filePath()))
                ++cleared.files;
        }
    }
    return cleared;
}
