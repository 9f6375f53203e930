/*
 * Deletes, renames, writes and copies files, mostly reporting failure as a FileError value. The
 * write functions meet in writeThroughSideFile, which fills a temporary file and replaces the
 * target only on commit; safeCopy follows the same pattern with a side file of its own. Both
 * create missing parent directories first.
 */
#include "common/FileExt.h"

#include <cstdio>

#include <filesystem>
#include <system_error>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace
{
    constexpr auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    tl::unexpected<FileError> failure(const QFileDevice &file)
    {
        return tl::unexpected(FileError { file.error(), file.errorString() });
    }

    tl::unexpected<FileError> failure(QString message)
    {
        return tl::unexpected(FileError { QFileDevice::UnspecifiedError, std::move(message) });
    }

    tl::expected<void, FileError> makeParent(const QString &path)
    {
        // The absolute path lets a bare file name resolve to the working directory; mkpath also
        // succeeds when the directory already exists.
        const QString parent = QFileInfo(path).absolutePath();
        if (!QDir().mkpath(parent))
            return failure(u"cannot create directory "_s + parent);
        return {};
    }
}

tl::expected<void, FileError> FileExt::safeDelete(const QString &path, bool recursive)
{
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one, so the link test keeps such a link
    // deletable. A path that is not there counts as deleted.
    if (!info.exists() && !info.isSymLink())
        return {};
    // A link to a directory is handled as a file below, which removes the link and leaves the
    // directory's content alone.
    if (info.isDir() && !info.isSymLink()) {
        // rmdir fails on a directory that is not empty, so content is deleted only when recursive
        // is set.
        const bool removed = recursive ? QDir(path).removeRecursively() : QDir().rmdir(path);
        if (!removed)
            return failure(u"cannot delete directory "_s + path);
        return {};
    }
    QFile file(path);
    if (!file.remove())
        return failure(file);
    return {};
}

bool FileExt::renameOver(const QString &from, const QString &to)
{
    // On POSIX systems this replaces an existing target in one step, which QFile::rename would
    // refuse to do.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

tl::expected<void, FileError> FileExt::safeWriteAsString(const QString &path, const QString &text)
{
    return safeWriteAsBytes(path, text.toUtf8());
}

namespace
{
    tl::expected<void, FileError> writeThroughSideFile(const QString &path, const QByteArray &bytes, bool forcePrivate)
    {
        if (auto parent = makeParent(path); !parent)
            return parent;
        // An existing file keeps its mode unless asked otherwise; a new one
        // holds user data, so it is private.
        const bool makePrivate = forcePrivate || !QFileInfo::exists(path);
        // The existence test above has to come before the commit, which creates the path and would
        // make a new file look like an old one.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return failure(file);
        // The mode is narrowed before the first byte is written, so the content is not exposed
        // through the temporary file.
        if (makePrivate && !file.setPermissions(ownerOnly)) {
            file.cancelWriting();
            return failure(file);
        }
        // A short write, for example on a full disk, drops the temporary file and leaves the
        // previous target as it was.
        if (file.write(bytes) != bytes.size()) {
            file.cancelWriting();
            return failure(file);
        }
        if (!file.commit())
            return failure(file);
        return {};
    }
}

tl::expected<void, FileError> FileExt::safeWriteAsBytes(const QString &path, const QByteArray &bytes)
{
    return writeThroughSideFile(path, bytes, false);
}

tl::expected<void, FileError> FileExt::writePrivate(const QString &path, const QByteArray &bytes)
{
    return writeThroughSideFile(path, bytes, true);
}

tl::expected<std::optional<QString>, FileError> FileExt::safeCopy(const QString &source, const QString &newPath)
{
    // A missing source is created as an empty file and newPath is left untouched; the empty
    // optional tells the caller that nothing was copied.
    if (!QFileInfo::exists(source)) {
        if (auto parent = makeParent(source); !parent)
            return tl::unexpected(parent.error());
        QFile file(source);
        if (!file.open(QIODevice::WriteOnly))
            return failure(file);
        return std::nullopt;
    }
    if (auto parent = makeParent(newPath); !parent)
        return tl::unexpected(parent.error());
    // Copy beside the target and rename over it, so the target is never half written.
    const QString side = newPath + u".copying"_s;
    // A leftover side file would make the copy below fail, since QFile::copy does not overwrite.
    QFile::remove(side);
    QFile file(source);
    if (!file.copy(side))
        return failure(file);
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(side).toStdString(), QFile::encodeName(newPath).toStdString(), error);
    if (error) {
        QFile::remove(side);
        return failure(u"cannot replace "_s + newPath + u": "_s + QString::fromStdString(error.message()));
    }
    return newPath;
}
