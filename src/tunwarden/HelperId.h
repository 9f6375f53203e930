#pragma once

#include <string_view>

namespace HelperId
{
    /// The service's name; also the identifier of its syslog lines.
    inline constexpr std::string_view serviceName = "com.melvora.tunwarden";
    /// What ping answers.
    inline constexpr std::string_view version = "tunwarden/1.0.0";
    /// Where the helper listens when systemd does not hand it a socket.
    inline constexpr std::string_view defaultSocketPath = "/run/tunwarden/tunwarden.sock";
}
