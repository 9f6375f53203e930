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
    std::size_t maxConnections = 64;
    /// Per peer uid, so that one user cannot take every connection.
    std::size_t maxConnectionsPerUid = 4;
    /// Without any traffic (a peer that neither sends nor reads its reply).
    std::chrono::milliseconds idleTimeout { 30000 };
    /// For a whole request line, from when the helper is ready for it (the
    /// connection was accepted or the previous reply has left) to its
    /// newline; a byte now and then does not extend it.
    std::chrono::milliseconds lineTimeout { 10000 };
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
        /// When the helper became ready for the request line being read.
        std::chrono::steady_clock::time_point lineStarted;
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
    /// When the connection is to be closed for taking too long, or max().
    [[nodiscard]] std::chrono::steady_clock::time_point deadlineOf(const Connection &connection) const;
    [[nodiscard]] std::size_t connectionsOf(uid_t uid) const;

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
