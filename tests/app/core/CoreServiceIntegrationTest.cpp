#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

#include "BridgeTestUtil.h"
#include "RealIpcLibrary.h"
#include "core/CoreService.h"
#include "core/NativeIpcLib.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace
{
    // Signal 0 delivers nothing and just asks whether the process can be signalled. A child that
    // has exited but was not reaped still counts as alive, so waiting for false also waits for the
    // reaping. The check for a positive pid is needed because kill reads 0 and negative numbers as
    // process groups.
    bool processAlive(qint64 pid)
    {
        return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0;
    }

    /// Sets a stand-in switch for the life of the scope.
    class ScopedEnv final
    {
    public:
        // The name pointer is kept, not copied, so it must outlive the object; string literals do.
        ScopedEnv(const char *name, const QByteArray &value)
            : m_name(name)
        {
            qputenv(m_name, value);
        }
        // Removes the variable instead of restoring an earlier value, so scopes for the same name
        // must not be nested.
        ~ScopedEnv() { qunsetenv(m_name); }

    private:
        const char *m_name;
    };

    /// A service with the real library and the stand-in core; time is fake.
    class CoreServiceIntegrationTest : public ::testing::Test, protected CoreServiceWorld
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(directory.isValid());
            socketPath = directory.filePath(u"core.sock"_s);
            service = std::make_unique<CoreService>(
                CoreService::Dependencies { realIpcLibrary(), socketPath, standinCorePath(), &commands, &clock, &bus });
            // The server comes up asynchronously; without this wait a test could start a core
            // before there is a socket to connect to.
            ASSERT_TRUE(TestWait::until([&] { return service->transport().readySignal().isCompleted(); }));
        }

        void TearDown() override
        {
            // The destroy is launched rather than awaited, so that the clock can be moved while it
            // is pending. A core that ignores SIGTERM is given killGrace of fake time, and nothing
            // else would make that pass.
            auto destroying = BridgeTest::launch(service->destroy());
            clock.advance(CoreService::killGrace);
            EXPECT_TRUE(destroying.wait());
            service.reset();
        }

        // Fatal assertions leave just this function, which is why it returns void; the calling
        // test goes on after a failure here.
        void startAndConnect()
        {
            auto starting = BridgeTest::launch(service->start());
            // These 30 seconds are real time for launching a process. The fake clock stands still
            // meanwhile, so the service's own connection limit cannot run out on a slow machine.
            ASSERT_TRUE(starting.wait(30s));
            ASSERT_TRUE(service->transport().isConnected());
            ASSERT_TRUE(service->completer().isCompleted());
            ASSERT_TRUE(service->hasProcess());
        }

        QTemporaryDir directory;
        QString socketPath;
        // Gets pointers to the commands, clock and bus of the base class, which outlive it because
        // derived members are destroyed before the base.
        std::unique_ptr<CoreService> service;
    };
}

TEST_F(CoreServiceIntegrationTest, StartedCoreConnectsAnswersAndPushesEvents)
{
    const ScopedEnv flood("TORVANE_STANDIN_EVENT_FLOOD", "5");
    startAndConnect();
    EXPECT_TRUE(logs.contains(LogLevel::info,
        u"[TUN-DIAG] core start corePath="_s + standinCorePath() + u" stat=\"root:wheel -rwsr-xr-x\""_s));

    auto answer = BridgeTest::launch(service->invoke(ActionMethod::getIsInit, nullptr, std::nullopt));
    ASSERT_TRUE(answer.wait());
    ASSERT_TRUE(answer.result().has_value());
    EXPECT_TRUE(std::get<Json>(*answer.result()).is_boolean());

    // Events come independently of the reply above, so their number is polled instead of being
    // checked at once.
    ASSERT_TRUE(TestWait::until([&] { return listener.events.size() >= 5; }));
    EXPECT_TRUE(listener.events.first().startsWith(u"log:"_s));
    EXPECT_TRUE(listener.crashes().isEmpty());
}

