/*
 * Keeps a private copy of the core in step with the shipped one by comparing a SHA-256 digest with
 * a stamp file and replacing files by rename. planCoreProvision() decides whether a copy is due,
 * the side file is then filled, for instance by copyCoreToSideFile(), and installCoreSideFile()
 * moves it into place and stamps it. The steps share no state but the file names derived from the
 * target, so they must run in this order and not twice at once for one target. Failures travel
 * back as text.
 */
#include "platform/CoreProvisioning.h"

#include <filesystem>
#include <system_error>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace
{
    QString systemError(int error)
    {
        return QString::fromLocal8Bit(std::strerror(error));
    }

    // fsync of a file or directory by path; a directory's fsync makes a
    // rename inside it durable.
    tl::expected<void, QString> syncPath(const QString &path, bool directory)
    {
        // O_DIRECTORY makes the open fail when the path is not a directory; O_CLOEXEC keeps the
        // descriptor out of programs started meanwhile.
        const int flags = O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0);
        const int fd = ::open(QFile::encodeName(path).constData(), flags);
        if (fd < 0)
            return tl::unexpected(u"cannot open "_s + path + u" to sync it: "_s + systemError(errno));
        const int synced = ::fsync(fd);
        // Saved before close(), which may overwrite errno; the value counts only when fsync
        // failed.
        const int error = errno;
        ::close(fd);
        if (synced != 0)
            return tl::unexpected(u"cannot sync "_s + path + u": "_s + systemError(error));
        return {};
    }

    tl::expected<void, QString> renameOver(const QString &from, const QString &to)
    {
        // Unlike QFile::rename, this replaces an existing target, and in one step, so the name
        // never goes missing in between. The error_code overload reports failure without throwing.
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), error);
        if (error)
            return tl::unexpected(u"cannot rename "_s + from + u": "_s + QString::fromStdString(error.message()));
        return {};
    }

    tl::expected<void, QString> writeSynced(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return tl::unexpected(u"cannot write "_s + path + u": "_s + file.errorString());
        // flush() hands Qt's buffer to the system; without it the fsync below could miss bytes
        // still held in the process.
        if (file.write(bytes) != bytes.size() || !file.flush())
            return tl::unexpected(u"cannot write "_s + path + u": "_s + file.errorString());
        if (::fsync(file.handle()) != 0)
            return tl::unexpected(u"cannot sync "_s + path + u": "_s + systemError(errno));
        return {};
    }
}

QString coreSideFilePath(const QString &target)
{
    return target + u".new"_s;
}

tl::expected<QString, QString> sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(u"cannot read "_s + path + u": "_s + file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return tl::unexpected(u"cannot read "_s + path + u": "_s + file.errorString());
    // The 32 digest bytes become 64 characters, the same form the stamp holds, so the two compare
    // as plain text.
    return QString::fromLatin1(hash.result().toHex());
}

tl::expected<CoreProvisionPlan, QString> planCoreProvision(const QString &bundledCore, const QString &target)
{
    // A missing core is a result and not an error, and an existing private copy stays as it is.
    if (!QFileInfo(bundledCore).isFile())
        return CoreProvisionPlan { CoreProvisionResult::bundleMissing, {} };

    // The shipped core is read in full on each call, even when the copy turns out to be current.
    const auto digest = sha256OfFile(bundledCore);
    if (!digest)
        return tl::unexpected(digest.error());

    const QString stampPath = target + u".stamp"_s;
    if (QFileInfo::exists(target) && QFileInfo::exists(stampPath)) {
        QFile stamp(stampPath);
        if (!stamp.open(QIODevice::ReadOnly))
            return tl::unexpected(u"cannot read "_s + stampPath + u": "_s + stamp.errorString());
        // An unchanged core keeps the copy untouched, and with it an earlier
        // setuid grant.
        if (QString::fromUtf8(stamp.readAll()).trimmed() == *digest)
            return CoreProvisionPlan { CoreProvisionResult::upToDate, *digest };
    }
    QFile::remove(coreSideFilePath(target));
    return CoreProvisionPlan { CoreProvisionResult::provisioned, *digest };
}

tl::expected<void, QString> copyCoreToSideFile(const QString &bundledCore, const QString &target)
{
    const QString side = coreSideFilePath(target);
    // QFile::copy refuses to overwrite, so a leftover side file would make the copy fail.
    QFile::remove(side);
    if (!QFile::copy(bundledCore, side))
        return tl::unexpected(u"cannot copy "_s + bundledCore + u" to "_s + side);
    return {};
}

tl::expected<void, QString> installCoreSideFile(const QString &target, const QString &digest)
{
    const QString side = coreSideFilePath(target);
    const QString directory = QFileInfo(target).absolutePath();
    // Serves the steps up to the first rename, while the side file still exists under its own
    // name.
    const auto fail = [&side](const QString &error) -> tl::expected<void, QString> {
        QFile::remove(side);
        return tl::unexpected(error);
    };
    // Set before the rename, so that the core does not appear under its final name with whatever
    // mode the copy brought along.
    QFile::setPermissions(side,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    // The data must be on disk before the final name points to it; in the reverse order a power
    // loss could leave an incomplete core there.
    if (const auto synced = syncPath(side, false); !synced)
        return fail(synced.error());
    if (const auto renamed = renameOver(side, target); !renamed)
        return fail(renamed.error());
    // The side file is now the target, so there is nothing to clean up. An error here returns
    // before the new stamp is written.
    if (const auto synced = syncPath(directory, true); !synced)
        return synced;

    // The stamp comes last: an interrupted run leaves no stamp or an old one,
    // and the next start provisions again.
    const QString stampPath = target + u".stamp"_s;
    // For a target "core" this is "core.stamp.new"; renaming it means a reader finds either the
    // old digest or the whole new one.
    const QString stampSide = stampPath + u".new"_s;
    if (const auto written = writeSynced(stampSide, digest.toLatin1()); !written) {
        QFile::remove(stampSide);
        return written;
    }
    if (const auto renamed = renameOver(stampSide, stampPath); !renamed) {
        QFile::remove(stampSide);
        return renamed;
    }
    return syncPath(directory, true);
}
