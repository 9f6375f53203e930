/*
 * Defines the on-disk form of the grant: it looks up the admin gid and compares a file's status
 * with it.
 */
#include "CoreGrant.h"

#include <cerrno>
#include <grp.h>
#include <unistd.h>

#include <vector>

namespace CoreGrant
{
    gid_t adminGroupId()
    {
        long hint = ::sysconf(_SC_GETGR_R_SIZE_MAX);
        std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
        struct group entry
        {
        };
        struct group *found = nullptr;
        // getgrnam_r reports a buffer too small with ERANGE; grow and retry.
        for (;;) {
            const int error = ::getgrnam_r("admin", &entry, buffer.data(), buffer.size(), &found);
            // Doubling stops once the buffer has reached 1 MiB; a further ERANGE then leaves found
            // null and the fallback gid is returned.
            if (error == ERANGE && buffer.size() < (1u << 20)) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
            break;
        }
        return found ? found->gr_gid : fallbackAdminGid;
    }

    bool isGranted(const struct stat &info)
    {
        // Tests single mode bits, so 04711 passes too; applySetuid compares the full mode itself.
        return S_ISREG(info.st_mode) && info.st_uid == 0 && info.st_gid == adminGroupId()
            && (info.st_mode & S_ISUID) != 0 && (info.st_mode & S_IXUSR) != 0;
    }
}
