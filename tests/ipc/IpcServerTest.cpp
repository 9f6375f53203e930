/*
 * Drives the IPC server through its C interface against real peer processes on a Unix socket. A
 * typical test starts the server with a recorder as its sink, launches a peer in a chosen mode,
 * registers that peer's pid as the core and waits until the expected frames are recorded. The
 * kinds of frame and their order are the main evidence, backed by return codes, the last error
 * text and captured log lines. The server, the registered pid and the message handler are
 * process-wide, so the fixture resets them after each test.
 */
#include "melvora_ipc.h"

#include "FrameCodec.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TestPaths.h"
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace
{
    // One sink call taken apart: the first byte is the type, the rest is the payload.
    struct Frame
    {
        // A type read from a frame is a byte from 0 to 255, so -1 cannot be mistaken for one.
        int type = -1;
        QByteArray payload;
    };

    // Keeps the frames in order of arrival. The server gets its raw address as the sink context,
    // so a recorder must stay in place for as long as the server can deliver to it.
    class FrameRecorder
    {
    public:
        // Static so that it fits the C callback type. The context pointer is the recorder that was
        // handed over at the restart.
        static void sink(void *context, const unsigned char *frame, size_t length)
        {
            auto *self = static_cast<FrameRecorder *>(context);
            // A frame without a type byte cannot be sorted in, and length - 1 below would be
            // negative.
            if (length == 0)
                return;
            // Copies the bytes, so the record does not depend on the buffer after the call. A
            // 6-byte frame that carries "hello" is stored as its type and a 5-byte payload.
            self->frames.push_back({ frame[0],
                QByteArray(reinterpret_cast<const char *>(frame) + 1, static_cast<qsizetype>(length) - 1) });
        }

        [[nodiscard]] int count(int type) const
        {
            return static_cast<int>(
                std::count_if(frames.begin(), frames.end(), [type](const Frame &f) { return f.type == type; }));
        }

        // Filters by type but keeps the order of arrival, which the echo and burst tests compare.
        [[nodiscard]] QList<QByteArray> payloads(int type) const
        {
            QList<QByteArray> out;
            for (const Frame &f : frames) {
                if (f.type == type)
                    out.append(f.payload);
            }
            return out;
        }

        // Gives the whole sequence of types, so a test can catch an extra or misplaced frame that
        // a count per type would not show.
        [[nodiscard]] std::vector<int> types() const
        {
            std::vector<int> out;
            for (const Frame &f : frames)
                out.push_back(f.type);
            return out;
        }

        std::vector<Frame> frames;
    };

    // Global because a Qt message handler is a plain function with no context argument.
    QStringList g_logLines;
    QtMessageHandler g_previousHandler = nullptr;

    // Records the message, then passes it on to the handler that was installed before, so the test
    // output still shows it.
    void captureMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        g_logLines.append(message);
        if (g_previousHandler)
            g_previousHandler(type, context, message);
    }

    // Copies the text into a QString, so a later call cannot change what a test is looking at.
    QString lastError()
    {
        return QString::fromUtf8(melvora_ipc_last_error());
    }
}

class IpcServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_EQ(melvora_ipc_init_app(), 0) << lastError().toStdString();
        m_socketPath = m_dir.path() + QStringLiteral("/core.sock");
        // Cleared per test, so a search of the log cannot match a line from an earlier one.
        g_logLines.clear();
        g_previousHandler = qInstallMessageHandler(captureMessages);
    }

    void TearDown() override
    {
        // Undo the capture first: what the shutdown below logs is not recorded.
        qInstallMessageHandler(g_previousHandler);
        // The test body's recorder is already destroyed here. Stopping the server before the peers
        // are killed keeps their disconnects from being reported to it.
        melvora_ipc_stop_server();
        // Resets the registered pid, which the test without a registered pid relies on.
        melvora_ipc_set_core_pid(0);
        for (auto &process : m_peers) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // Waits for the Ready frame because it comes from the event loop, not from within the restart
    // call. The recorder must hold no earlier Ready frame, as the count has to be exactly 1.
    void startServer(FrameRecorder &recorder)
    {
        ASSERT_EQ(melvora_ipc_restart_server(m_socketPath.toUtf8().constData(), &FrameRecorder::sink, &recorder), 0)
            << lastError().toStdString();
        ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_READY) == 1; }));
    }

    // Passes the socket path first and then the mode, as the peer expects. The fixture keeps
    // ownership; the returned pointer stays valid when m_peers grows, because only the unique_ptr
    // objects move.
    QProcess *startPeer(const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral(IPC_TEST_PEER));
        process->setArguments(QStringList { m_socketPath } + arguments);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start();
        EXPECT_TRUE(process->waitForStarted(5000));
        m_peers.push_back(std::move(process));
        return m_peers.back().get();
    }

    // The pid is known only after the start, so it is registered second. When a test calls this
    // twice, the later peer becomes the core.
    QProcess *startCorePeer(const QStringList &arguments)
    {
        QProcess *peer = startPeer(arguments);
        EXPECT_EQ(melvora_ipc_set_core_pid(peer->processId()), 0);
        return peer;
    }

    // Tests only that the process is no longer running, so a peer that crashed or was killed
    // counts as well.
    static bool exited(QProcess *process)
    {
        return TestWait::until([process] { return process->state() == QProcess::NotRunning; });
    }

    // Turns the status code into a bool, where 0 means accepted. The size is passed explicitly, so
    // empty messages can be sent too.
    static bool send(const QByteArray &message)
    {
        return melvora_ipc_send_message(
                   reinterpret_cast<const unsigned char *>(message.constData()), static_cast<size_t>(message.size()))
            == 0;
    }

    // Declared before the peers and so destroyed after them: the folder is removed once the
    // process objects are gone.
    QTemporaryDir m_dir;
    // Read at each start of the server or a peer, so a test may change it before its first start.
    QString m_socketPath;
    std::vector<std::unique_ptr<QProcess>> m_peers;
};

TEST_F(IpcServerTest, ReadyArrivesFromTheEventLoopAndTheCoreExchangesMessagesBothWays)
{
    FrameRecorder recorder;
    ASSERT_EQ(melvora_ipc_restart_server(m_socketPath.toUtf8().constData(), &FrameRecorder::sink, &recorder), 0);
    EXPECT_TRUE(recorder.frames.empty()) << "no frame may arrive inside the call";
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_READY) == 1; }));
    // Listening alone does not count as connected.
    EXPECT_EQ(melvora_ipc_is_connected(), 0);

    QProcess *peer = startCorePeer({ QStringLiteral("echo") });
    // The echo peer greets with "hello" as soon as it connects, so this first Data frame also
    // shows that it was admitted.
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DATA) == 1; }));
    EXPECT_EQ(recorder.payloads(MELVORA_IPC_FRAME_DATA).first(), QByteArray("hello"));
    EXPECT_EQ(melvora_ipc_is_connected(), 1);

    ASSERT_TRUE(send("one"));
    // An empty message is still a message and has to come back as a bare "echo:".
    ASSERT_TRUE(send(""));
    ASSERT_TRUE(send(QByteArray("{\"method\":\"getIsInit\",\"text\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}")));
    // The greeting plus three echoes make 4.
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DATA) == 4; }));
    EXPECT_EQ(recorder.payloads(MELVORA_IPC_FRAME_DATA),
        (QList<QByteArray> { "hello", "echo:one",
            "echo:", QByteArray("echo:{\"method\":\"getIsInit\",\"text\":\"\xe4\xbd\xa0\xe5\xa5\xbd\"}") }));

    peer->kill();
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DISCONNECTED) == 1; }));
    EXPECT_EQ(melvora_ipc_is_connected(), 0);
    // Compares the complete sequence: nothing comes before Ready, and nothing lies between the
    // last echo and Disconnected.
    EXPECT_EQ(recorder.types(),
        (std::vector<int> { MELVORA_IPC_FRAME_READY, MELVORA_IPC_FRAME_CONNECTED, MELVORA_IPC_FRAME_DATA,
            MELVORA_IPC_FRAME_DATA, MELVORA_IPC_FRAME_DATA, MELVORA_IPC_FRAME_DATA, MELVORA_IPC_FRAME_DISCONNECTED }));
    EXPECT_FALSE(send("late"));
    EXPECT_THAT(lastError().toStdString(), ::testing::HasSubstr("no core is connected"));
}

