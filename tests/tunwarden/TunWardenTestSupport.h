#pragma once

#include "CoreSignature.h"
#include "CoreSigner.h"
#include "HelperLog.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TunWardenTest
{
    /// The unprivileged account the tests switch to.
    constexpr uid_t nobody = 65534;

    /// A private folder under /tmp (real path, mode 755) standing in for "/",
    /// removed with everything in it.
    class TempPrefix
    {
    public:
        TempPrefix();
        ~TempPrefix();
        TempPrefix(const TempPrefix &) = delete;
        TempPrefix &operator=(const TempPrefix &) = delete;

        [[nodiscard]] const std::string &path() const { return m_path; }
        /// <prefix>/home/
        [[nodiscard]] std::string homesRoot() const { return m_path + "/home/"; }
        /// The data folder of user, created with its parents (mode 755).
        [[nodiscard]] std::string dataFolder(const std::string &user) const;
        /// <data folder of user>/TorvaneCore (folder created, file not).
        [[nodiscard]] std::string corePath(const std::string &user) const;

    private:
        std::string m_path;
    };

    /// One key pair per test program, and a second one that the helper does
    /// not trust.
    const CoreSigner::PrivateKey &trustedKey();
    const CoreSigner::PrivateKey &otherKey();
    CoreSignature::PublicKey trustedPublicKey();

    /// Some executable-looking bytes of the given size.
    [[nodiscard]] std::string coreContent(std::size_t size = 4096, char seed = 'a');
    [[nodiscard]] std::string signedCore(const CoreSigner::PrivateKey &key, std::size_t size = 4096, char seed = 'a');

    void writeFile(const std::string &path, const std::string &content, mode_t mode = 0755);
    [[nodiscard]] std::string readFile(const std::string &path);
    void makeDirs(const std::string &path);

    struct FileState
    {
        uid_t uid = 0;
        gid_t gid = 0;
        mode_t mode = 0;
        std::string content;
        bool operator==(const FileState &) const = default;
    };
    [[nodiscard]] FileState fileState(const std::string &path);

    /// The gid the grant must use, worked out without the code under test.
    [[nodiscard]] gid_t expectedAdminGid();

    /// Polls predicate until it holds or the deadline passes; whether it held.
    [[nodiscard]] bool pollUntil(
        const std::function<bool()> &predicate, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    /// Records log lines from any thread.
    class HelperLogCapture
    {
    public:
        using Entry = std::pair<HelperLogLevel, std::string>;
        [[nodiscard]] HelperLogSink sink();
        [[nodiscard]] std::vector<Entry> entries() const;
        [[nodiscard]] bool contains(HelperLogLevel level, const std::string &line) const;
        /// Polls until the line was logged or the deadline passed.
        [[nodiscard]] bool waitFor(HelperLogLevel level, const std::string &line,
            std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
        void clear();

    private:
        mutable std::mutex m_mutex;
        std::vector<Entry> m_entries;
    };

    /// Runs body in a forked child that has dropped to uid and gid, and
    /// returns what body returned. The child uses only system calls and the
    /// heap.
    [[nodiscard]] std::string runAsUser(uid_t uid, gid_t gid, const std::function<std::string()> &body);

    /// A blocking client of the helper's socket that reads with a deadline.
    class Client
    {
    public:
        explicit Client(const std::string &socketPath);
        ~Client();
        Client(const Client &) = delete;
        Client &operator=(const Client &) = delete;

        [[nodiscard]] bool connected() const { return m_fd >= 0; }
        bool send(const std::string &bytes);
        /// The next line without its newline; nothing when the helper closed
        /// the connection or the deadline passed (closed() tells which).
        [[nodiscard]] std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        /// Whether the helper closed the connection (reads EOF before the
        /// deadline, discarding what comes first).
        [[nodiscard]] bool waitClosed(std::chrono::milliseconds timeout = std::chrono::seconds(10));
        [[nodiscard]] bool closed() const { return m_closed; }
        void close();

    private:
        int m_fd = -1;
        bool m_closed = false;
        std::string m_buffer;
    };
}
