/*
 * Carries request lines from local clients to TunWarden and the replies back, all on the thread
 * that calls run(). Each round polls the wake descriptor, the listening socket and the open
 * connections, accepts new peers, then takes each polled connection through reading, handling,
 * flushing and its deadline check. A connection's input and output buffers hold its state between
 * rounds, and no input is read while a reply is still going out. Only stop() is meant for other
 * threads; the connection map has no lock. The free functions at the end supply the listening
 * socket, either bound to a path or inherited from systemd.
 */
#include "HelperServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
    using Clock = std::chrono::steady_clock;

    // The most one recv takes. handleLines runs after each read, so with the default limits input
    // holds at most 8192 unfinished bytes plus 16384 new ones.
    constexpr std::size_t readChunk = 16384;

    std::string peerText(const PeerCredentials &peer)
    {
        return "uid " + std::to_string(peer.uid) + ", pid " + std::to_string(peer.pid);
    }

    // Reading a request line: no reply pending or going out, no complete
    // line waiting, and the peer still sending.
    template <class Connection> bool waitsForLine(const Connection &connection)
    {
        // The line timeout applies only in this state. With a reply pending or the peer's side
        // closed, only the idle timeout counts.
        return connection.output.empty() && !connection.closeAfterFlush && !connection.peerClosed
            && connection.input.find('\n') == std::string::npos;
    }
}

// A failed eventfd leaves m_wakeFd at -1, which run() reports by returning false. The listening
// socket must not block, because acceptPending() calls accept4 until nothing is left and would
// otherwise hang the only thread.
HelperServer::HelperServer(const TunWarden &warden, int listenFd, HelperServerLimits limits)
    : m_warden(warden)
    , m_listenFd(listenFd)
    , m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_limits(limits)
{
    const int flags = ::fcntl(m_listenFd, F_GETFL);
    if (flags >= 0)
        ::fcntl(m_listenFd, F_SETFL, flags | O_NONBLOCK);
}

// Closes the listening socket too, since the constructor took it over. run() must have returned
// before this, as it uses the same descriptors and map.
HelperServer::~HelperServer()
{
    for (const auto &entry : m_connections)
        ::close(entry.first);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    ::close(m_listenFd);
}

// Adds one to the eventfd's counter, which makes it readable. Nothing reads the counter back, so a
// stop() that comes before run() still counts, and a later run() returns at once as well.
void HelperServer::stop()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(m_wakeFd, &one, sizeof one);
}