TEST_F(IpcServerTest, SocketIsOwnerOnlyInsideACreatedPrivateFolder)
{
    // Neither "runtime" nor "sub" exists yet, so the server has to create both levels.
    m_socketPath = m_dir.path() + QStringLiteral("/runtime/sub/core.sock");
    FrameRecorder recorder;
    startServer(recorder);

    struct stat status = {};
    // lstat() looks at the path itself, so a symbolic link to a socket would fail the type check.
    ASSERT_EQ(::lstat(QFile::encodeName(m_socketPath).constData(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    // The mask 07777 takes in the set-id and sticky bits, so these must be clear as well.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());

    ASSERT_EQ(::lstat(QFile::encodeName(m_dir.path() + QStringLiteral("/runtime/sub")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    // Nothing is left behind from binding in the private folder.
    EXPECT_EQ(QDir(m_dir.path() + QStringLiteral("/runtime/sub"))
                  .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("core.sock") });

    ASSERT_EQ(melvora_ipc_stop_server(), 0);
    EXPECT_FALSE(QFileInfo::exists(m_socketPath)) << "stopping removes the socket file";
}

TEST_F(IpcServerTest, StaleSocketIsReplacedButAnyOtherFileIsLeftAlone)
{
    {
        // The inner block closes the file, so its content is on disk before the server looks at
        // the path.
        QFile planted(m_socketPath);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("keep me");
    }
    FrameRecorder recorder;
    // An ordinary file at the path must make the start fail, and the content check below shows
    // that it was not touched.
    EXPECT_EQ(melvora_ipc_restart_server(m_socketPath.toUtf8().constData(), &FrameRecorder::sink, &recorder), -1);
    EXPECT_THAT(lastError().toStdString(), ::testing::HasSubstr("refusing to replace"));
    {
        QFile planted(m_socketPath);
        ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
        EXPECT_EQ(planted.readAll(), QByteArray("keep me"));
    }
    ASSERT_TRUE(QFile::remove(m_socketPath));

    // A socket file left by a process that died.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zeroed because the copy below leaves out the terminating null byte of the path.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(m_socketPath);
    std::memcpy(address.sun_path, encoded.constData(), static_cast<size_t>(encoded.size()));
    // bind() creates the socket file and close() does not remove it, which leaves a path that
    // nobody listens on.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(m_socketPath));

    // The recorder can be used again because the refused start produced no Ready frame.
    startServer(recorder);
    startCorePeer({ QStringLiteral("echo") });
    EXPECT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_CONNECTED) == 1; }));
}

TEST_F(IpcServerTest, ForeignProcessIsRefusedAndLoggedWhileTheCoreIsAdmitted)
{
    FrameRecorder recorder;
    startServer(recorder);
    QProcess *core = startCorePeer({ QStringLiteral("echo") });
    // The core's greeting must be in before the foreign peer starts, so that the counts below
    // belong to a known state.
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DATA) == 1; }));

    // Started without registering its pid, so the registered one is still the core's.
    QProcess *foreign = startPeer({ QStringLiteral("echo") });
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_ERROR) == 1; }));
    const QString error = QString::fromUtf8(recorder.payloads(MELVORA_IPC_FRAME_ERROR).first());
    EXPECT_THAT(
        error.toStdString(), ::testing::HasSubstr("refused IPC peer pid " + std::to_string(foreign->processId())));
    EXPECT_TRUE(std::any_of(g_logLines.begin(), g_logLines.end(),
        [&](const QString &line) { return line.contains(QStringLiteral("refused IPC peer pid")); }));
    // The peer leaves on its own when its connection is closed; the test does not kill it.
    ASSERT_TRUE(exited(foreign));
    EXPECT_EQ(recorder.count(MELVORA_IPC_FRAME_CONNECTED), 1);
    EXPECT_EQ(recorder.count(MELVORA_IPC_FRAME_DATA), 1) << "the foreign hello never arrives";

    // The admitted core is unaffected.
    EXPECT_EQ(melvora_ipc_is_connected(), 1);
    ASSERT_TRUE(send("still here"));
    // The core's greeting and this echo make 2.
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DATA) == 2; }));
    EXPECT_EQ(core->state(), QProcess::Running);
}

