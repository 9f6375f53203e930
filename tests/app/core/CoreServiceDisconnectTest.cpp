/*
 * Checks how CoreService tells a lost core connection that follows a requested stop from a crash.
 * SetUp builds the service on a fake backend and connects it; the tests then call shutdown, drop
 * the connection and read the crash events and log lines. Time comes from an injected clock, so
 * the window after a stop can be tested to the millisecond. Crash events arrive through the event
 * loop, so a test has to wait or process events before it judges them.
 */
#include <gtest/gtest.h>

#include "BridgeTestUtil.h"
#include "core/CoreService.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace
{
    /// Disconnect handling without a process: the fake library plays the core.
    class CoreServiceDisconnectTest : public ::testing::Test, protected CoreServiceWorld
    {
    protected:
        void SetUp() override
        {
            service = std::make_unique<CoreService>(CoreService::Dependencies {
                backend, u"/tmp/melvora-test.sock"_s, u"/nonexistent/TorvaneCore"_s, &commands, &clock, &bus });
            backend.push(0);
            backend.connectCore();
        }

        /// Lets queued event deliveries run.
        QStringList crashesAfterDelivery()
        {
            // Without this, an empty list could merely mean that a crash event is still queued.
            QCoreApplication::processEvents();
            return listener.crashes();
        }

        // Declared ahead of service, so the service is destroyed first, while the backend still
        // exists.
        FakeIpcBackend backend;
        std::unique_ptr<CoreService> service;
    };

    struct StopWindow
    {
        std::chrono::milliseconds afterStop;
        bool crash;
    };

    class IntentionalWindowTest : public CoreServiceDisconnectTest, public ::testing::WithParamInterface<StopWindow>
    {
    };
}

TEST_P(IntentionalWindowTest, DisconnectAfterStopIsACrashOnlyOutsideTheWindow)
{
    auto stopping = BridgeTest::launch(service->shutdown(false));
    // shutdown(false) finishes without waiting for the core to disconnect, which lets the test
    // place the disconnect at a chosen time.
    ASSERT_TRUE(stopping.done());
    clock.advance(GetParam().afterStop);
    backend.disconnectCore();
    if (GetParam().crash) {
        ASSERT_TRUE(TestWait::until([&] { return !listener.crashes().isEmpty(); }));
        EXPECT_EQ(listener.crashes(), QStringList { u"core done"_s });
        EXPECT_TRUE(logs.contains(LogLevel::warning, u"Core disconnected unexpectedly"_s));
    } else {
        EXPECT_TRUE(crashesAfterDelivery().isEmpty());
        EXPECT_TRUE(logs.contains(LogLevel::info, u"Core disconnected after intentional stop (not a crash)"_s));
    }
}

// The window is ten seconds with its end excluded: a disconnect at 9999 ms is still excused, while
// one at exactly 10 s is a crash.
INSTANTIATE_TEST_SUITE_P(Windows, IntentionalWindowTest,
    ::testing::Values(
        StopWindow { 0ms, false }, StopWindow { 9999ms, false }, StopWindow { 10s, true }, StopWindow { 11s, true }));

TEST_F(CoreServiceDisconnectTest, UnexpectedDisconnectIsACrash)
{
    backend.disconnectCore();
    ASSERT_TRUE(TestWait::until([&] { return !listener.crashes().isEmpty(); }));
    EXPECT_EQ(listener.crashes(), QStringList { u"core done"_s });
}

TEST_F(CoreServiceDisconnectTest, OneStopExcusesOneDisconnect)
{
    auto stopping = BridgeTest::launch(service->shutdown(false));
    backend.disconnectCore();
    backend.connectCore();
    // The clock has not moved, so this disconnect is still inside the window. It counts as a crash
    // because the first disconnect has used up the excuse.
    backend.disconnectCore();
    ASSERT_TRUE(TestWait::until([&] { return !listener.crashes().isEmpty(); }));
    EXPECT_EQ(crashesAfterDelivery(), QStringList { u"core done"_s });
    EXPECT_EQ(logs.countExact(u"Core disconnected after intentional stop (not a crash)"_s), 1);
}

TEST_F(CoreServiceDisconnectTest, ShutdownWithWaitReturnsAfterTheDisconnect)
{
    auto stopping = BridgeTest::launch(service->shutdown(true));
    // With waiting requested, the task stays open until the connection is really gone.
    EXPECT_FALSE(stopping.done());
    backend.disconnectCore();
    ASSERT_TRUE(stopping.done());
    EXPECT_TRUE(stopping.result());
    EXPECT_TRUE(logs.contains(LogLevel::info, u"Core disconnected after intentional stop (not a crash)"_s));
    EXPECT_TRUE(crashesAfterDelivery().isEmpty());
}

TEST_F(CoreServiceDisconnectTest, ShutdownWithNothingRunningReturnsAtOnce)
{
    backend.disconnectCore();
    (void)crashesAfterDelivery();
    // Dropping the connection without a stop is itself a crash. Its event is delivered and cleared
    // first, or it would spoil the final check.
    listener.events.clear();
    for (const bool wait : { true, false }) {
        auto pending = BridgeTest::launch(service->invoke(ActionMethod::getMemory, nullptr, std::nullopt));
        auto stopping = BridgeTest::launch(service->shutdown(wait));
        ASSERT_TRUE(stopping.done()) << wait;
        EXPECT_TRUE(stopping.result());
        // A request left waiting without a core must be released by the shutdown, with no value,
        // or its caller would hang.
        ASSERT_TRUE(pending.done()) << wait;
        EXPECT_FALSE(pending.result().has_value());
    }
    EXPECT_TRUE(crashesAfterDelivery().isEmpty());
}

TEST_F(CoreServiceDisconnectTest, StartOfAMissingExecutableReportsStartFailed)
{
    auto starting = BridgeTest::launch(service->start());
    ASSERT_TRUE(starting.wait());
    ASSERT_TRUE(TestWait::until([&] { return !listener.crashes().isEmpty(); }));
    EXPECT_EQ(listener.crashes(), QStringList { u"core-process-start-failed"_s });
    EXPECT_TRUE(logs.containsPrefix(LogLevel::error, u"Failed to start core process: "_s));
    EXPECT_FALSE(service->hasProcess());
    // The one command run is the stat call on the executable; its output ends up in the diagnostic
    // log line checked below.
    ASSERT_EQ(commands.calls().size(), 1);
    EXPECT_EQ(commands.calls().first(),
        (QStringList { u"/usr/bin/stat"_s, u"-f"_s, u"%Su:%Sg %Sp"_s, u"/nonexistent/TorvaneCore"_s }));
    EXPECT_TRUE(logs.contains(
        LogLevel::info, u"[TUN-DIAG] core start corePath=/nonexistent/TorvaneCore stat=\"root:wheel -rwsr-xr-x\""_s));
    auto preloading = BridgeTest::launch(service->preload());
    ASSERT_TRUE(preloading.wait());
    // preload gives empty text even here, so a failed start has to be noticed through the crash
    // event or the log.
    EXPECT_EQ(preloading.result(), QString());
}
