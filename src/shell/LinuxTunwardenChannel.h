#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

#include <QString>

#include "TunwardenSocket.h"
#include "system/MethodChannel.h"

/// The shell's side of "melvora/tunwarden" on Linux: each call is one request
/// to the privileged helper over its Unix socket, made off the event loop.
/// - "register" and "migrate" ping the helper: "enabled" when it answers,
///   "unsupported" when nothing listens (the application then falls back).
///   Linux has nothing to register or approve, so "migrate" only looks again.
/// - "ensureSetuid" {"corePath"} asks the helper to grant the core and
///   answers {"ok", "msg"} with the helper's own message; when nothing
///   listens it answers "not implemented", as a shell without the helper.
/// A helper that cannot be reached in time, that is not root, or that
/// answers something else is a platform error carrying why.
namespace LinuxTunwardenChannel
{
    struct Options
    {
        QString socketPath = QString::fromLatin1(TunwardenSocket::defaultPath);
        /// The user the helper must run as; nothing accepts any.
        std::optional<uid_t> helperUid = 0;
        std::chrono::milliseconds statusTimeout { 3000 };
        /// Granting hashes the whole core, which takes a while for a large one.
        std::chrono::milliseconds setuidTimeout { 30000 };
        /// Gets one line per call saying what the helper answered.
        std::function<void(const QString &line)> log;
    };

    [[nodiscard]] MethodChannel::Handler handler(Options options);
}