TEST_F(IpcServerTest, WithoutARegisteredPidEveryPeerIsRefused)
{
    FrameRecorder recorder;
    startServer(recorder);
    // Same program and mode as an admitted core; the only difference is that no pid was
    // registered.
    QProcess *peer = startPeer({ QStringLiteral("echo") });
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_ERROR) == 1; }));
    ASSERT_TRUE(exited(peer));
    EXPECT_EQ(recorder.count(MELVORA_IPC_FRAME_CONNECTED), 0);
    EXPECT_EQ(melvora_ipc_is_connected(), 0);
}

TEST_F(IpcServerTest, PeerOfAnotherUserIsRefusedEvenWithTheRightPid)
{
    // The peer calls setuid(), which only a privileged process may do for a foreign user id.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the peer as another user";
    FrameRecorder recorder;
    startServer(recorder);
    // Open the socket up so only the credential check stands in the way.
    ASSERT_EQ(::chmod(QFile::encodeName(m_socketPath).constData(), 0666), 0);
    // Without search permission on the folder the other user could not reach the socket, and the
    // connection would fail before the server saw it.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0755), 0);
    // The pid is registered here, so a refusal can only come from the user id.
    QProcess *peer = startCorePeer({ QStringLiteral("uid"), QStringLiteral("65534") });
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_ERROR) == 1; }));
    EXPECT_THAT(recorder.payloads(MELVORA_IPC_FRAME_ERROR).first().toStdString(),
        ::testing::HasSubstr("user id 65534 is not ours"));
    ASSERT_TRUE(exited(peer));
    EXPECT_EQ(recorder.count(MELVORA_IPC_FRAME_CONNECTED), 0);
}

// One way for a peer to break the stream, and what the recorder must hold afterwards.
struct MalformedStreamCase
{
    // Serves both as the peer's mode argument and as the test name suffix, so it may hold only
    // characters that GoogleTest allows in names.
    const char *mode;
    int dataFrames;
    const char *errorText; // empty: no Error frame expected
};

class IpcMalformedStreamTest : public IpcServerTest, public ::testing::WithParamInterface<MalformedStreamCase>
{
};

TEST_P(IpcMalformedStreamTest, EndsWithDisconnectedAndNeverDeliversAPartialMessage)
{
    const MalformedStreamCase &c = GetParam();
    FrameRecorder recorder;
    startServer(recorder);
    startCorePeer({ QString::fromLatin1(c.mode) });
    // Both cases end with this frame, so it is the common point to wait for before counting the
    // others.
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DISCONNECTED) == 1; }));
    EXPECT_EQ(recorder.count(MELVORA_IPC_FRAME_DATA), c.dataFrames);
    // Looks at the first character to detect an empty text, so the pointer must not be null.
    if (*c.errorText) {
        ASSERT_EQ(recorder.count(MELVORA_IPC_FRAME_ERROR), 1);
        EXPECT_THAT(
            recorder.payloads(MELVORA_IPC_FRAME_ERROR).first().toStdString(), ::testing::HasSubstr(c.errorText));
        // The reason has to reach the log as well as the sink.
        EXPECT_TRUE(std::any_of(g_logLines.begin(), g_logLines.end(),
            [&](const QString &line) { return line.contains(QString::fromLatin1(c.errorText)); }));
    } else {
        // In the "partial" case the header announces 100 bytes, 10 arrive and the peer leaves.
        // That counts as a plain disconnect, and the 10 bytes are not delivered.
        EXPECT_EQ(recorder.count(MELVORA_IPC_FRAME_ERROR), 0);
    }
    EXPECT_EQ(melvora_ipc_is_connected(), 0);
}

// The last argument names each case after its mode, so a failure reads as .../oversize or
// .../partial and not as an index.
INSTANTIATE_TEST_SUITE_P(Streams, IpcMalformedStreamTest,
    ::testing::Values(
        MalformedStreamCase { "oversize", 0, "exceeds the limit" }, MalformedStreamCase { "partial", 0, "" }),
    [](const auto &testCase) { return std::string(testCase.param.mode); });

