#pragma once

// What "the core may run as root" means on disk: owned by root and the admin
// group, mode 04755. Shared by the daemon, which grants it, and the client,
// which checks it before and after asking.

#include <sys/stat.h>
#include <sys/types.h>

namespace CoreGrant
{
    /// Gid used when the group database has no "admin" group.
    inline constexpr gid_t fallbackAdminGid = 80;
    inline constexpr mode_t grantedMode = 04755;

    /// The gid of the group "admin", or fallbackAdminGid.
    [[nodiscard]] gid_t adminGroupId();

    /// Whether the status shows the grant: owner root, group admin, the
    /// set-user-ID bit and owner execute permission.
    [[nodiscard]] bool isGranted(const struct stat &info);
}
