/*
 * Turns a requested core path into an absolute path free of links and accepts it only at the fixed
 * place under one user's home. validateCorePath calls resolvePath first and runs its later tests
 * on the resolved text, so a link that leads elsewhere is judged by its target. The first test
 * that fails sets the message and ends the check. The answer describes the moment of the call and
 * holds no descriptor, so code that opens the path afterwards has to check what it opened.
 */
#include "CorePathRule.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace CorePathRule
{
    namespace
    {
        // Empty parts are dropped, so leading, doubled and trailing slashes do not matter:
        // "/a//b/" gives "a" and "b".
        std::vector<std::string> components(const std::string &path)
        {
            std::vector<std::string> parts;
            std::size_t start = 0;
            while (start <= path.size()) {
                const std::size_t end = std::min(path.find('/', start), path.size());
                if (end > start)
                    parts.push_back(path.substr(start, end - start));
                start = end + 1;
            }
            return parts;
        }

        std::optional<std::string> realPath(const std::string &path)
        {
            const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
            if (!resolved)
                return std::nullopt;
            return std::string(resolved.get());
        }

        std::string absolute(const std::string &path)
        {
            if (!path.empty() && path.front() == '/')
                return path;
            // With a null buffer getcwd allocates the result, which is why free releases it. If it
            // fails, the path is taken from the root.
            const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
            return std::string(cwd ? cwd.get() : "/") + "/" + path;
        }

        // Expects base to be absolute and not empty, since it reads the last character and relies
        // on finding a slash.
        void append(std::string &base, const std::string &part)
        {
            if (part == ".")
                return;
            if (part == "..") {
                const std::size_t slash = base.rfind('/');
                // Keeps the leading slash when the parent is the root: "/home/ann" becomes
                // "/home", and "/home" becomes "/", which ".." then leaves as it is.
                base.erase(slash == 0 ? 1 : slash);
                return;
            }
            if (base.back() != '/')
                base += '/';
            base += part;
        }

        std::string badLocation(const std::string &resolved)
        {
            return "corePath must be Melvora external core under "
                   "/home/<user>/.local/share/com.melvora.app, got: "
                + resolved;
        }

        bool endsWith(std::string_view text, std::string_view suffix)
        {
            return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
        }
    }

    std::string resolvePath(const std::string &path)
    {
        const std::string full = absolute(path);
        if (auto resolved = realPath(full))
            return *resolved;

        // Resolve the longest leading part that exists; the rest cannot hold
        // links, so it is normalised as text.
        const std::vector<std::string> parts = components(full);
        // Starts one part short of the full path, which has just failed to resolve, and ends with
        // "/" alone. For "/home/ann/new/../f" with "new" and "f" missing, the first head is
        // already "/home/ann", and appending the last part gives "/home/ann/f".
        for (std::size_t keep = parts.size(); keep-- > 0;) {
            std::string head = "/";
            for (std::size_t i = 0; i < keep; ++i)
                append(head, parts[i]);
            auto base = realPath(head);
            if (!base)
                continue;
            for (std::size_t i = keep; i < parts.size(); ++i)
                append(*base, parts[i]);
            return *base;
        }
        return "/";
    }

    Result validateCorePath(const std::string &corePath, std::string_view homesRoot)
    {
        Result result;
        if (corePath.empty()) {
            result.message = "empty corePath";
            return result;
        }
        const std::string resolved = resolvePath(corePath);
        // Matches two dots anywhere, so a file name such as "a..b" is refused as well.
        if (resolved.find("..") != std::string::npos) {
            result.message = "corePath contains ..";
            return result;
        }
        // Searching backwards from position 0 can match only there, which makes this a prefix
        // test.
        if (resolved.rfind(homesRoot, 0) != 0) {
            result.message = badLocation(resolved);
            return result;
        }

        std::optional<std::string> ending;
        for (const std::string_view name : coreFileNames) {
            std::string candidate = std::string(dataFolder) + std::string(name);
            if (endsWith(resolved, candidate)) {
                ending = std::move(candidate);
                break;
            }
        }
        if (!ending) {
            result.message = badLocation(resolved);
            return result;
        }

        // Empty when the root and the ending overlap.
        const std::size_t componentEnd = resolved.size() - ending->size();
        // With "/home/" (6 characters) and "/home/ann/.local/share/com.melvora.app/TorvaneCore"
        // (50, of which the ending takes 41), componentEnd is 9 and the component is "ann".
        // Without a user folder the ending shares the root's slash, componentEnd is 5, and the
        // guard keeps the subtraction from wrapping around.
        const std::string component = componentEnd > homesRoot.size()
            ? resolved.substr(homesRoot.size(), componentEnd - homesRoot.size())
            : std::string();
        if (component.empty() || component.find('/') != std::string::npos) {
            result.message = "corePath has invalid user home component: " + resolved;
            return result;
        }

        struct stat info
        {
        };
        // resolvePath also returns paths whose last parts do not exist, so existence has to be
        // tested here.
        if (::stat(resolved.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
            result.message = "corePath not a regular file: " + resolved;
            return result;
        }
        result.resolvedPath = resolved;
        result.homePath = std::string(homesRoot) + component;
        return result;
    }
}
