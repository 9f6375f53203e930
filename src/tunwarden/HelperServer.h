#pragma once

// The daemon's socket side: one thread, non-blocking sockets and poll(2).
// Each connection sends newline-terminated requests and gets one reply line
// per request, in order.

#include "TunWarden.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

struct HelperServerLimits
{
    std::size_t maxLineBytes = 8192;
    std::size_t maxConnections = 16;
    std::chrono::milliseconds idleTimeout { 30000 };
};

class HelperServer final
{
public:
    /// Serves on listenFd (a listening Unix stream socket, which it takes
    /// over and makes non-blocking).
    HelperServer(const TunWarden &warden, int listenFd, HelperServerLimits limits = {});
    ~HelperServer();
    HelperServer(const HelperServer &) = delete;
    HelperServer &operator=(const HelperServer &) = delete;

    /// Serves until stop(); returns false when polling itself failed.
    bool run();
    /// Makes run() return soon; safe from any thread.
    void stop();

    /// The number of open client connections (for tests, from run()'s thread
    /// or after it returned).
    [[nodiscard]] std::size_t connectionCount() const { return m_connections.size(); }

private:
    struct Connection
    {
        PeerCredentials peer;
        std::string input;
        std::string output;
        std::chrono::steady_clock::time_point lastActivity;
        bool closeAfterFlush = false;
        bool peerClosed = false;
    };

    void acceptPending();
    /// False when the connection is to be closed.
    bool readFrom(int fd, Connection &connection);
    void handleLines(Connection &connection);
    void refuseTooLarge(Connection &connection);
    bool flush(int fd, Connection &connection);
    void closeConnection(int fd);

    const TunWarden &m_warden;
    int m_listenFd;
    int m_wakeFd;
    HelperServerLimits m_limits;
    std::map<int, Connection> m_connections;
};

/// Binds and listens on path: creates its folder (root-owned, mode 755) when
/// missing, refuses a folder that others could write, replaces a stale
/// socket, and lets every local user connect (the peer is checked per
/// connection). -1 with a message on failure.
[[nodiscard]] int listenOnPath(const std::string &path, std::string &error);

/// The listening socket handed over by systemd socket activation, or -1.
[[nodiscard]] int activatedSocket();

/// The path a listening Unix socket is bound to ("" when unnamed).
[[nodiscard]] std::string socketPath(int fd);