TEST_F(IpcServerTest, FramesSplitIntoSingleBytesAreReassembled)
{
    FrameRecorder recorder;
    startServer(recorder);
    startCorePeer({ QStringLiteral("split") });
    // The peer flushes after each byte, so the headers are cut up as well as the bodies.
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DATA) == 2; }));
    EXPECT_EQ(recorder.payloads(MELVORA_IPC_FRAME_DATA), (QList<QByteArray> { "first", "second" }));
}

TEST_F(IpcServerTest, ManyMessagesInOneWriteArriveWholeAndInOrder)
{
    FrameRecorder recorder;
    startServer(recorder);
    // The peer joins the messages "0" to "499" into a single write.
    startCorePeer({ QStringLiteral("burst"), QStringLiteral("500") });
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DATA) == 500; }));
    const QList<QByteArray> payloads = recorder.payloads(MELVORA_IPC_FRAME_DATA);
    // Payload i must be the decimal text of i, so a lost, doubled or swapped message shows at its
    // index.
    for (int i = 0; i < payloads.size(); ++i)
        ASSERT_EQ(payloads.at(i), QByteArray::number(i));
}

TEST_F(IpcServerTest, StopEndsTheStreamAndRestartSwitchesToTheNewSink)
{
    FrameRecorder first;
    startServer(first);
    QProcess *peer = startCorePeer({ QStringLiteral("echo") });
    ASSERT_TRUE(TestWait::until([&] { return first.count(MELVORA_IPC_FRAME_DATA) == 1; }));

    FrameRecorder second;
    // Restarts while the peer is still connected, without a stop in between.
    startServer(second);
    // Taken after the restart, so only frames that reach the old sink from here on would fail the
    // comparison.
    const size_t framesOfFirst = first.frames.size();
    EXPECT_EQ(melvora_ipc_is_connected(), 0);
    // Waiting for the peer to leave also gives a late frame time to show up before the next check.
    ASSERT_TRUE(exited(peer)) << "the old connection is closed";
    EXPECT_EQ(first.frames.size(), framesOfFirst) << "the replaced sink hears nothing more";

    startCorePeer({ QStringLiteral("echo") });
    ASSERT_TRUE(TestWait::until([&] { return second.count(MELVORA_IPC_FRAME_DATA) == 1; }));

    ASSERT_EQ(melvora_ipc_stop_server(), 0);
    const size_t framesOfSecond = second.frames.size();
    EXPECT_EQ(melvora_ipc_is_connected(), 0);
    EXPECT_FALSE(send("nobody"));
    // The last entry is the second peer; the first one has already exited.
    ASSERT_TRUE(exited(m_peers.back().get()));
    EXPECT_EQ(second.frames.size(), framesOfSecond) << "no frame follows a stop";
    EXPECT_EQ(melvora_ipc_stop_server(), 0) << "stopping twice is harmless";
}

TEST_F(IpcServerTest, ANewCoreReplacesTheOldConnection)
{
    FrameRecorder recorder;
    startServer(recorder);
    QProcess *oldCore = startCorePeer({ QStringLiteral("echo") });
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DATA) == 1; }));

    // The old core is still connected here. Starting this one registers its pid in place of the
    // old one.
    startCorePeer({ QStringLiteral("echo") });
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DATA) == 2; }));
    // The old link's Disconnected comes before the new link's Connected, so the sink sees one core
    // at a time.
    EXPECT_EQ(recorder.types(),
        (std::vector<int> { MELVORA_IPC_FRAME_READY, MELVORA_IPC_FRAME_CONNECTED, MELVORA_IPC_FRAME_DATA,
            MELVORA_IPC_FRAME_DISCONNECTED, MELVORA_IPC_FRAME_CONNECTED, MELVORA_IPC_FRAME_DATA }));
    ASSERT_TRUE(exited(oldCore));
    ASSERT_TRUE(send("to the new one"));
    // Two greetings and one echo make 3.
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DATA) == 3; }));
    EXPECT_EQ(recorder.payloads(MELVORA_IPC_FRAME_DATA).last(), QByteArray("echo:to the new one"));
}

