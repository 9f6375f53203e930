/*
 * Runs a real HelperServer on a Unix socket in a temporary prefix and talks to it as root and as
 * the user nobody. The fixture builds a TunWarden, opens the listening socket and runs the server
 * on its own thread, while the test thread drives it through Client objects. Requests and replies
 * are JSON, one per line, and the tests compare replies, log lines and the owner, mode and content
 * of core files. Callers with another uid are forked children, because the server judges the peer
 * by its process credentials. The tests need root and are skipped otherwise.
 */
#include "HelperServer.h"
#include "TunWarden.h"
#include "TunWardenTestSupport.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <thread>

using namespace TunWardenTest;
using nlohmann::json;

namespace
{

    class HelperServerTest : public ::testing::Test
    {
    protected:
        // Skipping here keeps the test body from running, but TearDown still runs, so stopServer
        // has to cope with a server that was not started.
        void SetUp() override
        {
            if (::geteuid() != 0)
                GTEST_SKIP() << "the helper's tests change owners and drop to other users";
            socket = prefix.path() + "/run/tunwarden.sock";
        }

        void TearDown() override { stopServer(); }

        // Limits have to be complete before this call, as the server gets them when it is built.
        // The function returns void because the ASSERT macros need that.
        void startServer(HelperServerLimits limits = {})
        {
            TunWardenOptions options;
            options.publicKey = trustedPublicKey();
            options.homesRoot = prefix.homesRoot();
            // Looks the uid up in homes at the time of the call, so a test may add or change an
            // entry after the server has started. A uid without an entry counts as a user without
            // a home.
            options.homeOfUser = [this](uid_t uid) -> std::optional<std::string> {
                const auto found = homes.find(uid);
                return found == homes.end() ? std::nullopt : std::optional(found->second);
            };
            options.log = log.sink();
            warden = std::make_unique<TunWarden>(std::move(options));
            std::string error;
            const int fd = listenOnPath(socket, error);
            ASSERT_GE(fd, 0) << error;
            server = std::make_unique<HelperServer>(*warden, fd, limits);
            thread = std::thread([this] { server->run(); });
        }

        // The order matters: stop() makes run() return, join() waits for that, and only then is
        // the server destroyed. Resetting it earlier would pull the object away from under its own
        // thread. Calling this twice, or without a server, does nothing.
        void stopServer()
        {
            if (server)
                server->stop();
            if (thread.joinable())
                thread.join();
            server.reset();
        }

        // dump() escapes the path and writes the object without line breaks, so the added newline
        // is the one that ends the request.
        [[nodiscard]] static std::string ensureRequest(const std::string &path)
        {
            return json { { "method", "ensureCoreSetuid" }, { "corePath", path } }.dump() + "\n";
        }

        // Does not throw: a missing line becomes JSON null and a malformed one a discarded value.
        // Neither equals an expected reply, so the caller's EXPECT_EQ fails with a message instead
        // of an exception ending the test.
        [[nodiscard]] static json parse(const std::optional<std::string> &line)
        {
            return line ? json::parse(*line, nullptr, false) : json();
        }

        [[nodiscard]] static json ping(Client &client)
        {
            client.send(R"({"method":"ping"})"
                        "\n");
            return parse(client.readLine());
        }

        // Uses uid as the group id too. The owner is set after writing, and nothing checks that
        // such a user exists, so made-up ids like 4242 work.
        void placeCore(const std::string &path, const std::string &content, uid_t uid)
        {
            writeFile(path, content);
            ASSERT_EQ(::chown(path.c_str(), uid, uid), 0);
        }

        // Members are destroyed from last to first. The server therefore goes before the warden it
        // was built on, the warden before the log its sink writes to, and the prefix with its
        // files goes last.
        TempPrefix prefix;
        std::string socket;
        std::map<uid_t, std::string> homes;
        HelperLogCapture log;
        std::unique_ptr<TunWarden> warden;
        std::unique_ptr<HelperServer> server;
        std::thread thread;
    };

    const json pong = { { "version", "tunwarden/1.0.0" } };
}