bool HelperServer::run()
{
    if (m_wakeFd < 0)
        return false;
    // Kept outside the loop so that its storage is reused; the entries are rebuilt every round
    // because connections and the events they need change.
    std::vector<pollfd> fds;
    for (;;) {
        const auto now = Clock::now();
        fds.clear();
        // Slots 0 and 1 are fixed, and the connections follow from slot 2. The code after poll
        // relies on this order.
        fds.push_back({ m_wakeFd, POLLIN, 0 });
        fds.push_back({ m_listenFd, POLLIN, 0 });
        auto nextDeadline = Clock::time_point::max();
        for (const auto &[fd, connection] : m_connections) {
            // Input is polled only when the next step is to read. Bytes from a client that has not
            // taken its reply stay in the kernel's buffer, which in the end blocks the client and
            // not this process.
            short events = 0;
            const bool lineWaiting = connection.input.find('\n') != std::string::npos;
            if (!connection.closeAfterFlush && !connection.peerClosed && connection.output.empty() && !lineWaiting)
                events |= POLLIN;
            if (!connection.output.empty())
                events |= POLLOUT;
            fds.push_back({ fd, events, 0 });
            nextDeadline = std::min(nextDeadline, deadlineOf(connection));
        }
        // Without connections there is no deadline, and -1 lets poll sleep until a client or
        // stop() wakes it.
        int timeoutMs = -1;
        if (nextDeadline != Clock::time_point::max()) {
            // Rounds up: 0.4 ms left becomes 1 ms, where rounding down would give 0 and make poll
            // spin until the deadline. The cap of 60000 keeps the value within int; waking early
            // only computes the timeout again.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextDeadline - now).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(left, 0, 60000));
        }

        if (::poll(fds.data(), fds.size(), timeoutMs) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Checked before any other work, so after stop() no further client is accepted or served
        // in this round.
        if (fds[0].revents & POLLIN)
            return true;
        // Comes before the loop that closes connections, so a descriptor number freed there cannot
        // be reused by a new client while this round's fds still lists it. New connections are
        // first polled in the next round.
        if (fds[1].revents & POLLIN)
            acceptPending();

        // Visits connections without events too, because their deadlines may have passed.
        for (std::size_t i = 2; i < fds.size(); ++i) {
            const int fd = fds[i].fd;
            const short revents = fds[i].revents;
            auto found = m_connections.find(fd);
            if (found == m_connections.end())
                continue;
            Connection &connection = found->second;
            bool keep = (revents & POLLNVAL) == 0;
            // A hang-up or error also leads to a read, since recv then returns the remaining
            // bytes, the end of the stream or the error. The events test keeps a connection that
            // is still sending its reply from reading more.
            if (keep && (revents & (POLLIN | POLLHUP | POLLERR)) && (fds[i].events & POLLIN))
                keep = readFrom(fd, connection);
            if (keep) {
                // Handling before flushing lets a reply go out in the same round. POLLOUT is
                // needed only when the socket cannot take all of it.
                handleLines(connection);
                keep = flush(fd, connection);
            }
            // A peer that hung up without reading gets no more replies.
            if (keep && (revents & (POLLHUP | POLLERR)) && !connection.output.empty())
                keep = false;
            // Nothing is left to send. After a refusal the connection ends here; after the peer's
            // end of stream it ends once no full line is buffered, and an unfinished line is
            // dropped.
            if (keep && connection.output.empty()) {
                const bool lineWaiting = connection.input.find('\n') != std::string::npos;
                if (connection.closeAfterFlush || (connection.peerClosed && !lineWaiting))
                    keep = false;
            }
            // Only an overdue request line is logged; a connection that ran into the idle timeout
            // closes silently.
            if (keep && Clock::now() >= deadlineOf(connection)) {
                if (waitsForLine(connection) && Clock::now() >= connection.lineStarted + m_limits.lineTimeout)
                    m_warden.log(HelperLogLevel::error,
                        "closed connection (" + peerText(connection.peer) + "): request not complete in time");
                keep = false;
            }
            if (!keep)
                closeConnection(fd);
        }
    }
}

// Takes every waiting client until accept4 has no more. Credentials come first because the
// per-user limit and the log lines need them; the count limits come before checkPeer(), so that a
// flood of connections does not cause a home lookup for each.
void HelperServer::acceptPending()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        ucred credentials {};
        socklen_t size = sizeof credentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
            m_warden.log(HelperLogLevel::error, std::string("rejected connection: no peer credentials"));
            ::close(fd);
            continue;
        }
        const PeerCredentials peer { credentials.pid, credentials.uid, credentials.gid };
        if (m_connections.size() >= m_limits.maxConnections) {
            m_warden.log(HelperLogLevel::error, "rejected connection (" + peerText(peer) + "): too many connections");
            ::close(fd);
            continue;
        }
        // Counts the connections already open, so with a limit of 4 the fifth is rejected. Root is
        // held to this limit as well.
        if (connectionsOf(peer.uid) >= m_limits.maxConnectionsPerUid) {
            m_warden.log(HelperLogLevel::error,
                "rejected connection (" + peerText(peer) + "): too many connections from this user");
            ::close(fd);
            continue;
        }
        if (const auto reason = m_warden.checkPeer(peer)) {
            m_warden.log(HelperLogLevel::error, "rejected connection (" + peerText(peer) + "): " + *reason);
            ::close(fd);
            continue;
        }
        m_warden.log(HelperLogLevel::info, std::string("accepted connection"));
        Connection connection;
        connection.peer = peer;
        // Both clocks start together, so with the default limits a peer that sends nothing is
        // closed after 10 seconds by the line timeout, not after 30.
        connection.lastActivity = Clock::now();
        connection.lineStarted = connection.lastActivity;
        m_connections.emplace(fd, std::move(connection));
    }
}

// Does one recv per round, so a busy sender cannot hold up the other connections. Returns true
// when there was merely nothing to read.
bool HelperServer::readFrom(int fd, Connection &connection)
{
    std::array<char, readChunk> buffer {};
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // The peer may have closed only its sending side, so the connection stays until replies to its
    // complete lines are out.
    if (got == 0) {
        connection.peerClosed = true;
        return true;
    }
    connection.input.append(buffer.data(), static_cast<std::size_t>(got));
    connection.lastActivity = Clock::now();
    return true;
}

// Expects an empty output, as handleLines() ensures, because it overwrites it. The rest of the
// oversized line may still be on its way and cannot be told from a new request, so the input is
// dropped and the connection closes after this reply.
void HelperServer::refuseTooLarge(Connection &connection)
{
    m_warden.log(HelperLogLevel::error, "request refused (" + peerText(connection.peer) + "): request too large");
    connection.output = R"({"error":"request too large"})"
                        "\n";
    connection.input.clear();
    connection.closeAfterFlush = true;
}