TEST_F(IpcServerTest, OversizeOutgoingMessageIsRejected)
{
    FrameRecorder recorder;
    startServer(recorder);
    startCorePeer({ QStringLiteral("echo") });
    ASSERT_TRUE(TestWait::until([&] { return melvora_ipc_is_connected() == 1; }));
    // One byte over the largest allowed length, the smallest message that must be refused.
    const QByteArray big(static_cast<qsizetype>(MelvoraWire::kMaxFrameLength) + 1, 'x');
    EXPECT_FALSE(send(big));
    EXPECT_THAT(lastError().toStdString(), ::testing::HasSubstr("exceeds the frame limit"));
    // The refusal costs only this message; the connection stays up.
    EXPECT_EQ(melvora_ipc_is_connected(), 1);
}

TEST_F(IpcServerTest, ACoreThatStopsReadingIsDroppedInsteadOfBufferedWithoutEnd)
{
    FrameRecorder recorder;
    startServer(recorder);
    // This peer sends its greeting and then never reads, so what the server sends piles up.
    QProcess *peer = startCorePeer({ QStringLiteral("stall") });
    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DATA) == 1; }));

    const QByteArray chunk(1024 * 1024, 'x');
    // Ends the loop at 200 MiB even if the server were to accept everything.
    constexpr int kMostChunks = 200;
    int accepted = 0;
    // Stops at the first refused send, so the count holds accepted chunks only. It must end
    // between 64 and 199.
    while (accepted < kMostChunks && send(chunk))
        ++accepted;
    EXPECT_LT(accepted, kMostChunks) << "outgoing data is buffered without bound";
    EXPECT_GE(accepted, 64) << "a frame of the largest size must still fit behind a lagging core";
    EXPECT_THAT(lastError().toStdString(), ::testing::HasSubstr("the core is not reading"));
    // The state changes within the failing call, while the frames that report it follow later from
    // the event loop.
    EXPECT_EQ(melvora_ipc_is_connected(), 0);
    EXPECT_EQ(recorder.count(MELVORA_IPC_FRAME_ERROR), 0) << "no frame may arrive inside the call";

    ASSERT_TRUE(TestWait::until([&] { return recorder.count(MELVORA_IPC_FRAME_DISCONNECTED) == 1; }));
    // The Error frame with the reason comes before Disconnected.
    EXPECT_EQ(recorder.types(),
        (std::vector<int> { MELVORA_IPC_FRAME_READY, MELVORA_IPC_FRAME_CONNECTED, MELVORA_IPC_FRAME_DATA,
            MELVORA_IPC_FRAME_ERROR, MELVORA_IPC_FRAME_DISCONNECTED }));
    EXPECT_THAT(recorder.payloads(MELVORA_IPC_FRAME_ERROR).first().toStdString(),
        ::testing::HasSubstr("the core is not reading"));
    EXPECT_TRUE(exited(peer)) << "the link is closed, as a broken one";
    EXPECT_FALSE(send("late"));
}

TEST(IpcLibraryTest, OpensByNameAndResolvesEveryOperation)
{
    // QLibrary adds the platform's prefix and suffix to the name, such as lib and .so on Linux.
    QLibrary library(QStringLiteral(MELVORA_BINARY_DIR "/lib/melvora-ipc"));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    // Resolved by name at run time, so a symbol missing from the exports fails here even if the
    // test program itself links.
    for (const char *symbol : { "melvora_ipc_interface_hash", "melvora_ipc_init_app", "melvora_ipc_restart_server",
             "melvora_ipc_stop_server", "melvora_ipc_send_message", "melvora_ipc_is_connected",
             "melvora_ipc_set_core_pid", "melvora_ipc_last_error" }) {
        EXPECT_NE(library.resolve(symbol), nullptr) << symbol;
    }
    using HashFn = const char *(*)();
    auto hash = reinterpret_cast<HashFn>(library.resolve("melvora_ipc_interface_hash"));
    ASSERT_NE(hash, nullptr);
    // Compares the value in the loaded library with the one compiled into this test from the
    // header, so a library built against another interface is noticed.
    EXPECT_STREQ(hash(), MELVORA_IPC_INTERFACE_HASH);
    // Internal symbols stay hidden.
    EXPECT_EQ(library.resolve("_ZN9IpcServer4stopEv"), nullptr);
}