// The peer is root here and homes is empty, so this also shows that root is served without a home
// entry and may have a core granted that belongs to another uid, 4242.
TEST_F(HelperServerTest, AnswersPingAndGrantsTheCoreLoggingEachStep)
{
    startServer();
    const std::string core = prefix.corePath("alice");
    const std::string content = signedCore(trustedKey());
    placeCore(core, content, 4242);
    const std::string link = prefix.path() + "/link-to-core";
    ::symlink(core.c_str(), link.c_str());

    Client client(socket);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(ping(client), pong);

    // A refused request leaves the connection open, which the ping on the same client proves.
    client.send(ensureRequest(""));
    EXPECT_EQ(parse(client.readLine()), (json { { "ok", false }, { "message", "empty corePath" } }));
    EXPECT_EQ(ping(client), pong);

    const std::string unsignedCore = prefix.corePath("bob");
    placeCore(unsignedCore, coreContent(), 4243);
    // The key id is worked out from the test key, which is generated anew in each run, so the text
    // cannot be a fixed literal.
    const std::string signatureFailure
        = "core signature check failed (not key " + CoreSignature::keyIdHex(trustedPublicKey()) + "?): 2";
    client.send(ensureRequest(unsignedCore));
    EXPECT_EQ(parse(client.readLine()), (json { { "ok", false }, { "message", signatureFailure } }));

    // Asking through the link changes the file behind it. The reply does not show this, but the
    // state of core below and the log line, which names core and not the link, do.
    client.send(ensureRequest(link));
    EXPECT_EQ(parse(client.readLine()), (json { { "ok", true }, { "message", nullptr } }));
    // A granted core belongs to root and the admin group with mode 04755, and its bytes are
    // unchanged.
    EXPECT_EQ(fileState(core), (FileState { 0, expectedAdminGid(), 04755, content }));
    EXPECT_EQ(ping(client), pong);

    // The comparison is exact and in order, so it also shows that pings are not logged and that
    // the one connection gives one accepted entry.
    const std::vector<HelperLogCapture::Entry> expected = {
        { HelperLogLevel::info, "accepted connection" },
        { HelperLogLevel::error, "ensureCoreSetuid rejected: empty corePath" },
        { HelperLogLevel::error, "ensureCoreSetuid apply failed: " + signatureFailure },
        { HelperLogLevel::info, "ensureCoreSetuid ok: " + core },
    };
    EXPECT_EQ(log.entries(), expected);
}

TEST_F(HelperServerTest, BadRequestsGetOneErrorAndTheHelperKeepsServing)
{
    startServer();
    struct BadRequest
    {
        std::string label;
        std::string bytes;
        std::string error;
        // True where the server cannot go on reading lines and hangs up after its error. Otherwise
        // the same connection has to answer a ping next.
        bool closes;
    };
    const std::vector<BadRequest> cases = {
        { "not JSON", "hello\n", "malformed request", false },
        { "binary", std::string("\x00\xff\xfe\x01garbage\n", 12), "malformed request", false },
        { "not an object", "[1,2]\n", "malformed request", false },
        { "no method",
            R"({"corePath":"/x"})"
            "\n",
            "malformed request", false },
        { "unknown method",
            R"({"method":"rmrf"})"
            "\n",
            "unknown method", false },
        { "path not a text",
            R"({"method":"ensureCoreSetuid","corePath":7})"
            "\n",
            "malformed request", false },
        { "NUL in the path",
            R"({"method":"ensureCoreSetuid","corePath":"/home/a\u0000b"})"
            "\n",
            "malformed request", false },
        { "line too long", std::string(9000, 'x') + "\n", "request too large", true },
        { "endless line", std::string(20000, '{'), "request too large", true },
    };
    for (const BadRequest &request : cases) {
        SCOPED_TRACE(request.label);
        Client client(socket);
        ASSERT_TRUE(client.connected());
        client.send(request.bytes);
        EXPECT_EQ(parse(client.readLine()), (json { { "error", request.error } }));
        if (request.closes)
            EXPECT_TRUE(client.waitClosed());
        else
            EXPECT_EQ(ping(client), pong);
    }
    Client after(socket);
    EXPECT_EQ(ping(after), pong);
}

