#pragma once

// Grants the core root rights: checks the file's signature and makes it owned
// by root and the admin group with mode 04755, all through one descriptor so
// that the file checked is the file changed.

#include "CoreSignature.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace CoreSetuid
{
    struct Options
    {
        CoreSignature::PublicKey publicKey {};
        /// For a caller other than root: the file must be owned by this user,
        /// or already carry the grant (then nothing changes).
        std::optional<uid_t> requiredOwner;
        /// Test hook, run after the file is opened and before its bytes are
        /// checked.
        std::function<void()> afterOpen;
    };

    /// Opens resolvedPath by walking it without following any symbolic link,
    /// checks it and changes owner, group and mode on the open descriptor.
    /// Nothing on success, else the message; on failure the file keeps its
    /// owner, group and mode.
    [[nodiscard]] std::optional<std::string> applySetuid(const std::string &resolvedPath, const Options &options);

    /// Opens an absolute path read-only, refusing a symbolic link in any of
    /// its components and never blocking on a FIFO. -1 with errno on failure.
    [[nodiscard]] int openNoFollow(const std::string &absolutePath);
}
