// The shell's "melvora/tunwarden" channel against the real helper service,
// run in this process on a temporary socket, and the client's whole TUN
// authorization through it. The helper changes owners, so these run as root.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <thread>

#include <QFile>

#include <gtest/gtest.h>

#include "CorePathRule.h"
#include "HelperId.h"
#include "HelperServer.h"
#include "LinuxShellChannels.h"
#include "LinuxTunwardenChannel.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "TunWarden.h"
#include "TunWardenTestSupport.h"
#include "TunwardenSocket.h"
#include "common/Clock.h"
#include "platform/AppPath.h"
#include "platform/CommandRunner.h"
#include "system/DeviceInfo.h"
#include "system/System.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Decodes the bytes as Qt does for file names, so the result names the same file when passed
    // to Qt.
    QString qtPath(const std::string &path)
    {
        return QFile::decodeName(path.c_str());
    }

    /// The helper service on a socket of its own, served from a thread.
    class RunningHelper
    {
    public:
        RunningHelper(const std::string &socket, const std::string &homesRoot, std::map<uid_t, std::string> homes)
            : m_homes(std::move(homes))
        {
            TunWardenOptions options;
            options.publicKey = TunWardenTest::trustedPublicKey();
            options.homesRoot = homesRoot;
            // Answers from this object's map instead of the system's users, so a test decides who
            // has a home. A uid that is not in the map has none.
            options.homeOfUser = [this](uid_t uid) -> std::optional<std::string> {
                const auto found = m_homes.find(uid);
                return found == m_homes.end() ? std::nullopt : std::optional(found->second);
            };
            options.log = log.sink();
            m_warden = std::make_unique<TunWarden>(std::move(options));
            std::string error;
            // The socket is set up before the thread starts, so a client that connects as soon as
            // the constructor returns finds it there. A failure throws, and no thread is left
            // running.
            const int fd = listenOnPath(socket, error);
            if (fd < 0)
                throw std::runtime_error(error);
            m_server = std::make_unique<HelperServer>(*m_warden, fd);
            m_thread = std::thread([this] { m_server->run(); });
        }

        // stop() has to come before join(): the thread is inside run(), and joining first would
        // wait for it without end. A std::thread destroyed while still joinable would terminate
        // the program.
        ~RunningHelper()
        {
            m_server->stop();
            m_thread.join();
        }

        // The home lookup and the thread both hold `this`; a copy would leave them pointing at the
        // other object.
        RunningHelper(const RunningHelper &) = delete;
        RunningHelper &operator=(const RunningHelper &) = delete;

        // Declared before the warden, the server and the thread, so it is destroyed after them and
        // their log lines have somewhere to go until the end.
        TunWardenTest::HelperLogCapture log;

    private:
        std::map<uid_t, std::string> m_homes;
        std::unique_ptr<TunWarden> m_warden;
        std::unique_ptr<HelperServer> m_server;
        std::thread m_thread;
    };

    /// Something else listening where the helper should: it reads one
    /// request per connection and then replies with fixed bytes, closes, or
    /// stays silent until the test ends.
    class ImpostorHelper
    {
    public:
        enum class Behaviour
        {
            reply,
            close,
            silent,
        };

        ImpostorHelper(const std::string &socket, Behaviour behaviour, std::string reply = {})
            : m_behaviour(behaviour)
            , m_reply(std::move(reply))
        {
            m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            // The address is zero-filled and the last byte is left alone, so the path stays
            // terminated. A longer path would be cut, so the test's socket path has to fit.
            std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
            ::unlink(socket.c_str());
            // bind() fails when the path already exists, hence the unlink before it. The pipe is
            // made here too, since the thread waits on it from its first poll.
            if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
                || ::listen(m_listen, 4) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
                throw std::runtime_error("cannot listen");
            // Started last: the thread uses the listening socket and the pipe straight away.
            m_thread = std::thread([this] { serve(); });
        }

        // The byte in the pipe ends whichever wait the thread is in. The descriptors are closed
        // after the join, so the thread cannot poll or accept on a number that is already closed
        // or reused.
        ~ImpostorHelper()
        {
            [[maybe_unused]] const auto wrote = ::write(m_wake[1], "x", 1);
            m_thread.join();
            ::close(m_listen);
            ::close(m_wake[0]);
            ::close(m_wake[1]);
        }

        ImpostorHelper(const ImpostorHelper &) = delete;
        ImpostorHelper &operator=(const ImpostorHelper &) = delete;

    private:
        /// Waits for fd or the end of the test; false at the end.
        bool waitFor(int fd) const
        {
            // poll() skips an entry with a negative descriptor, so waitFor(-1) waits for the end
            // of the test alone.
            pollfd entries[2] = { { fd, POLLIN, 0 }, { m_wake[0], POLLIN, 0 } };
            // There is no time limit. A poll that fails, for instance because a signal interrupted
            // it, is tried again.
            while (::poll(entries, 2, -1) < 0) { }
            // When both are ready the end of the test wins.
            return (entries[1].revents & POLLIN) == 0;
        }

        // Serves one connection after another on this thread, so a silent connection holds up
        // later ones until the test ends.
        void serve()
        {
            while (waitFor(m_listen)) {
                const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                std::string request;
                char buffer[1024];
                // A request ends with a newline and may arrive in pieces, so they are gathered
                // until one is seen. A closed connection, an error or the end of the test stops
                // the reading as well.
                while (request.find('\n') == std::string::npos && waitFor(connection)) {
                    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
                    if (got <= 0)
                        break;
                    request.append(buffer, static_cast<std::size_t>(got));
                }
                // MSG_NOSIGNAL turns writing to a client that has hung up into an error; SIGPIPE
                // would otherwise end the test process. For `close` nothing is sent, and the
                // client sees the connection end.
                if (m_behaviour == Behaviour::reply)
                    ::send(connection, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                else if (m_behaviour == Behaviour::silent)
                    waitFor(-1);
                ::close(connection);
            }
        }

        Behaviour m_behaviour;
        std::string m_reply;
        int m_listen = -1;
        // Read end first, then write end. The destructor's byte is never read, so the pipe stays
        // readable and ends each later wait too.
        int m_wake[2] = { -1, -1 };
        std::thread m_thread;
    };

    /// Sets environment variables for one test and puts them back.
    class EnvironmentOverride
    {
    public:
        // A saved nullopt means the variable was not set, so it is removed again instead of being
        // left empty.
        ~EnvironmentOverride()
        {
            for (const auto &[name, value] : m_saved) {
                if (value)
                    qputenv(name.constData(), *value);
                else
                    qunsetenv(name.constData());
            }
        }

        // Passing nullopt removes the variable.
        void set(const QByteArray &name, const std::optional<QByteArray> &value)
        {
            // Just the first change of a name saves its value. With HOME set to one path and then
            // to another, the destructor must bring back the original and not the first override.
            if (!m_saved.contains(name))
                m_saved[name] = qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                                            : std::nullopt;
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }

    private:
        std::map<QByteArray, std::optional<QByteArray>> m_saved;
    };

    // Gives a test a channel whose handler looks for the helper at a socket in a temporary folder.
    // No helper runs until startHelper() is called, so a test can look at both states through the
    // same channel.
    class TunwardenChannelTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Skipping in SetUp also keeps the test body from running, so no test meets a channel
            // without a handler.
            if (::geteuid() != 0)
                GTEST_SKIP() << "the helper changes owners and drops to other users";
            socket = prefix.path() + "/run/tunwarden.sock";
            TunWardenTest::makeDirs(prefix.path() + "/run");
            useOptions({});
        }

        // Installs a new handler, so a test can change time limits or the expected uid midway.
        // Whatever socket path the options carry is replaced with the fixture's, which keeps the
        // tests away from a helper installed on the machine.
        void useOptions(LinuxTunwardenChannel::Options options)
        {
            options.socketPath = qtPath(socket);
            channel.setShellHandler(LinuxTunwardenChannel::handler(std::move(options)));
        }

        // Without arguments no user has a home on the helper's side, which matters to callers
        // other than root.
        void startHelper(std::map<uid_t, std::string> homes = {})
        {
            helper = std::make_unique<RunningHelper>(socket, prefix.homesRoot(), std::move(homes));
        }

        // Runs the call to its end, so the tests can compare replies line by line.
        ChannelReply call(const QString &method, Json arguments = nullptr)
        {
            return runTask(channel.invokeMethod(method, std::move(arguments)));
        }

        ChannelReply ensureSetuid(const std::string &corePath)
        {
            return call(u"ensureSetuid"_s, Json { { "corePath", corePath } });
        }

        // The reply to expect from the channel. A missing message is a JSON null under "msg", not
        // an absent key.
        static Json setuidAnswer(bool ok, const std::optional<std::string> &message)
        {
            return Json { { "ok", ok }, { "msg", message ? Json(*message) : Json() } };
        }

        // Puts a new file in place instead of writing into the old one, so no owner or setuid bit
        // is left from an earlier grant. The uid serves as the group too; 1000 stands for an
        // ordinary user, so a change of owner to 0 shows up.
        static void placeCore(const std::string &path, const std::string &content, uid_t uid = 1000)
        {
            ::unlink(path.c_str());
            TunWardenTest::writeFile(path, content);
            ASSERT_EQ(::chown(path.c_str(), uid, uid), 0);
        }

        TunWardenTest::TempPrefix prefix;
        std::string socket;
        LocalMethodChannel channel { ShellChannelNames::tunwarden };
        // Declared last, so the helper is stopped first, while the folder and socket path it uses
        // are still there.
        std::unique_ptr<RunningHelper> helper;
    };

    TEST_F(TunwardenChannelTest, StatusIsEnabledWhileTheHelperAnswersAndUnsupportedWithoutIt)
    {
        // Nothing at the path, then a socket file nobody listens on.
        for (const QString &method : { u"register"_s, u"migrate"_s })
            EXPECT_EQ(call(method), Json("unsupported"));
        // Without a helper the status calls answer with the value "unsupported", but ensureSetuid
        // answers with an error that names the socket.
        const ChannelReply absent = ensureSetuid(prefix.corePath("alice"));
        ASSERT_FALSE(absent.has_value());
        EXPECT_TRUE(absent.error().isNotImplemented());
        EXPECT_TRUE(absent.error().message.startsWith(u"tunwarden is not running at "_s));
        {
            // Destroyed at once. Its destructor closes the socket but leaves the file, so the path
            // exists and a connection to it is refused.
            const ImpostorHelper stale(socket, ImpostorHelper::Behaviour::close);
        }
        EXPECT_EQ(call(u"register"_s), Json("unsupported"));

        startHelper();
        for (const QString &method : { u"register"_s, u"migrate"_s })
            EXPECT_EQ(call(method), Json("enabled"));
        // Not implemented even with the helper running, so this is no sign of a missing helper.
        EXPECT_TRUE(call(u"uninstall"_s).error().isNotImplemented());
        // Pings change nothing and log nothing but the connections.
        for (const auto &[level, line] : helper->log.entries())
            EXPECT_EQ(line, "accepted connection");

        // Client and helper each have a default path. If they differed, both could run and never
        // meet.
        EXPECT_EQ(LinuxTunwardenChannel::Options {}.socketPath.toStdString(), HelperId::defaultSocketPath);
    }

    TEST_F(TunwardenChannelTest, EnsureSetuidGrantsASignedCoreAndPassesOnTheHelpersMessage)
    {
        startHelper();
        const std::string core = prefix.corePath("alice");
        const std::string content = TunWardenTest::signedCore(TunWardenTest::trustedKey());
        placeCore(core, content);
        EXPECT_EQ(ensureSetuid(core), setuidAnswer(true, std::nullopt));
        // Mode 04755 is rwxr-xr-x with the setuid bit; with uid 0 as owner, the core runs as root
        // whoever starts it. The content is compared too, since a grant must not alter the file.
        const TunWardenTest::FileState granted { 0, TunWardenTest::expectedAdminGid(), 04755, content };
        EXPECT_EQ(TunWardenTest::fileState(core), granted);
        // Again: still granted, still fine.
        EXPECT_EQ(ensureSetuid(core), setuidAnswer(true, std::nullopt));
        EXPECT_EQ(TunWardenTest::fileState(core), granted);
        EXPECT_TRUE(helper->log.contains(HelperLogLevel::info, "ensureCoreSetuid ok: " + core));

        const std::string unsignedCore = prefix.corePath("bob");
        placeCore(unsignedCore, TunWardenTest::coreContent());
        // Taken before the refused calls and compared at the end: a refusal must leave owner, mode
        // and content as they were.
        const TunWardenTest::FileState before = TunWardenTest::fileState(unsignedCore);
        const std::string outside = prefix.path() + "/data/com.melvora.app/TorvaneCore";
        struct Case
        {
            std::string path;
            std::string message;
        };
        // An empty path, a core without a valid signature, and a path outside the homes. The
        // message is compared in full because the channel has to pass it on word for word.
        const Case cases[] = {
            { "", "empty corePath" },
            { unsignedCore,
                "core signature check failed (not key " + CoreSignature::keyIdHex(TunWardenTest::trustedPublicKey())
                    + "?): 2" },
            { outside,
                "corePath must be Melvora external core under /home/<user>/.local/share/com.melvora.app, got: "
                    + outside },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.path);
            // A refusal by the helper is an ordinary reply with ok set to false. Channel errors
            // are kept for exchanges that fail.
            EXPECT_EQ(ensureSetuid(c.path), setuidAnswer(false, c.message));
        }
        EXPECT_EQ(TunWardenTest::fileState(unsignedCore), before);
    }

    TEST_F(TunwardenChannelTest, AnExchangeThatFailsIsAPlatformErrorSaysingWhy)
    {
        // The silent impostor never answers, so its case lasts as long as the time limit; 300 ms
        // keeps that short.
        LinuxTunwardenChannel::Options quick;
        quick.statusTimeout = 300ms;
        quick.setuidTimeout = 300ms;
        useOptions(quick);
        struct Case
        {
            const char *name;
            ImpostorHelper::Behaviour behaviour;
            std::string reply;
            QString message;
        };
        // Each row breaks the exchange in a different place: no reply, none in time, no JSON, JSON
        // without the version, and no end of line. The last sends 70000 bytes without a newline,
        // past the limit of 65536, so the client has to give up by length.
        const Case cases[] = {
            { "closes", ImpostorHelper::Behaviour::close, {}, u"tunwarden closed the connection without a reply"_s },
            { "silent", ImpostorHelper::Behaviour::silent, {}, u"tunwarden did not reply in time"_s },
            { "not JSON", ImpostorHelper::Behaviour::reply, "HTTP/1.0 200 OK\n",
                u"unexpected reply from tunwarden: HTTP/1.0 200 OK"_s },
            { "no version", ImpostorHelper::Behaviour::reply, "{\"ok\":true}\n",
                u"unexpected reply from tunwarden: {\"ok\":true}"_s },
            { "endless", ImpostorHelper::Behaviour::reply, std::string(70000, 'x'),
                u"tunwarden's reply is longer than 65536 bytes"_s },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Made anew for each row: the one before is gone by then, and the constructor removes
            // the socket file it left.
            const ImpostorHelper impostor(socket, c.behaviour, c.reply);
            const ChannelReply reply = call(u"register"_s);
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(reply.error(), ChannelError::platform(u"tunwarden"_s, c.message));
        }
        {
            // "ok" has to be a boolean. The string "yes" must be turned down as an unexpected
            // reply and not read as a grant.
            const ImpostorHelper impostor(socket, ImpostorHelper::Behaviour::reply, "{\"ok\":\"yes\"}\n");
            EXPECT_EQ(ensureSetuid("/x").error().message, u"unexpected reply from tunwarden: {\"ok\":\"yes\"}"_s);
        }

        startHelper();
        // The helper refuses a path it cannot pass to the system.
        const ChannelReply nul = ensureSetuid(std::string("/home/a\0b", 9));
        // The length of 9 takes in the zero byte and the "b" after it; without it the string would
        // end at "/home/a", 7 bytes long.
        ASSERT_FALSE(nul.has_value());
        EXPECT_EQ(nul.error().message, u"tunwarden refused the request: malformed request"_s);
        // Arguments without a path never reach it.
        for (const Json &arguments : { Json(), Json { { "corePath", 7 } }, Json::array({ "/x" }) }) {
            // Null arguments, a path that is a number, and an array where an object is expected.
            const ChannelReply bad = call(u"ensureSetuid"_s, arguments);
            ASSERT_FALSE(bad.has_value());
            EXPECT_EQ(bad.error().code, u"badArguments"_s);
        }
        // Only root may answer for the helper.
        LinuxTunwardenChannel::Options strict;
        // The helper in this process runs as uid 0, so any other expected uid makes the client
        // turn it down, although it would answer.
        strict.helperUid = 4242;
        useOptions(strict);
        EXPECT_EQ(call(u"register"_s).error().message, u"tunwarden socket is served by uid 0, expected uid 4242"_s);
    }

    // A user other than root reaches the helper through the same exchange; the
    // helper answers only a user whose home can hold the core, and only for
    // that user's own core.
    TEST_F(TunwardenChannelTest, AnotherUserIsAnsweredOnlyForItsOwnHome)
    {
        const std::string ping = R"({"method":"ping"})";
        // Runs one exchange as an unprivileged user. Success and failure both come back as a
        // string, the latter starting with "failed: ", so a single comparison covers either
        // outcome.
        const auto exchangeAsNobody = [&](const std::string &line) {
            return TunWardenTest::runAsUser(TunWardenTest::nobody, TunWardenTest::nobody, [&] {
                TunwardenSocket::Request request;
                request.socketPath = socket;
                request.line = line;
                const auto reply = TunwardenSocket::exchange(request);
                return reply ? *reply : "failed: " + reply.error().message;
            });
        };

        startHelper();
        // This helper knows no homes at all, so the user has none and even a ping goes unanswered.
        EXPECT_EQ(exchangeAsNobody(ping), "failed: tunwarden closed the connection without a reply");

        const std::string home = prefix.homesRoot() + "nobody";
        TunWardenTest::makeDirs(home);
        // Stopped before the next one starts: startHelper() alone would build the new helper on
        // the same path while the old one was still listening.
        helper.reset();
        startHelper({ { TunWardenTest::nobody, home } });
        EXPECT_EQ(exchangeAsNobody(ping), R"({"version":"tunwarden/1.0.0"})");
        const std::string core = prefix.corePath("alice");
        // A properly signed core in another user's home, so the wrong home is the one reason left
        // to refuse it.
        placeCore(core, TunWardenTest::signedCore(TunWardenTest::trustedKey()));
        const std::string request = Json { { "method", "ensureCoreSetuid" }, { "corePath", core } }.dump();
        // This is the helper's own reply, with the text under "message"; the channel hands it on
        // to the client as "msg".
        EXPECT_EQ(Json::parse(exchangeAsNobody(request)),
            (Json { { "ok", false }, { "message", "corePath is not in the caller's home: " + core } }));
        // Still owned by the ordinary user, so nothing was granted.
        EXPECT_EQ(TunWardenTest::fileState(core).uid, 1000u);
    }

    TEST_F(TunwardenChannelTest, TheShellServesTheChannel)
    {
        CommonPrint print([](const QString &) {});
        LinuxTunwardenChannel::Options options;
        options.socketPath = qtPath(socket);
        // Goes through the channel that the shell itself sets up, not the fixture's.
        LinuxShellChannels shell(print, options);
        MethodChannel &helperChannel = shell.channels().channel(ShellChannelNames::tunwarden);
        EXPECT_EQ(runTask(helperChannel.invokeMethod(u"register"_s)), Json("unsupported"));
        // Started after the shell and after a first "unsupported". The next call must see it, so
        // the status has to be asked again on each call and not remembered.
        startHelper();
        EXPECT_EQ(runTask(helperChannel.invokeMethod(u"register"_s)), Json("enabled"));
    }

    /// The client's TUN authorization end to end: its own checks, the channel
    /// and the helper.
    class AuthorizeThroughHelperTest : public TunwardenChannelTest
    {
    protected:
        // Gives a client whose data folder is `dataDir`. The path object is kept in the fixture so
        // that it lives on after this call returns.
        System &system(const QString &dataDir)
        {
            appPath = std::make_unique<AppPath>(AppPath::Locations { dataDir, {}, {}, u"/nonexistent"_s });
            return system(*appPath);
        }

        // Replaces the previous client, so a reference from an earlier call must not be used after
        // the next one.
        System &system(AppPath &paths)
        {
            // The client talks to the helper through the fixture's channel and checks cores with
            // the same key the helper was given, so both accept the same signatures.
            m_system = std::make_unique<System>(System::Dependencies {
                .commands = commands,
                .appPath = paths,
                .print = logs.print(),
                .clock = Clock::system(),
                .deviceInfo = device,
                .tunwarden = &channel,
                .nativeCoreKey = TunWardenTest::trustedPublicKey(),
            });
            return *m_system;
        }

        AuthorizeCode authorize(System &target)
        {
            // A task that ends in an error is reported by the check below; `none` is then returned
            // just so that the caller can go on.
            const auto code = runTask(target.authorizeCore());
            EXPECT_TRUE(code.has_value()) << code.error().text().toStdString();
            return code.value_or(AuthorizeCode::none);
        }

        UnavailableCommandRunner commands;
        LogCapture logs;
        StandInDeviceInfo device;
        std::unique_ptr<AppPath> appPath;

    private:
        // Declared after everything it is built from, so it is destroyed first.
        std::unique_ptr<System> m_system;
    };

    // Whatever HOME's spelling or XDG_DATA_HOME, the client's core path is
    // exactly the one the helper grants.
    TEST_F(AuthorizeThroughHelperTest, TheDefaultDataDirectoryHoldsTheCoreWhereTheHelperGrantsIt)
    {
        startHelper();
        const std::string home = prefix.homesRoot() + "alice";
        // The one path that each spelling of the environment below has to lead to.
        const std::string expected = home + "/.local/share/com.melvora.app/TorvaneCore";
        const std::string content = TunWardenTest::signedCore(TunWardenTest::trustedKey());
        // Plain HOME, HOME with a trailing slash, HOME with extra slashes and a dot, and
        // XDG_DATA_HOME pointing elsewhere. In the last round it is <home>/xdg, and the core is
        // still expected under .local/share.
        for (const auto &[homeVariable, dataHome] : std::initializer_list<std::pair<std::string, const char *>> {
                 { home, nullptr }, { home + "/", nullptr }, { home + "//./", "/.local/share/" }, { home, "/xdg" } }) {
            SCOPED_TRACE(homeVariable + " " + (dataHome ? dataHome : "(no XDG_DATA_HOME)"));
            EnvironmentOverride environment;
            environment.set("HOME", QByteArray::fromStdString(homeVariable));
            environment.set(
                "XDG_DATA_HOME", dataHome ? std::optional(QByteArray::fromStdString(home + dataHome)) : std::nullopt);
            // Has to come after the overrides, as the locations are meant to reflect them.
            AppPath paths(AppPath::systemLocations());
            EXPECT_EQ(paths.corePath(), qtPath(expected));

            // The round before left the core granted; a new file owned by an ordinary user makes
            // this round start from the same state.
            placeCore(expected, content);
            // Checks the path rule by itself: it has to accept the path and resolve it to exactly
            // the same text.
            const CorePathRule::Result rule = CorePathRule::validateCorePath(expected, prefix.homesRoot());
            EXPECT_EQ(rule.resolvedPath, std::optional(expected));
            EXPECT_EQ(authorize(system(paths)), AuthorizeCode::success);
            EXPECT_EQ(TunWardenTest::fileState(expected),
                (TunWardenTest::FileState { 0, TunWardenTest::expectedAdminGid(), 04755, content }));
            // Granted now: nothing more to do.
            EXPECT_EQ(authorize(system(paths)), AuthorizeCode::none);
        }
        EXPECT_EQ(logs.count(u"tunwarden"_s, LogLevel::error), 0) << logs.all().toStdString();
    }

    // Elsewhere the helper refuses, and the client says so instead of
    // pretending TUN can be authorised.
    TEST_F(AuthorizeThroughHelperTest, ACoreTheHelperWillNotGrantEndsWithItsMessage)
    {
        startHelper();
        const std::string content = TunWardenTest::signedCore(TunWardenTest::trustedKey());
        const std::string wrongPlace
            = "corePath must be Melvora external core under /home/<user>/.local/share/com.melvora.app, got: ";
        struct Case
        {
            const char *name;
            std::string dataDir;
            std::string message;
        };
        // The first two folders are not under the homes root at all. The third is, but has
        // "alice/nested" where a single user name belongs, and so gets a message of its own.
        const std::string custom = prefix.path() + "/xdg/com.melvora.app";
        const std::string rootHome = prefix.path() + "/root/.local/share/com.melvora.app";
        const std::string nested = prefix.homesRoot() + "alice/nested/.local/share/com.melvora.app";
        const Case cases[] = {
            { "a data folder elsewhere", custom, wrongPlace + custom + "/TorvaneCore" },
            { "root's home", rootHome, wrongPlace + rootHome + "/TorvaneCore" },
            { "nested home", nested, "corePath has invalid user home component: " + nested + "/TorvaneCore" },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            TunWardenTest::makeDirs(c.dataDir);
            const std::string core = c.dataDir + "/TorvaneCore";
            // The signature is good in each row, so the place is what the refusal is about.
            placeCore(core, content);
            const TunWardenTest::FileState before = TunWardenTest::fileState(core);
            // The counts below expect exactly one line each, so lines from the previous row have
            // to go.
            logs.clear();
            EXPECT_EQ(authorize(system(qtPath(c.dataDir))), AuthorizeCode::error);
            // The client asks twice. The first refusal is logged as "failed" and the second as
            // "retry failed", each once and with the helper's own message.
            EXPECT_EQ(
                logs.count(u"tunwarden ensureSetuid failed: "_s + QString::fromStdString(c.message), LogLevel::error),
                1)
                << logs.all().toStdString();
            EXPECT_EQ(logs.count(u"tunwarden ensureSetuid retry failed: "_s + QString::fromStdString(c.message),
                          LogLevel::error),
                1);
            EXPECT_EQ(TunWardenTest::fileState(core), before);
            // A refused core must not be taken for an authorised one afterwards.
            EXPECT_EQ(runTask(system(qtPath(c.dataDir)).checkIsAdmin()), false);
        }
    }

    // The client's own signature check keeps a bad core from reaching the
    // helper; without a helper nothing grants the core: Linux has no
    // administrator prompt to fall back to.
    TEST_F(AuthorizeThroughHelperTest, BadCoresStayWithTheClientAndNoHelperMeansNoGrant)
    {
        startHelper();
        const std::string dataDir = prefix.dataFolder("alice");
        const std::string core = dataDir + "/TorvaneCore";
        // Signed, but with a key other than the one the client and the helper were given.
        placeCore(core, TunWardenTest::signedCore(TunWardenTest::otherKey()));
        EXPECT_EQ(authorize(system(qtPath(dataDir))), AuthorizeCode::error);
        // Even a ping would have left "accepted connection" here, so an empty log means the client
        // never connected.
        EXPECT_TRUE(helper->log.entries().empty());
        EXPECT_EQ(logs.count(u"[TUN-DIAG] 核心验签 status=3 ok=false"_s, LogLevel::error), 1);

        helper.reset();
        // This core has a good signature, so the missing helper is the only reason left for the
        // error.
        placeCore(core, TunWardenTest::signedCore(TunWardenTest::trustedKey()));
        logs.clear();
        EXPECT_EQ(authorize(system(qtPath(dataDir))), AuthorizeCode::error);
        EXPECT_EQ(logs.count(u"[TUN-DIAG] authorizeCore linux: no tunwarden helper answers"_s, LogLevel::warning), 1)
            << logs.all().toStdString();
        // The log must show no attempt at the administrator prompt of another platform.
        EXPECT_EQ(logs.count(u"osascript"_s), 0);
        EXPECT_EQ(logs.count(u"macOS"_s), 0);
        EXPECT_EQ(TunWardenTest::fileState(core).uid, 1000u);
    }
}
