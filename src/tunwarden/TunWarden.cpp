/*
 * Decides who may ask for what, and turns one request line into one reply line. checkPeer()
 * screens a peer by its home directory, and handleRequest() parses the JSON and passes the path to
 * ensureCoreSetuid(). That function has the path validated, ties it to the caller's home and
 * owner, and only then has the setuid change applied. The object's options do not change after
 * construction, and bad requests become error replies, not exceptions.
 */
#include "TunWarden.h"

#include "CorePathRule.h"
#include "CoreSetuid.h"

#include <nlohmann/json.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace
{
    // An indent of -1 puts the JSON on one line, and newlines inside strings are escaped, so a
    // reply cannot break the line protocol.
    std::string replyLine(const nlohmann::ordered_json &reply)
    {
        // Paths are bytes; a resolved link target need not be UTF-8.
        return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }

    std::string errorReply(std::string_view error)
    {
        return replyLine({ { "error", error } });
    }
}

std::optional<std::string> systemHomeOfUser(uid_t uid)
{
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 when it knows no limit, so 4096 is the starting size then.
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    struct passwd entry
    {
    };
    struct passwd *found = nullptr;
    for (;;) {
        const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer is too small. It doubles up to 1 MiB, from 4096 in eight steps,
        // and then the lookup gives up.
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        break;
    }
    // found stays null both for an unknown user and for a failed lookup. A relative home is
    // refused because realpath would resolve it against the daemon's working directory.
    if (!found || !found->pw_dir || found->pw_dir[0] != '/')
        return std::nullopt;
    char *resolved = ::realpath(found->pw_dir, nullptr);
    if (!resolved)
        return std::nullopt;
    std::string home(resolved);
    std::free(resolved);
    return home;
}

TunWarden::TunWarden(TunWardenOptions options)
    : m_options(std::move(options))
{
}

std::optional<std::string> TunWarden::checkPeer(const PeerCredentials &peer) const
{
    if (peer.uid == 0)
        return std::nullopt;
    // Without a lookup function, every user but root is turned away.
    const std::optional<std::string> home = m_options.homeOfUser ? m_options.homeOfUser(peer.uid) : std::nullopt;
    if (!home)
        return std::string("no home directory");
    const std::string &root = m_options.homesRoot;
    // With root "/home/", "/home/ann" passes, while "/home/" has no name after the root and
    // "/home/a/b" has a further slash.
    const bool underRoot = home->size() > root.size() && home->compare(0, root.size(), root) == 0
        && home->find('/', root.size()) == std::string::npos;
    if (!underRoot)
        return "home " + *home + " is not under " + root;
    return std::nullopt;
}

SetuidReply TunWarden::ensureCoreSetuid(const std::string &corePath, const PeerCredentials &peer) const
{
    const auto rejected = [this](const std::string &message) {
        log(HelperLogLevel::error, "ensureCoreSetuid rejected: " + message);
        return SetuidReply { false, message };
    };

    // The checks and the change below use the resolved path, not the text the caller sent. An
    // empty resolvedPath must come with a message, which is read without a test.
    const CorePathRule::Result checked = CorePathRule::validateCorePath(corePath, m_options.homesRoot);
    if (!checked.resolvedPath)
        return rejected(*checked.message);
    const std::string &resolved = *checked.resolvedPath;

    CoreSetuid::Options apply;
    apply.publicKey = m_options.publicKey;
    apply.afterOpen = m_options.afterOpen;
    if (peer.uid != 0) {
        // A user may only ask for the core in its own home, owned by itself.
        const std::optional<std::string> home = m_options.homeOfUser ? m_options.homeOfUser(peer.uid) : std::nullopt;
        // Compares the caller's home with the one the validated path lies in. Root skips this and
        // sets no required owner, so it may name a core in any home the path rule accepts.
        if (!home || *home != checked.homePath)
            return rejected("corePath is not in the caller's home: " + resolved);
        apply.requiredOwner = peer.uid;
    }

    // A value here is the reason for failure; an empty optional means success.
    if (const auto failure = CoreSetuid::applySetuid(resolved, apply)) {
        log(HelperLogLevel::error, "ensureCoreSetuid apply failed: " + *failure);
        return SetuidReply { false, *failure };
    }
    log(HelperLogLevel::info, "ensureCoreSetuid ok: " + resolved);
    return SetuidReply { true, std::nullopt };
}

std::string TunWarden::ping()
{
    return std::string(HelperId::version);
}

std::string TunWarden::handleRequest(std::string_view line, const PeerCredentials &peer) const
{
    // The false argument turns parse errors into a discarded value instead of an exception, and
    // the test below catches it.
    const nlohmann::ordered_json request = nlohmann::ordered_json::parse(line, nullptr, false);
    const auto refuse = [&](std::string_view why) {
        log(HelperLogLevel::error,
            "request refused (uid " + std::to_string(peer.uid) + ", pid " + std::to_string(peer.pid)
                + "): " + std::string(why));
        return errorReply(why);
    };
    if (request.is_discarded() || !request.is_object())
        return refuse("malformed request");
    const auto method = request.find("method");
    if (method == request.end() || !method->is_string())
        return refuse("malformed request");

    // Refers to the string inside request, so it is valid only as long as request lives.
    const auto &name = method->get_ref<const std::string &>();
    if (name == "ping")
        return replyLine({ { "version", ping() } });
    if (name == "ensureCoreSetuid") {
        const auto path = request.find("corePath");
        // A NUL would cut the path short in every system call.
        if (path == request.end() || !path->is_string()
            || path->get_ref<const std::string &>().find('\0') != std::string::npos)
            return refuse("malformed request");
        const SetuidReply reply = ensureCoreSetuid(path->get<std::string>(), peer);
        // message is present in both cases and stays null on success, so clients can always read
        // both fields.
        nlohmann::ordered_json out = { { "ok", reply.ok }, { "message", nullptr } };
        if (reply.message)
            out["message"] = *reply.message;
        return replyLine(out);
    }
    return refuse("unknown method");
}

// The sink is optional; without one the line is dropped.
void TunWarden::log(HelperLogLevel level, const std::string &line) const
{
    if (m_options.log)
        m_options.log(level, line);
}
