/*
 * Handles the file system and kernel side of a Unix listening socket that belongs to one user.
 * preparePath() clears the way, listenOwnerOnly() binds in a private folder and renames the result
 * into place, and removeSocketFile() later deletes the file by the device and inode recorded at
 * that time. peerCredentials() is independent of this sequence and works on a connected
 * descriptor. Failures come back as text built from errno, except in removeSocketFile(), which
 * gives up silently.
 */
#include "UnixSocketSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace UnixSocketSupport
{
    namespace
    {
        QString errnoText(int error)
        {
            return QString::fromLocal8Bit(std::strerror(error));
        }
    }

    tl::expected<PeerCredentials, QString> peerCredentials(qintptr socketDescriptor)
    {
        struct ucred credentials = {};
        socklen_t length = sizeof credentials;
        if (::getsockopt(static_cast<int>(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
            return tl::unexpected(QStringLiteral("cannot read peer credentials: %1").arg(errnoText(errno)));
        }
        return PeerCredentials { credentials.pid, credentials.uid };
    }

    tl::expected<void, QString> preparePath(const QString &socketPath)
    {
        if (socketPath.isEmpty())
            return tl::unexpected(QStringLiteral("socket path is empty"));
        const QByteArray encoded = QFile::encodeName(socketPath);
        // Counts encoded bytes, not characters, and the >= keeps room for the terminating zero:
        // with the 108-byte sun_path of Linux, 107 bytes still fit.
        if (static_cast<size_t>(encoded.size()) >= sizeof(sockaddr_un::sun_path))
            return tl::unexpected(QStringLiteral("socket path is too long: %1").arg(socketPath));

        const QString parent = QFileInfo(socketPath).absolutePath();
        // Only a folder created here gets its mode changed; one that already exists keeps its
        // rights.
        if (!QFileInfo::exists(parent)) {
            if (!QDir().mkpath(parent))
                return tl::unexpected(QStringLiteral("cannot create socket folder %1").arg(parent));
            if (::chmod(QFile::encodeName(parent).constData(), S_IRWXU) != 0)
                return tl::unexpected(
                    QStringLiteral("cannot restrict socket folder %1: %2").arg(parent, errnoText(errno)));
        }

        struct stat status = {};
        // lstat() does not follow links, so a symbolic link is judged as a link and fails the
        // socket test below. ENOENT means there is nothing to clear.
        if (::lstat(encoded.constData(), &status) != 0) {
            if (errno == ENOENT)
                return {};
            return tl::unexpected(QStringLiteral("cannot inspect %1: %2").arg(socketPath, errnoText(errno)));
        }
        if (!S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid()) {
            return tl::unexpected(
                QStringLiteral("refusing to replace %1: it is not a socket of this user").arg(socketPath));
        }
        // ENOENT counts as success, since the file may vanish between lstat() and this call.
        if (::unlink(encoded.constData()) != 0 && errno != ENOENT)
            return tl::unexpected(
                QStringLiteral("cannot remove stale socket %1: %2").arg(socketPath, errnoText(errno)));
        return {};
    }

    tl::expected<ListeningSocket, QString> listenOwnerOnly(const QString &socketPath)
    {
        const QString parent = QFileInfo(socketPath).absolutePath();
        // mkdtemp() replaces the six X characters in this buffer. The folder sits beside the
        // target so that the later rename() stays within one file system.
        QByteArray privateDir = QFile::encodeName(parent + QStringLiteral("/.mvra-XXXXXX"));
        if (::mkdtemp(privateDir.data()) == nullptr)
            return tl::unexpected(
                QStringLiteral("cannot create a private folder in %1: %2").arg(parent, errnoText(errno)));
        const QByteArray tempPath = privateDir + "/s";
        const QByteArray target = QFile::encodeName(socketPath);

        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Cleans up whatever exists so far. errno is saved first because close(), unlink() and
        // rmdir() may overwrite it.
        auto fail = [&](const QString &what) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            ::unlink(tempPath.constData());
            ::rmdir(privateDir.constData());
            return tl::unexpected(QStringLiteral("%1: %2").arg(what, errnoText(error)));
        };
        if (fd < 0)
            return fail(QStringLiteral("cannot create socket"));

        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // The temporary path is 15 bytes longer than the parent folder's, so it can be too long
        // even when the socket path itself passed preparePath().
        if (static_cast<size_t>(tempPath.size()) >= sizeof address.sun_path) {
            // No system call failed here, so errno is set by hand for the shared fail() to
            // describe.
            errno = ENAMETOOLONG;
            return fail(QStringLiteral("cannot bind %1").arg(socketPath));
        }
        // The terminating zero is not copied; the zero-initialised address already supplies it.
        std::memcpy(address.sun_path, tempPath.constData(), static_cast<size_t>(tempPath.size()));
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return fail(QStringLiteral("cannot bind %1").arg(socketPath));
        if (::chmod(tempPath.constData(), S_IRUSR | S_IWUSR) != 0)
            return fail(QStringLiteral("cannot restrict socket %1").arg(socketPath));
        if (::listen(fd, 16) != 0)
            return fail(QStringLiteral("cannot listen on %1").arg(socketPath));
        // Renaming keeps the inode, so the bound descriptor goes on serving the file under its new
        // name, and the private folder is left empty for rmdir().
        if (::rename(tempPath.constData(), target.constData()) != 0)
            return fail(QStringLiteral("cannot move socket to %1").arg(socketPath));
        ::rmdir(privateDir.constData());
        // The identity must come from the path: fstat() on the descriptor would describe the
        // socket object, not its file.
        struct stat status = {};
        if (::lstat(target.constData(), &status) != 0) {
            // fail() no longer fits here, as its temporary file and folder are already gone.
            const int error = errno;
            ::close(fd);
            return tl::unexpected(QStringLiteral("cannot inspect %1: %2").arg(socketPath, errnoText(error)));
        }
        return ListeningSocket { fd, status.st_dev, status.st_ino };
    }

    void removeSocketFile(const QString &socketPath, const ListeningSocket &socket)
    {
        const QByteArray encoded = QFile::encodeName(socketPath);
        struct stat onDisk = {};
        if (::lstat(encoded.constData(), &onDisk) != 0)
            return;
        // Both numbers are compared because an inode number is unique only within its device.
        if (S_ISSOCK(onDisk.st_mode) && onDisk.st_dev == socket.device && onDisk.st_ino == socket.inode)
            ::unlink(encoded.constData());
    }
}