TEST_F(CoreServiceIntegrationTest, KilledCoreIsReportedAsCrash)
{
    startAndConnect();
    const qint64 pid = service->processId();
    // SIGKILL cannot be caught, so the core has no chance to say goodbye and the service sees an
    // unannounced disconnect.
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(TestWait::until([&] { return !listener.crashes().isEmpty(); }));
    EXPECT_EQ(listener.crashes(), QStringList { u"core done"_s });
    EXPECT_TRUE(logs.contains(LogLevel::warning, u"Core disconnected unexpectedly"_s));
    // The signal is pending again after the crash, so a later caller waits for a new core instead
    // of using the dead connection.
    EXPECT_FALSE(service->completer().isCompleted());
    // The lost socket and the end of the process are separate notices, so the process may still be
    // held when the crash is reported.
    EXPECT_TRUE(TestWait::until([&] { return !service->hasProcess(); })) << "the dead core is reaped";
}

TEST_F(CoreServiceIntegrationTest, CoreThatNeverConnectsIsAStartTimeout)
{
    const ScopedEnv neverConnect("TORVANE_STANDIN_NEVER_CONNECT", "1");
    auto starting = BridgeTest::launch(service->start());
    // The start is waiting for the connection once its limit is armed.
    ASSERT_TRUE(TestWait::until([&] { return clock.pendingTimers() > 0; }));
    // The pid has to be read before the limit runs out, because the service lets go of the process
    // then.
    const qint64 pid = service->processId();
    ASSERT_GT(pid, 0);
    // Tests the exact edge: one millisecond short of connectWait the start is still pending, and
    // the last millisecond ends it.
    clock.advance(IPCCoreTransport::connectWait - 1ms);
    EXPECT_FALSE(starting.done());
    clock.advance(1ms);
    ASSERT_TRUE(starting.wait());
    EXPECT_TRUE(logs.contains(
        LogLevel::error, u"Core process started but IPC never connected within timeout; treating as start failure"_s));
    ASSERT_TRUE(TestWait::until([&] { return !listener.crashes().isEmpty(); }));
    EXPECT_EQ(listener.crashes(), QStringList { u"core-start-timeout"_s });
    EXPECT_FALSE(service->hasProcess());
    EXPECT_TRUE(TestWait::until([&] { return !processAlive(pid); })) << "the core got SIGTERM and was reaped";
}

TEST_F(CoreServiceIntegrationTest, ConcurrentStartsShareOneProcess)
{
    auto first = BridgeTest::launch(service->start());
    // Launched while the first start is still under way, so it has to join that start instead of
    // beginning its own.
    auto second = BridgeTest::launch(service->preload());
    ASSERT_TRUE(first.wait(30s));
    ASSERT_TRUE(second.wait(30s));
    EXPECT_EQ(second.result(), QString());
    EXPECT_EQ(commands.calls().size(), 1) << "one start ran";
    EXPECT_EQ(logs.countExact(u"IPC Connected"_s), 1);
    EXPECT_EQ(service->findChildren<QProcess *>().size(), 1);
}

TEST_F(CoreServiceIntegrationTest, StartWhileRunningStopsTheOldCoreIntentionally)
{
    startAndConnect();
    const qint64 oldPid = service->processId();
    // The second start finds a running core, which it must stop first; that stop has to count as
    // intended.
    startAndConnect();
    const qint64 newPid = service->processId();
    EXPECT_NE(oldPid, newPid);
    ASSERT_TRUE(TestWait::until([&] { return !processAlive(oldPid); }));
    ASSERT_TRUE(TestWait::until(
        [&] { return logs.countExact(u"Core disconnected after intentional stop (not a crash)"_s) == 1; }));
    // Checked after the old core's disconnect was logged, to show that the old disconnect does not
    // leave the new connection marked as down.
    EXPECT_TRUE(TestWait::until([&] { return service->transport().isConnected(); }));
    // Listeners are called from the event loop, so a wrongly queued crash would be missed without
    // this turn.
    QCoreApplication::processEvents();
    EXPECT_TRUE(listener.crashes().isEmpty());
}

