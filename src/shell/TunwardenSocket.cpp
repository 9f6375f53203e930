/*
 * Sends one line to the helper over a Unix stream socket and returns the line it answers. An
 * exchange connects, checks which user serves the socket, sends and then reads; the first step
 * that fails ends it with a kind and a message. One deadline, set at the start, is shared by the
 * steps, so a slow connect leaves less time for the reply. The socket blocks while connecting and
 * is non-blocking afterwards, when poll does the waiting.
 */
#include "TunwardenSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace TunwardenSocket
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        // Owns a descriptor and closes it on every way out of the exchange. Copying is deleted
        // because two owners would close the same number twice.
        class Descriptor
        {
        public:
            explicit Descriptor(int fd)
                : m_fd(fd)
            {
            }
            ~Descriptor()
            {
                // A failed socket() leaves -1 here, and there is nothing to close.
                if (m_fd >= 0)
                    ::close(m_fd);
            }
            Descriptor(const Descriptor &) = delete;
            Descriptor &operator=(const Descriptor &) = delete;

            [[nodiscard]] int get() const { return m_fd; }

        private:
            int m_fd;
        };

        // The result converts to an expected of any value type, so steps that return nothing and
        // the one that returns a line can share it.
        tl::unexpected<Failure> failure(Failure::Kind kind, std::string message)
        {
            return tl::unexpected(Failure { kind, std::move(message) });
        }

        tl::unexpected<Failure> failed(std::string message)
        {
            return failure(Failure::Kind::failed, std::move(message));
        }

        std::string errorText(int error)
        {
            return std::strerror(error);
        }

        /// Milliseconds left until the deadline, at least 0.
        int millisecondsLeft(Clock::time_point deadline)
        {
            // The cast cuts off fractions, so 0.9 ms left counts as 0. A deadline in the past must
            // not come out negative, because poll takes a negative time-out as no limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            return left > 0 ? static_cast<int>(left) : 0;
        }

        /// Waits for `events` until the deadline; false when it passed.
        bool waitFor(int fd, short events, Clock::time_point deadline)
        {
            for (;;) {
                // The remaining time is worked out again in each round, so a signal that
                // interrupts poll does not lengthen the wait.
                pollfd entry { fd, events, 0 };
                const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
                // Also true for a hang-up or an error, which poll reports unasked; the send or
                // recv that follows finds out which it is.
                if (ready > 0)
                    return true;
                if (ready == 0)
                    return false;
                if (errno != EINTR)
                    return true; // the next call reports the error
            }
        }

        tl::expected<void, Failure> connectTo(int fd, const std::string &path, Clock::time_point deadline)
        {
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // sun_path holds 108 bytes on Linux, and one must stay zero as the terminator, so 107
            // is the longest path accepted. A longer one would overrun the copy below.
            if (path.empty() || path.size() >= sizeof address.sun_path)
                return failed("tunwarden socket path is unusable: " + path);
            std::memcpy(address.sun_path, path.data(), path.size());

            // A blocking connect on a Unix socket waits for room in the
            // listener's backlog for at most the send time-out.
            const int left = std::max(millisecondsLeft(deadline), 1);
            // 2500 ms becomes 2 s and 500000 µs. A time-out of zero would mean no limit at all,
            // hence the minimum of 1 ms above.
            timeval limit { left / 1000, (left % 1000) * 1000 };
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            for (;;) {
                if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
                    return {};
                // Saved at once, since later calls may change errno before the message is built.
                const int error = errno;
                // An interrupted connect is tried again while time is left; after that it is
                // reported as a time-out below.
                if (error == EINTR && millisecondsLeft(deadline) > 0)
                    continue;
                // No socket file, a file nobody listens on and a path that leads through a
                // non-directory all mean that no helper runs. They get their own kind because
                // callers answer it differently from other failures.
                if (error == ENOENT || error == ECONNREFUSED || error == ENOTDIR)
                    return failure(
                        Failure::Kind::absent, "tunwarden is not running at " + path + ": " + errorText(error));
                if (error == EAGAIN || error == EINPROGRESS || error == EINTR)
                    return failed("tunwarden at " + path + " did not accept the connection in time");
                return failed("cannot connect to tunwarden at " + path + ": " + errorText(error));
            }
        }

        tl::expected<void, Failure> checkHelper(int fd, std::optional<uid_t> helperUid)
        {
            if (!helperUid)
                return {};
            // The kernel supplies these credentials, so the helper does not get to state them
            // itself. The check comes before sending, so a process of the wrong user never sees
            // the request.
            ucred peer {};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
                return failed("cannot read tunwarden's credentials: " + errorText(errno));
            if (peer.uid != *helperUid)
                return failed("tunwarden socket is served by uid " + std::to_string(peer.uid) + ", expected uid "
                    + std::to_string(*helperUid));
            return {};
        }

        tl::expected<void, Failure> sendAll(int fd, const std::string &bytes, Clock::time_point deadline)
        {
            std::size_t done = 0;
            while (done < bytes.size()) {
                // MSG_NOSIGNAL makes a closed peer show up as EPIPE; without it SIGPIPE would by
                // default end the whole process.
                const ssize_t wrote = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (wrote > 0) {
                    // A send may take only part of the data: if 4 of 10 bytes go out, the next
                    // round starts at offset 4 with 6 left.
                    done += static_cast<std::size_t>(wrote);
                    continue;
                }
                if (wrote < 0 && errno == EINTR)
                    continue;
                // The socket's buffer is full, so wait for room and try the same bytes again.
                if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    if (!waitFor(fd, POLLOUT, deadline))
                        return failed("tunwarden did not take the request in time");
                    continue;
                }
                // The helper closes on a peer it will not serve, maybe before
                // the request is out.
                if (wrote < 0 && (errno == EPIPE || errno == ECONNRESET))
                    return failed("tunwarden closed the connection without a reply");
                // A return of 0 sets no errno, so EPIPE stands in for it in the message.
                return failed("cannot send to tunwarden: " + errorText(wrote < 0 ? errno : EPIPE));
            }
            return {};
        }

        // Only a newline completes a reply: if the helper closes first, the bytes received so far
        // are dropped and the call fails.
        tl::expected<std::string, Failure> readLine(int fd, std::size_t maxBytes, Clock::time_point deadline)
        {
            std::string buffer;
            char chunk[4096];
            for (;;) {
                const std::size_t newline = buffer.find('\n');
                // The newline is left out, and whatever followed it is discarded with the buffer.
                if (newline != std::string::npos)
                    return buffer.substr(0, newline);
                // Tested before each read, so the buffer can pass the limit by at most one chunk
                // of 4096 bytes.
                if (buffer.size() > maxBytes)
                    return failed("tunwarden's reply is longer than " + std::to_string(maxBytes) + " bytes");
                const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
                if (got > 0) {
                    buffer.append(chunk, static_cast<std::size_t>(got));
                    continue;
                }
                // A reset is the helper closing on a request it left unread.
                if (got == 0 || errno == ECONNRESET)
                    return failed("tunwarden closed the connection without a reply");
                // From here `got` is negative, so errno belongs to this recv.
                if (errno == EINTR)
                    continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK)
                    return failed("cannot read tunwarden's reply: " + errorText(errno));
                // Nothing has arrived yet, so sleep until data comes or the deadline passes, then
                // read again.
                if (!waitFor(fd, POLLIN, deadline))
                    return failed("tunwarden did not reply in time");
            }
        }
    }

    tl::expected<std::string, Failure> exchange(const Request &request)
    {
        // A steady clock keeps the deadline in place when the system time is changed.
        const auto deadline = Clock::now() + request.timeout;
        const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (socket.get() < 0)
            return failed("cannot create a socket: " + errorText(errno));

        if (auto connected = connectTo(socket.get(), request.socketPath, deadline); !connected)
            return tl::unexpected(connected.error());
        if (auto helper = checkHelper(socket.get(), request.helperUid); !helper)
            return tl::unexpected(helper.error());
        ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK);

        // The socket no longer blocks, so send and recv return at once and leave the waiting to
        // waitFor; a blocking recv could sleep past the deadline. The newline tells the helper
        // where the request ends.
        if (auto sent = sendAll(socket.get(), request.line + '\n', deadline); !sent)
            return tl::unexpected(sent.error());
        return readLine(socket.get(), request.maxReplyBytes, deadline);
    }
}
