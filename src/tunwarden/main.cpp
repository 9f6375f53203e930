// tunwarden: the privileged helper that lets the client's core run as root
// for TUN mode. Runs as root under systemd (socket activation) or on its own
// socket; serves until stopped.

#include "EmbeddedKey.h"
#include "HelperServer.h"
#include "TunWarden.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{
    /// Started without root, the helper can grant nothing; the client's tests
    /// then run this very binary on a temporary homes root and read its log
    /// lines from standard error. Root ignores this, so the installed service
    /// always serves /home.
    std::optional<std::string> unprivilegedHomesRoot()
    {
        if (::geteuid() == 0)
            return std::nullopt;
        const char *root = std::getenv("TUNWARDEN_TEST_HOMES_ROOT");
        if (!root || root[0] != '/')
            return std::nullopt;
        std::string homes(root);
        if (homes.back() != '/')
            homes += '/';
        return homes;
    }

    HelperLogSink standardErrorSink()
    {
        return [](HelperLogLevel level, const std::string &line) {
            std::fprintf(stderr, "%s: %s\n", level == HelperLogLevel::error ? "error" : "info", line.c_str());
            std::fflush(stderr);
        };
    }
}

int main()
{
    ::umask(022);
    // Replies go out with MSG_NOSIGNAL; SIGIO comes from a writer breaking a
    // lease we hold while granting the core.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGIO, SIG_IGN);

    TunWardenOptions options;
    options.publicKey = embeddedCorePublicKey();
    if (const auto homes = unprivilegedHomesRoot()) {
        options.homesRoot = *homes;
        options.log = standardErrorSink();
    } else {
        options.log = syslogSink();
    }
    const TunWarden warden(std::move(options));

    int fd = activatedSocket();
    if (fd < 0) {
        std::string error;
        fd = listenOnPath(std::string(HelperId::defaultSocketPath), error);
        if (fd < 0) {
            warden.log(HelperLogLevel::error, "tunwarden cannot listen: " + error);
            return 1;
        }
    }
    warden.log(HelperLogLevel::info, "tunwarden starting on " + socketPath(fd));
    HelperServer server(warden, fd);
    return server.run() ? 0 : 1;
}
