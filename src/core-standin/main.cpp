// TorvaneCore (stand-in): the proxy core the client drives over IPC.
//
// Usage: TorvaneCore <socket-path>
//
// Connects to the client's Unix socket, answers every IPC method, pushes
// events, loads YAML configurations and serves a mixed proxy port on
// 127.0.0.1 that forwards straight to the destination. It exits when the
// client closes the connection.
//
// Test switches (environment variables):
//   TORVANE_STANDIN_NEVER_CONNECT=1          never connect to the socket
//   TORVANE_STANDIN_CONNECT_DELAY_MS=<ms>    wait before connecting
//   TORVANE_STANDIN_REPLY_DELAY_MS=<ms>      delay replies ...
//   TORVANE_STANDIN_DELAY_METHODS=<m,...>    ... of these methods only (default: all)
//   TORVANE_STANDIN_FAIL_METHODS=<m,...|*>   answer these with code -1
//   TORVANE_STANDIN_DROP_METHODS=<m,...|*>   never answer these
//   TORVANE_STANDIN_MALFORMED_METHODS=<...>  answer these with broken JSON
//   TORVANE_STANDIN_OVERSIZED_METHODS=<...>  answer these with a frame header
//                                            above the frame limit
//   TORVANE_STANDIN_REPLY_PADDING=<bytes>    pad every reply with a "padding" key
//   TORVANE_STANDIN_FRAME_LIMIT=<bytes>      answer an error instead of a larger
//                                            reply (at most the real frame limit)
//   TORVANE_STANDIN_EVENT_FLOOD=<count>      push this many events on connecting
//   TORVANE_STANDIN_EVENT_FLOOD_TYPE=<type>  log (default), delay, request or loaded
//   TORVANE_STANDIN_IGNORE_SIGTERM=1         ignore SIGTERM (only SIGKILL ends it)
//   TORVANE_STANDIN_CRASH_AFTER_MS=<ms>      crash this long after connecting
//   TORVANE_STANDIN_MIXED_HEADER_TIMEOUT_MS=<ms>  mixed port: time to send a request
//   TORVANE_STANDIN_MIXED_IDLE_TIMEOUT_MS=<ms>    mixed port: idle relay lifetime
//   TORVANE_STANDIN_MIXED_MAX_SESSIONS=<count>    mixed port: connections at once
// The "crash" method crashes the process after its reply and a crash event.

#include "StandinCore.h"
#include "StandinSwitches.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2 || arguments.at(1).isEmpty()) {
        std::fprintf(stderr, "usage: TorvaneCore <socket-path>\n");
        return 2;
    }
    const StandinSwitches switches = StandinSwitches::fromEnvironment();
    if (switches.ignoreSigterm)
        std::signal(SIGTERM, SIG_IGN);

    StandinCore core(arguments.at(1), switches);
    QObject::connect(&core, &StandinCore::finished, &app, [] { QCoreApplication::exit(0); });
    core.start();
    return app.exec();
}
