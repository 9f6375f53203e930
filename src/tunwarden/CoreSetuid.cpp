/*
 * Opens the core once and does the checks and changes through that descriptor, so swapping the
 * path cannot redirect them to another file. applySetuid walks to the file without following
 * links, checks its type and owner, takes a lease against writers, verifies the signature,
 * confirms that the path still names the same inode, and only then changes owner and mode. The
 * order matters: the lease must come before the bytes are read, and the owner change before the
 * mode. Failures travel as errno up to errorText, so cleanup on the way must not disturb it.
 */
#include "CoreSetuid.h"

#include "CoreGrant.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace CoreSetuid
{
    namespace
    {
        // Owns one descriptor and closes it on destruction; -1 means none. Copying is disabled
        // because two owners would close the same number twice.
        class Descriptor
        {
        public:
            explicit Descriptor(int fd = -1)
                : m_fd(fd)
            {
            }
            Descriptor(const Descriptor &) = delete;
            Descriptor &operator=(const Descriptor &) = delete;
            ~Descriptor() { reset(-1); }

            [[nodiscard]] int get() const { return m_fd; }
            void reset(int fd)
            {
                if (m_fd >= 0) {
                    // openNoFollow returns -1 while its descriptors are still to be destroyed;
                    // without this, close could replace the errno that the caller reports.
                    const int savedErrno = errno;
                    ::close(m_fd);
                    errno = savedErrno;
                }
                m_fd = fd;
            }
            int release()
            {
                const int fd = m_fd;
                m_fd = -1;
                return fd;
            }

        private:
            int m_fd;
        };

        // Reads errno, so call it directly after the failing call. The text passed in brings its
        // own separator, as in "fstat failed: ".
        std::string errorText(const char *what)
        {
            return std::string(what) + std::strerror(errno);
        }

        // Holding a read lease proves that nobody has the file open for
        // writing, and makes any new writer wait until we close: the bytes
        // cannot change between the signature check and the grant.
        bool holdNoWriterLease(int fd)
        {
            // The kernel refuses a read lease with EAGAIN while the file is open for writing;
            // applySetuid tests for that value to give a clearer message.
            if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0)
                return false;
            // A writer breaking the lease would otherwise signal us (SIGIO
            // ends the process by default); we only need the lease to exist.
            ::fcntl(fd, F_SETOWN, 0);
            return true;
        }

        // Must run before anything else changes errno, which has a meaning only for readFailed.
        // The other texts end in the status number, so an unknown key ends in 3 and a signature
        // mismatch in 4.
        std::string signatureFailure(CoreSignature::Status status, const CoreSignature::PublicKey &key)
        {
            using CoreSignature::Status;
            switch (status) {
            case Status::readFailed:
                return errorText("core read failed: ");
            case Status::badPublicKey:
                return "public key load failed: " + std::to_string(static_cast<int>(status));
            default:
                return "core signature check failed (not key " + CoreSignature::keyIdHex(key)
                    + "?): " + std::to_string(static_cast<int>(status));
            }
        }
    }

    // Opens one component at a time relative to its parent's descriptor, because O_NOFOLLOW on a
    // whole path guards only the last component. The caller owns the returned descriptor.
    int openNoFollow(const std::string &absolutePath)
    {
        if (absolutePath.empty() || absolutePath.front() != '/') {
            errno = EINVAL;
            return -1;
        }
        Descriptor dir(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() < 0)
            return -1;

        std::size_t start = 1;
        for (;;) {
            while (start < absolutePath.size() && absolutePath[start] == '/')
                ++start;
            const std::size_t slash = absolutePath.find('/', start);
            // For "/home//ann/f" the first round takes "home" from position 1, finds the slash at
            // 5 and moves next past the second slash to 7, where "ann" begins.
            const std::string name = absolutePath.substr(start, slash == std::string::npos ? slash : slash - start);
            std::size_t next = slash == std::string::npos ? absolutePath.size() : slash + 1;
            while (next < absolutePath.size() && absolutePath[next] == '/')
                ++next;
            const bool last = next >= absolutePath.size();
            // An empty name arises when the path is only slashes. Dot components are refused
            // rather than walked, so callers pass a resolved path.
            if (name.empty() || name == "." || name == "..") {
                errno = EINVAL;
                return -1;
            }
            if (last)
                return ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

            // O_PATH with O_NOFOLLOW opens a link itself; refuse it as open
            // would.
            Descriptor child(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (child.get() < 0)
                return -1;
            struct stat info
            {
            };
            if (::fstat(child.get(), &info) != 0)
                return -1;
            if (S_ISLNK(info.st_mode)) {
                errno = ELOOP;
                return -1;
            }
            if (!S_ISDIR(info.st_mode)) {
                errno = ENOTDIR;
                return -1;
            }
            // release gives up child's ownership first, so its destructor does not close the
            // descriptor that dir now holds; reset closes the old parent.
            dir.reset(child.release());
            start = next;
        }
    }

    std::optional<std::string> applySetuid(const std::string &resolvedPath, const Options &options)
    {
        Descriptor fd(openNoFollow(resolvedPath));
        if (fd.get() < 0)
            return errorText("open(O_NOFOLLOW) failed: ");

        struct stat opened
        {
        };
        // This status is the reference for the owner check, for the inode comparison and for
        // restoring the old owner and mode.
        if (::fstat(fd.get(), &opened) != 0)
            return errorText("fstat failed: ");
        if (!S_ISREG(opened.st_mode))
            return std::string("not a regular file");

        if (options.requiredOwner && opened.st_uid != *options.requiredOwner) {
            // A granted file belongs to root and would fail the owner test, so a repeated request
            // is let through here. It still passes through the lease and the signature check.
            const bool alreadyGranted
                = CoreGrant::isGranted(opened) && (opened.st_mode & 07777) == CoreGrant::grantedMode;
            if (!alreadyGranted)
                return std::string("core file not owned by the caller");
        }

        if (!holdNoWriterLease(fd.get())) {
            if (errno == EAGAIN)
                return std::string("core file is open for writing");
            return errorText("lease failed: ");
        }

        if (options.afterOpen)
            options.afterOpen();

        const CoreSignature::Status status = CoreSignature::verifyDescriptor(fd.get(), options.publicKey);
        if (status != CoreSignature::Status::valid)
            return signatureFailure(status, options.publicKey);

        struct stat current
        {
        };
        // lstat shows a link put in place of the file as the link itself. Device and inode
        // together identify a file, and the open descriptor keeps the inode number from being
        // reused meanwhile.
        if (::lstat(resolvedPath.c_str(), &current) != 0)
            return errorText("lstat recheck failed: ");
        if (current.st_dev != opened.st_dev || current.st_ino != opened.st_ino)
            return std::string("path inode changed between check and use");

        const gid_t adminGid = CoreGrant::adminGroupId();
        // The owner goes first because changing it clears the set-user-ID bit of an executable; in
        // the reverse order the mode just granted would be lost.
        if (::fchown(fd.get(), 0, adminGid) != 0)
            return errorText("fchown failed: ");
        if (::fchmod(fd.get(), CoreGrant::grantedMode) != 0)
            return errorText("fchmod failed: ");

        // A writer that opened the file before the owner changed waits on our
        // lease; it could rewrite the now set-user-ID file once we close.
        if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) != 0) {
            // The owner change clears the set-user-ID bit before the old mode
            // comes back.
            if (::fchown(fd.get(), opened.st_uid, opened.st_gid) == 0)
                ::fchmod(fd.get(), opened.st_mode & 07777);
            else
                ::fchmod(fd.get(), opened.st_mode & 0755);
            return std::string("core file is open for writing");
        }
        return std::nullopt;
    }
}
