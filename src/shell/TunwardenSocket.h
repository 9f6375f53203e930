#pragma once

// One request to the privileged helper over its Unix socket: connect, send
// one line, read one reply line, all within one deadline. Blocking; the
// channel runs it off the event loop.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <tl/expected.hpp>

namespace TunwardenSocket
{
    /// Where the helper listens when systemd starts it.
    inline constexpr const char *defaultPath = "/run/tunwarden/tunwarden.sock";

    struct Failure
    {
        enum class Kind
        {
            /// Nothing listens at the path: the helper is not installed or not running.
            absent,
            /// The helper was reached but the exchange did not complete.
            failed,
        };

        Kind kind = Kind::failed;
        std::string message;
    };

    struct Request
    {
        std::string socketPath = defaultPath;
        /// One JSON object, without the newline.
        std::string line;
        std::chrono::milliseconds timeout { 10000 };
        /// The user the helper must run as (the kernel's peer credentials);
        /// nothing accepts any.
        std::optional<uid_t> helperUid = 0;
        std::size_t maxReplyBytes = 64 * 1024;
    };

    /// The reply line without its newline, or why there is none.
    [[nodiscard]] tl::expected<std::string, Failure> exchange(const Request &request);
}
