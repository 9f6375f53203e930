// The shell's "melvora/tunwarden" channel and the client's TUN authorization
// against the built tunwarden executable. The daemon is started as the
// unprivileged user with socket activation on a temporary homes root: it then
// does everything up to the privileged change, which fails with EPERM, and
// writes its log lines to standard error. Starting it as another user needs
// root.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <QFile>

#include <gtest/gtest.h>

#include "HelperServer.h"
#include "LinuxTunwardenChannel.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "TestPaths.h"
#include "TunWardenTestSupport.h"
#include "TunwardenSocket.h"
#include "common/Clock.h"
#include "platform/AppPath.h"
#include "platform/CommandRunner.h"
#include "system/DeviceInfo.h"
#include "system/System.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    const std::string daemonBinary = MELVORA_BINARY_DIR "/bin/tunwarden";
    const std::string builtCore = MELVORA_BINARY_DIR "/bin/TorvaneCore";

    /// A copy of the built daemon in `folder`: the build folder may lie where
    /// the daemon's user cannot reach it (under a private home).
    std::string reachableDaemon(const std::string &folder)
    {
        const std::string bytes = TunWardenTest::readFile(daemonBinary);
        if (bytes.empty())
            throw std::runtime_error("cannot read " + daemonBinary);
        const std::string copy = folder + "/tunwarden";
        TunWardenTest::writeFile(copy, bytes, 0755);
        return copy;
    }

    /// The tunwarden executable serving a socket the test made, as systemd
    /// would hand it over; stopped and reaped when the object goes.
    class DaemonProcess
    {
    public:
        DaemonProcess(const std::string &executable, const std::string &socket, const std::string &homesRoot,
            const std::string &logPath, uid_t uid)
            : m_logPath(logPath)
        {
            std::string error;
            const int listening = listenOnPath(socket, error);
            if (listening < 0)
                throw std::runtime_error(error);
            const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (log < 0)
                throw std::runtime_error("cannot open " + logPath);
            [[maybe_unused]] const int owned = ::fchown(log, uid, uid);

            // Everything the child needs is made before the fork; after it
            // only async-signal-safe calls.
            const std::string homes = "TUNWARDEN_TEST_HOMES_ROOT=" + homesRoot;
            char pidEntry[32] = "LISTEN_PID=";
            char fdsEntry[] = "LISTEN_FDS=1";
            char *environment[] = { pidEntry, fdsEntry, const_cast<char *>(homes.c_str()), nullptr };
            char *arguments[] = { const_cast<char *>(executable.c_str()), nullptr };

            m_pid = ::fork();
            if (m_pid == 0) {
                // sd_listen_fds(3): the socket is descriptor 3, LISTEN_PID our pid.
                if (::dup2(listening, 3) < 0 || ::dup2(log, 2) < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0
                    || ::setuid(uid) != 0)
                    ::_exit(126);
                char digits[16];
                int count = 0;
                for (pid_t pid = ::getpid(); pid > 0; pid /= 10)
                    digits[count++] = static_cast<char>('0' + pid % 10);
                char *end = pidEntry + sizeof "LISTEN_PID=" - 1;
                while (count > 0)
                    *end++ = digits[--count];
                *end = '\0';
                ::execve(arguments[0], arguments, environment);
                ::_exit(127);
            }
            // The daemon holds the socket now; nobody listens once it ends.
            ::close(listening);
            ::close(log);
            if (m_pid < 0)
                throw std::runtime_error("fork failed");
        }

        ~DaemonProcess()
        {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        }

        DaemonProcess(const DaemonProcess &) = delete;
        DaemonProcess &operator=(const DaemonProcess &) = delete;

        /// The daemon's log lines so far, as "<level>: <line>".
        [[nodiscard]] std::vector<std::string> logLines() const
        {
            std::ifstream in(m_logPath);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines;
        }

        [[nodiscard]] bool logged(const std::string &line) const
        {
            const auto lines = logLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        }

    private:
        std::string m_logPath;
        pid_t m_pid = -1;
    };

    class TunwardenDaemonTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (::geteuid() != 0)
                GTEST_SKIP() << "starting the daemon as another user needs root";
            socket = prefix.path() + "/run/tunwarden.sock";
            dataDir = prefix.dataFolder("alice");
            core = dataDir + "/TorvaneCore";
            // The data folder is private to its user, here the daemon's.
            ASSERT_EQ(::chown(dataDir.c_str(), TunWardenTest::nobody, TunWardenTest::nobody), 0);
            daemon = std::make_unique<DaemonProcess>(reachableDaemon(prefix.path()), socket, prefix.homesRoot(),
                prefix.path() + "/tunwarden.log", TunWardenTest::nobody);

            LinuxTunwardenChannel::Options options;
            options.socketPath = QFile::decodeName(socket.c_str());
            // Socket activation: the listener, and so the credentials the
            // client checks, are root's even though the daemon is not.
            options.log = [this](const QString &line) { channelLog.push_back(line); };
            channel.setShellHandler(LinuxTunwardenChannel::handler(std::move(options)));
        }

        ChannelReply ensureSetuid(const std::string &corePath)
        {
            return runTask(channel.invokeMethod(u"ensureSetuid"_s, Json { { "corePath", corePath } }));
        }

        static Json answer(bool ok, const std::optional<std::string> &message)
        {
            return Json { { "ok", ok }, { "msg", message ? Json(*message) : Json() } };
        }

        /// The core as the build signed it, owned by the daemon's user.
        void placeBuiltCore()
        {
            std::ifstream in(builtCore, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            ASSERT_FALSE(bytes.str().empty()) << builtCore;
            placeCore(bytes.str());
        }

        void placeCore(const std::string &content)
        {
            ::unlink(core.c_str());
            TunWardenTest::writeFile(core, content);
            ASSERT_EQ(::chown(core.c_str(), TunWardenTest::nobody, TunWardenTest::nobody), 0);
        }

        TunWardenTest::TempPrefix prefix;
        std::string socket;
        std::string dataDir;
        std::string core;
        std::unique_ptr<DaemonProcess> daemon;
        LocalMethodChannel channel { ShellChannelNames::tunwarden };
        std::vector<QString> channelLog;
    };

    TEST_F(TunwardenDaemonTest, TheChannelSpeaksTheDaemonsProtocol)
    {
        for (const QString &method : { u"register"_s, u"migrate"_s })
            EXPECT_EQ(runTask(channel.invokeMethod(method)), Json("enabled"));
        EXPECT_TRUE(daemon->logged("info: tunwarden starting on " + socket));
        EXPECT_TRUE(daemon->logged("info: accepted connection"));

        const std::string outside = prefix.path() + "/opt/com.melvora.app/TorvaneCore";
        EXPECT_EQ(ensureSetuid(""), answer(false, "empty corePath"));
        EXPECT_EQ(ensureSetuid(outside),
            answer(false,
                "corePath must be Melvora external core under /home/<user>/.local/share/com.melvora.app, got: "
                    + outside));
        EXPECT_TRUE(daemon->logged("error: ensureCoreSetuid rejected: empty corePath"));

        // An unsigned core fails on its signature and stays as it was.
        placeCore(TunWardenTest::coreContent());
        const TunWardenTest::FileState unsignedBefore = TunWardenTest::fileState(core);
        const ChannelReply refused = ensureSetuid(core);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->at("ok"), false);
        EXPECT_TRUE(refused->at("msg").get<std::string>().starts_with("core signature check failed (not key "))
            << refused->dump();
        EXPECT_EQ(TunWardenTest::fileState(core), unsignedBefore);

        // The core the build signed passes the daemon's check with the key
        // built into it; only the change of owner is beyond an unprivileged
        // daemon.
        placeBuiltCore();
        const TunWardenTest::FileState before = TunWardenTest::fileState(core);
        EXPECT_EQ(ensureSetuid(core), answer(false, "fchown failed: Operation not permitted"));
        EXPECT_TRUE(daemon->logged("error: ensureCoreSetuid apply failed: fchown failed: Operation not permitted"));
        EXPECT_EQ(TunWardenTest::fileState(core), before);

        // Pings still answered after the failures.
        EXPECT_EQ(runTask(channel.invokeMethod(u"register"_s)), Json("enabled"));
        EXPECT_FALSE(channelLog.empty());
    }

    TEST_F(TunwardenDaemonTest, AUserItCannotServeGetsNoAnswer)
    {
        // A user whose home is not under the homes root gets no answer.
        const std::string outcome = TunWardenTest::runAsUser(TunWardenTest::nobody, TunWardenTest::nobody, [&] {
            TunwardenSocket::Request request;
            request.socketPath = socket;
            request.line = R"({"method":"ping"})";
            request.helperUid = std::nullopt;
            const auto reply = TunwardenSocket::exchange(request);
            return reply ? *reply : "failed: " + reply.error().message;
        });
        EXPECT_EQ(outcome, "failed: tunwarden closed the connection without a reply");
    }

    // The whole authorization of the client: its own stat(2) and signature
    // checks with the key the build embeds, then the daemon through the channel.
    TEST_F(TunwardenDaemonTest, TheClientsAuthorizationReachesTheDaemonWithTheBuiltCore)
    {
        placeBuiltCore();
        const TunWardenTest::FileState before = TunWardenTest::fileState(core);
        AppPath paths(AppPath::Locations { QFile::decodeName(dataDir.c_str()), {}, {}, u"/nonexistent"_s });
        UnavailableCommandRunner commands;
        LogCapture logs;
        StandInDeviceInfo device;
        System system(System::Dependencies {
            .commands = commands,
            .appPath = paths,
            .print = logs.print(),
            .clock = Clock::system(),
            .deviceInfo = device,
            .tunwarden = &channel,
        });
        const auto code = runTask(system.authorizeCore());
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, AuthorizeCode::error);
        EXPECT_EQ(logs.count(u"[TUN-DIAG] 核心验签 status=0 ok=true detail=\"valid\""_s, LogLevel::info), 1)
            << logs.all().toStdString();
        EXPECT_EQ(
            logs.count(u"tunwarden ensureSetuid failed: fchown failed: Operation not permitted"_s, LogLevel::error), 1)
            << logs.all().toStdString();
        EXPECT_EQ(TunWardenTest::fileState(core), before);
    }
}
