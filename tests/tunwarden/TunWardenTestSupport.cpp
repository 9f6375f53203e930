/*
 * Gives the tests throwaway folders, two signing keys, fake cores, a log that can be read from
 * another thread, a way to run code as another user, and a line-based socket client. Content flows
 * from coreContent through signedCore and writeFile into a TempPrefix, and fileState reads the
 * result back. The waiting functions work against a deadline, as the server runs on its own
 * thread. Most helpers throw when setup fails, since they return values and so cannot use the
 * ASSERT macros.
 */
#include "TunWardenTestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace TunWardenTest
{
    namespace
    {
        CoreSigner::PrivateKey makeKey()
        {
            auto key = CoreSigner::generateKey();
            if (!key)
                throw std::runtime_error(key.error());
            return std::move(*key);
        }
    }

    // mkdtemp makes the folder with mode 0700, so it is opened to 0755 for the children that run
    // as another user. Without that they could not reach the socket inside.
    TempPrefix::TempPrefix()
    {
        char pattern[] = "/tmp/tunwarden-test-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        ::chmod(pattern, 0755);
        // Resolves links in the path, such as a /tmp that is itself a link, so that paths built
        // from it equal the resolved ones the helper reports. The buffer comes from malloc and has
        // to be freed here.
        char *real = ::realpath(pattern, nullptr);
        m_path = real;
        std::free(real);
        makeDirs(homesRoot());
    }

    TempPrefix::~TempPrefix()
    {
        // The overload with an error code reports failures there, so the destructor does not throw
        // if something cannot be removed.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    std::string TempPrefix::dataFolder(const std::string &user) const
    {
        const std::string folder = homesRoot() + user + "/.local/share/com.melvora.app";
        makeDirs(folder);
        return folder;
    }

    // Creates the folder as a side effect but not the core file, so the path can be asked for
    // before, or without, placing a core there.
    std::string TempPrefix::corePath(const std::string &user) const
    {
        return dataFolder(user) + "/TorvaneCore";
    }

    const CoreSigner::PrivateKey &trustedKey()
    {
        // Made on first use and kept for the whole process, so that content signed in one place
        // verifies against trustedPublicKey() in another. A new key for each call would make those
        // checks fail.
        static const CoreSigner::PrivateKey key = makeKey();
        return key;
    }

    const CoreSigner::PrivateKey &otherKey()
    {
        // A second static with its own generated key, so its signatures are well formed but carry
        // a different key id.
        static const CoreSigner::PrivateKey key = makeKey();
        return key;
    }

    CoreSignature::PublicKey trustedPublicKey()
    {
        return *CoreSigner::publicKeyOf(trustedKey());
    }

    std::string coreContent(std::size_t size, char seed)
    {
        // The literal is split because E and F are hex digits: written as one, "\x7fELF" would
        // read the E as part of the escape.
        std::string content = "\x7f"
                              "ELF";
        content.reserve(size);
        // The byte at index i, from 4 on, is seed + i % 23: index 4 holds seed + 4, index 22 holds
        // seed + 22 and index 23 holds seed again. The same size and seed therefore give the same
        // bytes.
        while (content.size() < size)
            content += static_cast<char>(seed + content.size() % 23);
        // Matters for sizes below 4, where the loop does not run: size 0 gives an empty string,
        // which the trailer-only case relies on.
        content.resize(size);
        return content;
    }

    std::string signedCore(const CoreSigner::PrivateKey &key, std::size_t size, char seed)
    {
        auto result = CoreSigner::sign(coreContent(size, seed), key);
        if (!result)
            throw std::runtime_error(result.error());
        return *result;
    }

    // The inner block closes the stream, and so flushes it, before the mode is set. The separate
    // chmod gives the exact mode, as the umask does not apply to it.
    void writeFile(const std::string &path, const std::string &content, mode_t mode)
    {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << content;
            if (!out)
                throw std::runtime_error("cannot write " + path);
        }
        ::chmod(path.c_str(), mode);
    }

    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::string readFile(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    void makeDirs(const std::string &path)
    {
        std::filesystem::create_directories(path);
    }

    // lstat describes a link itself and not its target. The mask 07777 drops the file type but
    // keeps the setuid bit, so a granted core with st_mode 0104755 gives 04755. A missing file
    // gives a default FileState.
    FileState fileState(const std::string &path)
    {
        struct stat info
        {
        };
        if (::lstat(path.c_str(), &info) != 0)
            return {};
        return { info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777), readFile(path) };
    }

    gid_t expectedAdminGid()
    {
        // The group need not exist on the machine, in which case the fixed number is expected
        // instead.
        const group *entry = ::getgrnam("admin");
        return entry ? entry->gr_gid : 80;
    }

    HelperLogSink HelperLogCapture::sink()
    {
        // The sink keeps a pointer to this object, so the capture has to outlive whatever holds
        // the sink. The lock is needed because the server thread writes while the test thread
        // reads.
        return [this](HelperLogLevel level, const std::string &line) {
            const std::lock_guard lock(m_mutex);
            m_entries.emplace_back(level, line);
        };
    }

    std::vector<HelperLogCapture::Entry> HelperLogCapture::entries() const
    {
        const std::lock_guard lock(m_mutex);
        // Returns a copy made under the lock, so the caller can go through it while more lines
        // arrive.
        return m_entries;
    }

    bool HelperLogCapture::contains(HelperLogLevel level, const std::string &line) const
    {
        const std::lock_guard lock(m_mutex);
        for (const auto &entry : m_entries) {
            if (entry.first == level && entry.second == line)
                return true;
        }
        return false;
    }

    // The predicate is tried before the deadline is looked at, so it runs at least once even with
    // a timeout of 0.
    bool pollUntil(const std::function<bool()> &predicate, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!predicate()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    bool HelperLogCapture::waitFor(
        HelperLogLevel level, const std::string &line, std::chrono::milliseconds timeout) const
    {
        // contains() takes and releases the lock on each try. Holding it over the whole wait would
        // block the sink, and the awaited line could not arrive.
        return pollUntil([&] { return contains(level, line); }, timeout);
    }

    void HelperLogCapture::clear()
    {
        const std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

    // Forks a child that drops to the user, runs body and sends its string back through a pipe.
    // Changes body makes to captured variables stay in the child. The server thread is not copied
    // by the fork, so the child talks to the server in the parent.
    std::string runAsUser(uid_t uid, gid_t gid, const std::function<std::string()> &body)
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        const pid_t child = ::fork();
        if (child < 0)
            throw std::runtime_error("fork failed");
        if (child == 0) {
            ::close(pipeFds[0]);
            std::string result;
            // Groups go first and the uid last: after setuid the process is no longer root and
            // could not change its groups. If a step fails, body is not run and the caller gets
            // the message as its result.
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                result = "cannot drop privileges";
            else
                result = body();
            // A pipe may take fewer bytes than offered, so the rest is sent in further writes.
            // After the loop the child leaves by _exit, which skips destructors and exit handlers.
            // A normal exit could run clean-up that belongs to the parent.
            const char *data = result.data();
            std::size_t left = result.size();
            while (left > 0) {
                const ssize_t wrote = ::write(pipeFds[1], data, left);
                if (wrote <= 0)
                    break;
                data += wrote;
                left -= static_cast<std::size_t>(wrote);
            }
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        std::string result;
        char buffer[4096];
        // Reading comes before waitpid: with a result larger than the pipe holds, the child would
        // block in write while the parent waited for its exit. The end is seen once no write end
        // is left, which is why the parent closed its own copy first.
        for (;;) {
            const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            result.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(pipeFds[0]);
        // The exit status is not used. The call collects the ended child so that it does not stay
        // behind as a zombie.
        int status = 0;
        ::waitpid(child, &status, 0);
        return result;
    }

    Client::Client(const std::string &socketPath)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The struct starts zeroed and its last byte is not written, so the path stays terminated.
        // A longer path would be cut, so the prefix has to stay short.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            // -1 marks a client without a connection. Calls to send then return false, and
            // readLine gives nothing.
            m_fd = -1;
        }
    }

    Client::~Client()
    {
        close();
    }

    // Setting -1 makes a second call harmless, which the destructor needs after an explicit close.
    void Client::close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool Client::send(const std::string &bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL turns writing to a connection the server has closed into an error.
            // Without it SIGPIPE would end the test process, and several tests do write to such
            // connections.
            const ssize_t wrote = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                return false;
            done += static_cast<std::size_t>(wrote);
        }
        return true;
    }

    // Lines already received are handed out first, even after the peer has closed. With "a\nb"
    // buffered it returns "a" and keeps "b" for the next call. An unfinished line at the end is
    // not returned.
    std::optional<std::string> Client::readLine(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::size_t newline = m_buffer.find('\n');
            if (newline != std::string::npos) {
                std::string line = m_buffer.substr(0, newline);
                m_buffer.erase(0, newline + 1);
                return line;
            }
            // Running out of time and being closed both give nullopt. Callers tell them apart by
            // m_closed, which is set only when recv reports an end or an error.
            if (m_closed || m_fd < 0)
                return std::nullopt;
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                      .count();
            if (left <= 0)
                return std::nullopt;
            pollfd entry { m_fd, POLLIN, 0 };
            // A timeout or an interrupted poll goes round again, where the time left is worked out
            // anew. Interruptions therefore cannot stretch the wait past the deadline.
            if (::poll(&entry, 1, static_cast<int>(left)) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                m_closed = true;
                continue;
            }
            m_buffer.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Throws away lines that arrive before the close. The timeout starts afresh with each line, so
    // it limits the silence between lines and not the whole wait.
    bool Client::waitClosed(std::chrono::milliseconds timeout)
    {
        while (readLine(timeout)) { }
        return m_closed;
    }
}