TEST_F(HelperServerTest, AnswersPipelinedRequestsInOrderAndSurvivesVanishingClients)
{
    // Room for every vanishing client, whenever the helper notices it left.
    HelperServerLimits limits;
    // At most 1 + 20 + 1 = 22 connections are open here, well below 64, even if the server has not
    // yet closed a single one.
    limits.maxConnections = 64;
    limits.maxConnectionsPerUid = 64;
    startServer(limits);
    {
        Client client(socket);
        // One write carries four lines: a ping ending in CR LF, an empty line, an ensure request
        // and a ping. Three replies follow, so the CR is tolerated and the empty line is skipped
        // without an answer.
        client.send(std::string(R"({"method":"ping"})") + "\r\n\n" + ensureRequest("") + R"({"method":"ping"})" + "\n");
        EXPECT_EQ(parse(client.readLine()), pong);
        EXPECT_EQ(parse(client.readLine()), (json { { "ok", false }, { "message", "empty corePath" } }));
        EXPECT_EQ(parse(client.readLine()), pong);
    }
    for (int i = 0; i < 20; ++i) {
        // Gone before its reply is written.
        Client client(socket);
        // Both replies are still due when the client's destructor closes the socket at the end of
        // the loop body. The folder for ghost exists but holds no core.
        client.send(ensureRequest(prefix.corePath("ghost")) + R"({"method":"ping"})" + "\n");
    }
    Client client(socket);
    EXPECT_EQ(ping(client), pong);
}

TEST_F(HelperServerTest, ServesTwoConnectionsAtOnce)
{
    startServer();
    Client first(socket);
    Client second(socket);
    // The unfinished line stays buffered for this connection while the second one is served, then
    // the rest completes it.
    first.send(R"({"method":)"); // half a request
    EXPECT_EQ(ping(second), pong);
    first.send(R"("ping"})"
               "\n");
    EXPECT_EQ(parse(first.readLine()), pong);
    EXPECT_EQ(ping(second), pong);
}

TEST_F(HelperServerTest, ClosesIdleConnectionsAndLimitsTheirNumber)
{
    HelperServerLimits limits;
    limits.idleTimeout = std::chrono::milliseconds(300);
    limits.maxConnections = 2;
    startServer(limits);

    // Sends nothing, so it is closed after about 300 ms. That also frees its place before the
    // limit of 2 is tried.
    Client idle(socket);
    EXPECT_TRUE(idle.waitClosed());

    Client one(socket);
    Client two(socket);
    // The two replies prove that both places are taken before the third client connects. The three
    // steps have to fit into the idle limit, or a place would become free again.
    EXPECT_EQ(ping(one), pong);
    EXPECT_EQ(ping(two), pong);
    Client three(socket);
    EXPECT_TRUE(three.waitClosed());
    // The client lives in the test process, so the peer pid is our own. The line is waited for
    // because it may be logged after the client has seen the close.
    EXPECT_TRUE(log.waitFor(HelperLogLevel::error,
        "rejected connection (uid 0, pid " + std::to_string(::getpid()) + "): too many connections"));
}

