// tunwarden: the privileged helper that lets the client's core run as root
// for TUN mode. Runs as root under systemd (socket activation) or on its own
// socket; serves until stopped.

#include "EmbeddedKey.h"
#include "HelperServer.h"
#include "TunWarden.h"

#include <sys/stat.h>

#include <csignal>

int main()
{
    ::umask(022);
    // Replies go out with MSG_NOSIGNAL; SIGIO comes from a writer breaking a
    // lease we hold while granting the core.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGIO, SIG_IGN);

    TunWardenOptions options;
    options.publicKey = embeddedCorePublicKey();
    options.log = syslogSink();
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
