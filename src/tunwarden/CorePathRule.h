#pragma once

// Decides from the path text and the file system whether a path names the
// core where the client provisions it:
// <homes root><one component>/.local/share/com.melvora.app/<TorvaneCore|MelvoraCore>.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace CorePathRule
{
    /// Where user homes live; tests pass a temporary prefix instead.
    inline constexpr std::string_view defaultHomesRoot = "/home/";
    inline constexpr std::string_view dataFolder = "/.local/share/com.melvora.app/";
    /// Tried in this order.
    inline constexpr std::array<std::string_view, 2> coreFileNames = { "TorvaneCore", "MelvoraCore" };

    struct Result
    {
        /// Present when every rule passed.
        std::optional<std::string> resolvedPath;
        /// The message of the first rule that failed.
        std::optional<std::string> message;
        /// On success: <homes root><component>, the home the path lies in.
        std::string homePath;
    };

    /// The absolute path with every symbolic link resolved and no "." or ".."
    /// components. Parts that do not exist are kept as written (normalised).
    /// Relative paths are taken from the working directory.
    [[nodiscard]] std::string resolvePath(const std::string &path);

    /// homesRoot must end in "/".
    [[nodiscard]] Result validateCorePath(const std::string &corePath, std::string_view homesRoot = defaultHomesRoot);
}