TEST_F(HelperServerTest, ALineMustBeCompleteInTimeHoweverSlowlyItComes)
{
    // Only the limit for a whole line can end these connections: each sends
    // a byte now and then, well within the idle limit.
    HelperServerLimits limits;
    limits.idleTimeout = std::chrono::minutes(10);
    limits.lineTimeout = std::chrono::milliseconds(300);
    startServer(limits);

    // The request is 24 + 200 + 2 = 226 bytes. At up to 50 ms a byte it would need about 11
    // seconds, so the limit of 300 ms passes long before the line is whole.
    const std::string request = R"({"method":"ping","pad":")" + std::string(200, 'x') + R"("})";
    // Covers both points where a line can begin: right after connecting, and after an earlier
    // request was answered on the same connection.
    for (const bool answeredFirst : { false, true }) {
        SCOPED_TRACE(answeredFirst ? "after a reply" : "from the start");
        Client dripping(socket);
        if (answeredFirst) {
            EXPECT_EQ(ping(dripping), pong);
        }
        bool closed = false;
        for (std::size_t i = 0; i < request.size() && !closed; ++i) {
            dripping.send(request.substr(i, 1));
            // Serves as the pause between bytes too: it waits up to 50 ms and gives false if the
            // connection is still open.
            closed = dripping.waitClosed(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(closed);
    }
    EXPECT_TRUE(log.waitFor(HelperLogLevel::error,
        "closed connection (uid 0, pid " + std::to_string(::getpid()) + "): request not complete in time"));

    // A line that comes whole in time is served.
    Client prompt(socket);
    prompt.send(R"({"method":)");
    prompt.send(R"("ping"})"
                "\n");
    EXPECT_EQ(parse(prompt.readLine()), pong);
}

TEST_F(HelperServerTest, OneUserCannotTakeEveryConnection)
{
    // Without this entry nobody would be turned away for having no home, and the test would not
    // reach the limits.
    homes[nobody] = prefix.homesRoot() + "nobody";
    HelperServerLimits limits;
    limits.maxConnections = 4;
    limits.maxConnectionsPerUid = 2;
    startServer(limits);

    // Root tries to hold every connection, each with half a request.
    std::vector<std::unique_ptr<Client>> held;
    // Four attempts against a limit of 2 per user: numbers 0 and 1 are kept, 2 and 3 are closed,
    // and two of the four places stay free for others.
    for (std::size_t i = 0; i < limits.maxConnections; ++i) {
        held.push_back(std::make_unique<Client>(socket));
        held.back()->send(R"({"method":)");
    }
    EXPECT_TRUE(held[2]->waitClosed());
    EXPECT_TRUE(held[3]->waitClosed());
    EXPECT_TRUE(log.waitFor(HelperLogLevel::error,
        "rejected connection (uid 0, pid " + std::to_string(::getpid()) + "): too many connections from this user"));

    // Another user is still served.
    const std::string outcome = runAsUser(nobody, nobody, [this] {
        Client client(socket);
        client.send(R"({"method":"ping"})"
                    "\n");
        return client.readLine().value_or(client.closed() ? "closed" : "timed out");
    });
    EXPECT_EQ(json::parse(outcome, nullptr, false), pong);

    // The held connections were never disturbed.
    for (int i = 0; i < 2; ++i) {
        // Completes the line begun in the first loop, which works only if the server kept the half
        // it already had.
        held[i]->send(R"("ping"})"
                      "\n");
        EXPECT_EQ(parse(held[i]->readLine()), pong);
    }
}

TEST_F(HelperServerTest, AUserWithoutAHomeUnderTheHomesRootIsNotAnswered)
{
    startServer();
    const std::string outcome = runAsUser(nobody, nobody, [this] {
        Client client(socket);
        if (!client.connected())
            return std::string("no connection");
        client.send(R"({"method":"ping"})"
                    "\n");
        const auto reply = client.readLine();
        return reply ? *reply : std::string(client.closed() ? "closed" : "timed out");
    });
    // "closed" differs from "timed out": the server has to hang up on the user, not just stay
    // silent.
    EXPECT_EQ(outcome, "closed");
    const auto entries = log.entries();
    // A single entry means that a rejected connection is not logged as accepted first.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, HelperLogLevel::error);
    // The child's pid is not known here, so the text is checked on both sides of it. The literal
    // 65534 has to match the constant nobody.
    EXPECT_TRUE(entries[0].second.starts_with("rejected connection (uid 65534, pid "));
    EXPECT_TRUE(entries[0].second.ends_with("): no home directory"));

    // Takes effect without a restart, as the lookup reads homes for the new connection. Now a home
    // exists but lies outside the homes root, which gives a different reason.
    homes[nobody] = "/nonexistent-home";
    const std::string outside = runAsUser(nobody, nobody, [this] {
        Client client(socket);
        client.send(R"({"method":"ping"})"
                    "\n");
        return client.readLine().value_or(client.closed() ? "closed" : "timed out");
    });
    EXPECT_EQ(outside, "closed");
    EXPECT_TRUE(log.entries().back().second.ends_with("): home /nonexistent-home is not under " + prefix.homesRoot()));
}

TEST_F(HelperServerTest, AUserCanOnlyHaveItsOwnCoreGranted)
{
    homes[nobody] = prefix.homesRoot() + "nobody";
    startServer();
    const std::string content = signedCore(trustedKey());
    const std::string own = prefix.corePath("nobody");
    const std::string foreign = prefix.corePath("alice");
    placeCore(foreign, content, 4242);
    // The place is right but the owner is not, so this file tests the ownership rule apart from
    // the path rule.
    placeCore(own, content, 0); // root's file in the user's home

    // Forks a new child for each question and returns the raw reply line, or a word that is not
    // JSON if no reply came.
    const auto ask = [this](const std::string &path) {
        return runAsUser(nobody, nobody, [&] {
            Client client(socket);
            client.send(ensureRequest(path));
            return client.readLine().value_or(client.closed() ? "closed" : "timed out");
        });
    };

    const FileState foreignBefore = fileState(foreign);
    EXPECT_EQ(json::parse(ask(foreign)),
        (json { { "ok", false }, { "message", "corePath is not in the caller's home: " + foreign } }));
    // FileState holds owner, group, mode and content, so this shows that a refused request changed
    // none of them.
    EXPECT_EQ(fileState(foreign), foreignBefore);

    const FileState rootOwnedBefore = fileState(own);
    EXPECT_EQ(json::parse(ask(own)), (json { { "ok", false }, { "message", "core file not owned by the caller" } }));
    EXPECT_EQ(fileState(own), rootOwnedBefore);

    ASSERT_EQ(::chown(own.c_str(), nobody, nobody), 0);
    EXPECT_EQ(json::parse(ask(own)), (json { { "ok", true }, { "message", nullptr } }));
    EXPECT_EQ(fileState(own), (FileState { 0, expectedAdminGid(), 04755, content }));
    // The file belongs to root after the grant, yet asking again succeeds, while a file that was
    // root's before a grant was refused above. An already granted core is thus told apart from a
    // foreign one.
    EXPECT_EQ(json::parse(ask(own)), (json { { "ok", true }, { "message", nullptr } }));
}

TEST_F(HelperServerTest, ListensOnlyInAFolderNobodyElseCanChange)
{
    // The mode is set by a separate chmod because the umask would take the write bits from a newly
    // made folder.
    const std::string folder = prefix.path() + "/open";
    makeDirs(folder);
    ::chmod(folder.c_str(), 0777);
    std::string error;
    EXPECT_EQ(listenOnPath(folder + "/tunwarden.sock", error), -1);
    EXPECT_EQ(error, "unsafe socket folder " + folder);

    const std::string notSocket = prefix.path() + "/run/file";
    makeDirs(prefix.path() + "/run");
    writeFile(notSocket, "x");
    EXPECT_EQ(listenOnPath(notSocket, error), -1);
    // The path is taken by an ordinary file. It has to survive with its content, so only a
    // leftover socket may be replaced, not whatever has that name.
    EXPECT_EQ(readFile(notSocket), "x");

    // Anyone may connect; the peer is judged per connection.
    const int fd = listenOnPath(socket, error);
    ASSERT_GE(fd, 0) << error;
    EXPECT_EQ(socketPath(fd), socket);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    // Connecting to a Unix socket needs write permission on it, so users other than root can get
    // in only with these bits set.
    EXPECT_EQ(info.st_mode & 0777, 0666u);
    ::close(fd);

    // The socket left behind by that run is replaced.
    startServer();
    // Closing the descriptor above does not remove the socket file, so startServer met an existing
    // file at the same path. The ping shows that the new server is the one listening there.
    Client client(socket);
    EXPECT_EQ(ping(client), pong);
}
