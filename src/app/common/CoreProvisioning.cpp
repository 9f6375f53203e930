/*
 * Copies the shipped core to its target when its SHA-256 differs from the digest in the stamp
 * file. provisionCoreFile gets the digest from sha256OfFile and then works in a fixed order: side
 * file, rename over the target, stamp. A failure to read, copy, rename or write the stamp ends the
 * run with a message.
 */
#include "common/CoreProvisioning.h"

#include <filesystem>
#include <system_error>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

tl::expected<QString, QString> sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tl::unexpected(u"cannot read "_s + path + u": "_s + file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return tl::unexpected(u"cannot read "_s + path + u": "_s + file.errorString());
    return QString::fromLatin1(hash.result().toHex());
}

tl::expected<CoreProvisionResult, QString> provisionCoreFile(const QString &bundledCore, const QString &target)
{
    if (!QFileInfo(bundledCore).isFile())
        return CoreProvisionResult::bundleMissing;

    const auto digest = sha256OfFile(bundledCore);
    if (!digest)
        return tl::unexpected(digest.error());

    const QString stampPath = target + u".stamp"_s;
    // Both files must exist for the shortcut: a stamp without its target, or a target without its
    // stamp, leads to a fresh copy.
    if (QFileInfo::exists(target) && QFileInfo::exists(stampPath)) {
        QFile stamp(stampPath);
        if (!stamp.open(QIODevice::ReadOnly))
            return tl::unexpected(u"cannot read "_s + stampPath + u": "_s + stamp.errorString());
        // An unchanged core keeps the copy untouched, and with it an earlier
        // setuid grant.
        if (QString::fromUtf8(stamp.readAll()).trimmed() == *digest)
            return CoreProvisionResult::upToDate;
    }

    const QString side = target + u".new"_s;
    // QFile::copy refuses to overwrite, so a side file left by an interrupted run would make the
    // copy fail.
    QFile::remove(side);
    if (!QFile::copy(bundledCore, side))
        return tl::unexpected(u"cannot copy "_s + bundledCore + u" to "_s + side);
    // Mode 0755, set on the side file so that the target has its execute bits from the moment the
    // rename puts it in place.
    QFile::setPermissions(side,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);

    std::error_code error;
    // Unlike QFile::rename, this replaces an existing target. The new file brings its own mode, so
    // a setuid bit on the old copy is gone afterwards.
    std::filesystem::rename(QFile::encodeName(side).toStdString(), QFile::encodeName(target).toStdString(), error);
    if (error) {
        QFile::remove(side);
        return tl::unexpected(u"cannot rename "_s + side + u": "_s + QString::fromStdString(error.message()));
    }

    // The stamp comes last: an interrupted run leaves no stamp or an old one,
    // and the next start provisions again.
    QSaveFile stamp(stampPath);
    // The digest is 64 ASCII characters, so its length as a QString equals the number of bytes
    // written.
    if (!stamp.open(QIODevice::WriteOnly) || stamp.write(digest->toLatin1()) != digest->size() || !stamp.commit())
        return tl::unexpected(u"cannot write "_s + stampPath + u": "_s + stamp.errorString());
    return CoreProvisionResult::provisioned;
}