void HelperServer::handleLines(Connection &connection)
{
    // One request at a time: the next line waits until its predecessor's
    // reply has left, so a client that never reads cannot grow our buffers.
    if (!connection.output.empty() || connection.closeAfterFlush)
        return;
    // Goes round again only after a blank line, which gets no reply; anything else ends the loop.
    for (;;) {
        const std::size_t newline = connection.input.find('\n');
        if (newline == std::string::npos) {
            // Checked without waiting for a newline, or a peer that never sends one could grow the
            // buffer without end. Exactly 8192 bytes may still wait for their newline; 8193 are
            // refused.
            if (connection.input.size() > m_limits.maxLineBytes)
                refuseTooLarge(connection);
            return;
        }
        // With "a\r\nb" buffered, line becomes "a" and input keeps "b".
        std::string line = connection.input.substr(0, newline);
        connection.input.erase(0, newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > m_limits.maxLineBytes) {
            refuseTooLarge(connection);
            return;
        }
        if (line.find_first_not_of(" \t") == std::string::npos)
            continue;
        connection.output = m_warden.handleRequest(line, connection.peer) + "\n";
        return;
    }
}

// Sends until the output is empty or the socket is full; what is left waits for POLLOUT. False
// means a send error that ends the connection.
bool HelperServer::flush(int fd, Connection &connection)
{
    while (!connection.output.empty()) {
        const ssize_t sent
            = ::send(fd, connection.output.data(), connection.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // send may take only part of the reply. Any progress counts as activity, so a slow reader
        // is not idle while it keeps reading.
        connection.output.erase(0, static_cast<std::size_t>(sent));
        connection.lastActivity = Clock::now();
        if (connection.output.empty() && !connection.closeAfterFlush) {
            // The reply is out: the next request's time starts, and a
            // buffered one may go.
            connection.lineStarted = connection.lastActivity;
            // May fill output again, in which case the loop goes on to send it. This is how
            // several requests received together are answered in order within one call.
            handleLines(connection);
        }
    }
    return true;
}

// For example, with the defaults, a line started at 0 s whose latest byte came at 8 s has an idle
// deadline of 38 s but a line deadline of 10 s, and the earlier one holds.
std::chrono::steady_clock::time_point HelperServer::deadlineOf(const Connection &connection) const
{
    auto deadline = connection.lastActivity + m_limits.idleTimeout;
    if (waitsForLine(connection))
        deadline = std::min(deadline, connection.lineStarted + m_limits.lineTimeout);
    return deadline;
}

std::size_t HelperServer::connectionsOf(uid_t uid) const
{
    return static_cast<std::size_t>(std::count_if(
        m_connections.begin(), m_connections.end(), [uid](const auto &entry) { return entry.second.peer.uid == uid; }));
}

// Destroys the Connection, so references to it are invalid afterwards; run() calls this as its
// last step for an entry.
void HelperServer::closeConnection(int fd)
{
    m_connections.erase(fd);
    ::close(fd);
}

int listenOnPath(const std::string &path, std::string &error)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The size test leaves room for the terminating NUL that the copy below includes.
    if (path.empty() || path.front() != '/' || path.size() >= sizeof address.sun_path) {
        error = "bad socket path " + path;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    // "/run/x/y.sock" gives "/run/x", and "/y.sock" gives "/" through the minimum length of 1.
    // mkdir creates only this last folder, so its parent must exist.
    const std::string folder = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        error = "cannot create " + folder + ": " + std::strerror(errno);
        return -1;
    }
    // lstat does not follow links, so a symlink in the folder's place fails the directory test.
    // The mask 022 covers writing by group and others: mode 755 passes, 775 does not.
    struct stat info
    {
    };
    // Somebody else's or a writable folder could swap the socket under us.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 022) != 0) {
        error = "unsafe socket folder " + folder;
        return -1;
    }
    // bind fails on a path that exists, so an old socket has to go first. Any other kind of file
    // is left alone and reported.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            error = path + " exists and is not a socket";
            return -1;
        }
        ::unlink(path.c_str());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket failed: ") + std::strerror(errno);
        return -1;
    }
    // The umask limits the mode bind gives the socket, hence the chmod; connecting needs write
    // permission. It runs before listen, so no client can connect until the mode is set.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 64) != 0) {
        // Built before close, which could change errno.
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

int activatedSocket()
{
    // sd_listen_fds(3): the first passed descriptor is 3.
    const char *pid = std::getenv("LISTEN_PID");
    const char *count = std::getenv("LISTEN_FDS");
    // LISTEN_PID must name this process, so variables inherited from a parent that was activated
    // are ignored. They are removed below so that child processes do not see them.
    if (!pid || !count || std::strtol(pid, nullptr, 10) != ::getpid() || std::strtol(count, nullptr, 10) < 1)
        return -1;
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    constexpr int fd = 3;
    int type = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return -1;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

std::string socketPath(int fd)
{
    sockaddr_un address {};
    socklen_t size = sizeof address;
    // An unnamed socket returns no path bytes and an abstract one starts with a NUL; both give an
    // empty string.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0 || address.sun_family != AF_UNIX
        || size <= offsetof(sockaddr_un, sun_path) || address.sun_path[0] == '\0')
        return {};
    return std::string(address.sun_path);
}
