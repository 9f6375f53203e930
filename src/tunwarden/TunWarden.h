#pragma once

// The daemon's two operations and its request protocol, independent of the
// socket that carries them.
//
// Requests and replies are single-line JSON objects:
//   {"method":"ping"}                                → {"version":"tunwarden/1.0.0"}
//   {"method":"ensureCoreSetuid","corePath":"/..."}  → {"ok":true,"message":null}
//                                                    or {"ok":false,"message":"..."}
//   anything else                                    → {"error":"..."}

#include "CoreSignature.h"
#include "HelperId.h"
#include "HelperLog.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

/// The connected process as the kernel reports it (SO_PEERCRED).
struct PeerCredentials
{
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};

/// The real path of a user's home directory, or nothing.
using HomeLookup = std::function<std::optional<std::string>(uid_t uid)>;

/// Looks the home up in the password database and resolves its links.
[[nodiscard]] std::optional<std::string> systemHomeOfUser(uid_t uid);

struct TunWardenOptions
{
    CoreSignature::PublicKey publicKey {};
    /// Where user homes live; ends in "/".
    std::string homesRoot = "/home/";
    HomeLookup homeOfUser = systemHomeOfUser;
    HelperLogSink log;
    /// Test hook between opening the core and checking its signature.
    std::function<void()> afterOpen;
};

struct SetuidReply
{
    bool ok = false;
    /// Nothing on success.
    std::optional<std::string> message;
};

class TunWarden final
{
public:
    explicit TunWarden(TunWardenOptions options);

    /// Nothing when the peer may be served, else why not. Root is served; any
    /// other user only when its home is one folder directly under the homes
    /// root, where its core can lie.
    [[nodiscard]] std::optional<std::string> checkPeer(const PeerCredentials &peer) const;

    /// Validates the path, binds it to the peer (another user's home or file
    /// is refused unless the peer is root), then grants the core. Logs the
    /// outcome and returns the same message.
    [[nodiscard]] SetuidReply ensureCoreSetuid(const std::string &corePath, const PeerCredentials &peer) const;

    [[nodiscard]] static std::string ping();

    /// One request line (no newline) in, one reply line (no newline) out.
    [[nodiscard]] std::string handleRequest(std::string_view line, const PeerCredentials &peer) const;

    void log(HelperLogLevel level, const std::string &line) const;

private:
    TunWardenOptions m_options;
};