TEST_F(CoreServiceIntegrationTest, ShutdownWithWaitReturnsAfterTheDisconnect)
{
    startAndConnect();
    const qint64 pid = service->processId();
    auto stopping = BridgeTest::launch(service->shutdown(true));
    ASSERT_TRUE(stopping.wait());
    EXPECT_TRUE(stopping.result());
    // Checked without polling, because a shutdown that waits returns after the disconnect was
    // handled. The exit of the process is polled below.
    EXPECT_TRUE(logs.contains(LogLevel::info, u"Core disconnected after intentional stop (not a crash)"_s));
    EXPECT_TRUE(TestWait::until([&] { return !processAlive(pid); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(listener.crashes().isEmpty());
}

TEST_F(CoreServiceIntegrationTest, CoreIgnoringSigtermIsKilledAfterTheGrace)
{
    {
        // The switch is needed just while this core is launched, since the child keeps its own
        // copy. Leaving the scope lets the restart at the end launch a core that obeys SIGTERM.
        const ScopedEnv stubborn("TORVANE_STANDIN_IGNORE_SIGTERM", "1");
        startAndConnect();
    }
    const qint64 pid = service->processId();
    auto stopping = BridgeTest::launch(service->shutdown(true));
    // The grace runs on the fake clock, so the shutdown stays pending however long the real signal
    // takes.
    EXPECT_FALSE(stopping.done());
    EXPECT_TRUE(processAlive(pid));
    clock.advance(CoreService::killGrace);
    ASSERT_TRUE(stopping.wait());
    EXPECT_TRUE(stopping.result());
    EXPECT_TRUE(logs.contains(LogLevel::warning, u"Core did not exit after SIGTERM; killing it"_s));
    EXPECT_TRUE(TestWait::until([&] { return !processAlive(pid); }));

    // The lock is free again: the next start runs.
    startAndConnect();
    QCoreApplication::processEvents();
    EXPECT_TRUE(listener.crashes().isEmpty());
}

TEST_F(CoreServiceIntegrationTest, ForeignPeerIsRefused)
{
    startAndConnect();
    QProcess foreign;
    // Same program and same socket as the real core, but started by the test, so the process
    // identity is what tells them apart.
    foreign.setProgram(standinCorePath());
    foreign.setArguments({ socketPath });
    foreign.start();
    ASSERT_TRUE(foreign.waitForStarted(5000));
    ASSERT_TRUE(
        TestWait::until([&] { return logs.containsPrefix(LogLevel::error, u"IPC error: refused IPC peer pid "_s); }));
    EXPECT_EQ(logs.countExact(u"IPC Connected"_s), 1);
    EXPECT_TRUE(service->transport().isConnected());
    // Ended and waited for here, so that the QProcess is not destroyed while its program runs.
    foreign.kill();
    foreign.waitForFinished(5000);

    // A peer in this very process is refused the same way.
    QLocalSocket stranger;
    stranger.connectToServer(socketPath);
    ASSERT_TRUE(TestWait::until([&] {
        // The refusal of the foreign process is still in the log, so a second one is needed to
        // show that this socket was turned away too.
        int refusals = 0;
        for (const auto &line : logs.lines())
            refusals += line.text.startsWith(u"IPC error: refused IPC peer pid "_s) ? 1 : 0;
        return refusals >= 2;
    }));
    EXPECT_EQ(logs.countExact(u"IPC Connected"_s), 1);
}

TEST_F(CoreServiceIntegrationTest, DestroyStopsCoreAndServer)
{
    startAndConnect();
    const qint64 pid = service->processId();
    // TearDown calls destroy again on the same service, so destroy has to accept one that is
    // already stopped.
    auto destroying = BridgeTest::launch(service->destroy());
    ASSERT_TRUE(destroying.wait());
    EXPECT_TRUE(TestWait::until([&] { return !processAlive(pid); }));
    EXPECT_FALSE(QFile::exists(socketPath));
    EXPECT_FALSE(service->transport().isConnected());
}
