#pragma once

#include <QString>

#include <tl/expected.hpp>

#include <sys/types.h>

namespace UnixSocketSupport
{
    struct PeerCredentials
    {
        qint64 pid = 0;
        uid_t uid = 0;

        bool operator==(const PeerCredentials &) const = default;
    };

    /// The credentials the kernel recorded when the peer connected.
    [[nodiscard]] tl::expected<PeerCredentials, QString> peerCredentials(qintptr socketDescriptor);

    /// Makes the path usable for a new socket: creates a missing parent folder
    /// owner-only and removes a stale socket of our own user. Anything else at
    /// the path (a file, a link, another user's socket) is an error, so a
    /// planted file is never deleted or followed.
    [[nodiscard]] tl::expected<void, QString> preparePath(const QString &socketPath);

    /// A listening socket and the identity of its file.
    struct ListeningSocket
    {
        int descriptor = -1;
        dev_t device = 0;
        ino_t inode = 0;
    };

    /// A listening socket bound at the path and restricted to its owner
    /// (0600). It is bound inside a private (0700) folder, restricted there
    /// and then renamed into place, so it is never reachable with wider rights.
    /// The caller owns the descriptor.
    [[nodiscard]] tl::expected<ListeningSocket, QString> listenOwnerOnly(const QString &socketPath);

    /// Removes the socket file when it is still the file we bound (same device
    /// and inode), so a successor's socket is left alone.
    void removeSocketFile(const QString &socketPath, const ListeningSocket &socket);
}
