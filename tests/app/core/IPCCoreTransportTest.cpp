/*
 * Pushes frames into an IPCCoreTransport through a fake backend and checks how its connection
 * state, signals, data listener and disconnect hook follow. Type 0 is Ready, 1 Connected, 3 Data
 * and 4 an error, while an unknown type is just logged. Frames are handled inside the push, so
 * results can be checked on the next line, and the fake clock drives the wait for a connection.
 * The fixture completes init first, so a test begins with a ready server and no core.
 */
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "BridgeTestUtil.h"
#include "FakeClock.h"
#include "core/IPCCoreTransport.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace
{
    class IPCCoreTransportTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            transport.setDataListener([this](const QByteArray &payload) { payloads.append(payload); });
            transport.setDisconnectHook([this] { ++hookCalls; });
            // init stays pending until the Ready frame pushed on the next line, so it has to be
            // launched and not waited for here.
            ready = BridgeTest::launch(transport.init());
            backend.push(0);
            ASSERT_TRUE(ready.done());
            ASSERT_TRUE(ready.result().has_value());
        }

        // The backend and the clock are declared before the transport that is given them, so they
        // are built earlier and destroyed later.
        FakeIpcBackend backend;
        FakeClock clock;
        IPCCoreTransport transport { u"/tmp/test.sock"_s, backend, clock };
        TaskProbe<tl::expected<void, QString>> ready;
        QList<QByteArray> payloads;
        int hookCalls = 0;
        // Capturing begins when the fixture is built, before SetUp runs, so the Ready line of the
        // setup is counted in the tests as well.
        LogCapture logs { capturingAppLog };
    };
}

TEST_F(IPCCoreTransportTest, InitStartsServerOnSocketPathAndWaitsForReady)
{
    // Uses its own backend and transport, because the fixture's pair has already been through
    // init.
    FakeIpcBackend other;
    IPCCoreTransport fresh(u"/run/x.sock"_s, other, clock);
    auto running = BridgeTest::launch(fresh.init());
    EXPECT_EQ(other.socketPath, u"/run/x.sock"_s);
    EXPECT_FALSE(running.done());
    other.push(0);
    ASSERT_TRUE(running.done());
    EXPECT_TRUE(fresh.readySignal().isCompleted());
    EXPECT_TRUE(logs.contains(LogLevel::info, u"IPC Ready"_s));
}

TEST_F(IPCCoreTransportTest, InitFailureIsLoggedAndReported)
{
    FakeIpcBackend other;
    // The restart fails at once, so init ends without a Ready frame and hands the backend's error
    // text to its caller.
    other.failRestart = true;
    IPCCoreTransport fresh(u"/run/x.sock"_s, other, clock);
    auto running = BridgeTest::launch(fresh.init());
    ASSERT_TRUE(running.done());
    ASSERT_FALSE(running.result().has_value());
    EXPECT_EQ(running.result().error(), u"socket busy"_s);
    EXPECT_TRUE(logs.contains(LogLevel::error, u"Failed to start IPC server: socket busy"_s));
}

TEST_F(IPCCoreTransportTest, FramesChangeStateInOrder)
{
    QSignalSpy changes(&transport, &IPCCoreTransport::connectionChanged);
    backend.push(QByteArray()); // empty frame: ignored
    // Unlike the empty frame above, this one has a type, so the listener is called with an empty
    // payload.
    backend.push(3); // Data without payload
    backend.push(3, "{\"a\":1}");
    backend.connectCore();
    EXPECT_TRUE(transport.isConnected());
    EXPECT_TRUE(transport.connectedSignal().isCompleted());
    backend.connectCore(); // second Connected: only another true
    backend.push(0); // second Ready: nothing
    EXPECT_EQ(payloads, (QList<QByteArray> { QByteArray(), "{\"a\":1}" }));
    // The state was already true at the second Connected frame and is published again, so
    // receivers of this signal must accept repeats.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(logs.countExact(u"IPC Connected"_s), 2);
    // One line comes from SetUp and one from the repeated Ready frame, which is logged but changes
    // nothing else.
    EXPECT_EQ(logs.countExact(u"IPC Ready"_s), 1 + 1);
    EXPECT_EQ(hookCalls, 0);
}

TEST_F(IPCCoreTransportTest, DisconnectedFrameAlwaysPublishesReplacesSignalAndCallsHook)
{
    QSignalSpy changes(&transport, &IPCCoreTransport::connectionChanged);
    backend.connectCore();
    // A handle to the signal of this connection. It stays completed after the disconnect, so code
    // that waits for the next connection has to fetch the signal again.
    const Completer<> first = transport.connectedSignal();
    backend.disconnectCore();
    EXPECT_FALSE(transport.isConnected());
    EXPECT_FALSE(transport.connectedSignal().isCompleted());
    // Already disconnected: still false, a new signal and the hook.
    const Completer<> second = transport.connectedSignal();
    // Replaces a signal that was not completed yet. The later connection completes the newest
    // signal and leaves the replaced one pending.
    backend.disconnectCore();
    EXPECT_FALSE(transport.connectedSignal().isCompleted());
    backend.connectCore();
    EXPECT_TRUE(transport.connectedSignal().isCompleted());
    EXPECT_FALSE(second.isCompleted()) << "each disconnect hands out a fresh signal";
    EXPECT_TRUE(first.isCompleted());
    EXPECT_EQ(hookCalls, 2);
    // The published values are true, false, false and true, so positions 1 and 2 belong to the two
    // disconnects.
    ASSERT_EQ(changes.count(), 4);
    EXPECT_EQ(changes.at(1).at(0).toBool(), false);
    EXPECT_EQ(changes.at(2).at(0).toBool(), false);
    EXPECT_EQ(logs.countExact(u"IPC Disconnected"_s), 2);
}

TEST_F(IPCCoreTransportTest, ErrorAndUnknownFramesOnlyLog)
{
    // Connected first, so that a frame which wrongly changed the state would be noticed.
    backend.connectCore();
    backend.push(4, u"refused IPC peer pid 42: not the core process"_s.toUtf8());
    backend.push(9, "xyz");
    EXPECT_TRUE(transport.isConnected());
    EXPECT_TRUE(payloads.isEmpty());
    EXPECT_TRUE(logs.contains(LogLevel::error, u"IPC error: refused IPC peer pid 42: not the core process"_s));
    EXPECT_TRUE(logs.contains(LogLevel::warning, u"IPC unknown frame type: 9"_s));
}

TEST_F(IPCCoreTransportTest, PayloadsBeforeTheListenerWaitForIt)
{
    FakeIpcBackend other;
    IPCCoreTransport fresh(u"/run/x.sock"_s, other, clock);
    auto running = BridgeTest::launch(fresh.init());
    other.push(0);
    other.push(3, "one");
    other.push(3, "two");
    QList<QByteArray> got;
    // Setting the listener hands over the two waiting payloads in the order they came, before the
    // third one is pushed.
    fresh.setDataListener([&](const QByteArray &payload) { got.append(payload); });
    other.push(3, "three");
    EXPECT_EQ(got, (QList<QByteArray> { "one", "two", "three" }));
}

TEST_F(IPCCoreTransportTest, WaitConnectedTrueAtOnceWhenLibraryReportsACore)
{
    // Sets just the library's own answer, without a frame. The wait asks the library first, so it
    // ends at once and marks the transport as connected, while the signal stays pending until a
    // Connected frame arrives.
    backend.connected = true; // no Connected frame yet
    auto waiting = BridgeTest::launch(transport.waitConnected());
    ASSERT_TRUE(waiting.done());
    EXPECT_TRUE(waiting.result());
    EXPECT_TRUE(transport.isConnected());
    EXPECT_FALSE(transport.connectedSignal().isCompleted()) << "only a Connected frame completes the signal";
    backend.push(1);
    EXPECT_TRUE(transport.connectedSignal().isCompleted());
}

TEST_F(IPCCoreTransportTest, WaitConnectedEndsAtConnectedFrame)
{
    auto waiting = BridgeTest::launch(transport.waitConnected());
    // Still inside the 20 second limit, so what ends the wait is the frame and not the clock.
    clock.advance(19s);
    EXPECT_FALSE(waiting.done());
    backend.connectCore();
    ASSERT_TRUE(waiting.done());
    EXPECT_TRUE(waiting.result());
}

TEST_F(IPCCoreTransportTest, WaitConnectedGivesLibraryAnswerAfterTwentySeconds)
{
    auto waiting = BridgeTest::launch(transport.waitConnected());
    // The limit is exact: 19999 ms leave the wait open, and one more ends it with the library's
    // answer, here false.
    clock.advance(19999ms);
    EXPECT_FALSE(waiting.done());
    clock.advance(1ms);
    ASSERT_TRUE(waiting.done());
    EXPECT_FALSE(waiting.result());

    // The library answers for itself at the limit.
    auto second = BridgeTest::launch(transport.waitConnected());
    // Set after the wait began and without a frame, so the result can be true just because the
    // library is asked again at the limit.
    backend.connected = true;
    clock.advance(20s);
    ASSERT_TRUE(second.done());
    EXPECT_TRUE(second.result());
}

TEST_F(IPCCoreTransportTest, DisconnectedAndCloseEndTheStreams)
{
    QSignalSpy changes(&transport, &IPCCoreTransport::connectionChanged);
    backend.connectCore();
    // The accented letter takes two bytes in UTF-8, so this also checks the encoding of what is
    // sent.
    transport.send(u"{\"x\":\"é\"}"_s);
    EXPECT_EQ(backend.sent, QList<QByteArray> { u"{\"x\":\"é\"}"_s.toUtf8() });

    // Called by the owner of the transport for a stop it wants. It resets the state and the signal
    // like a Disconnected frame, but leaves out the hook.
    transport.disconnected();
    EXPECT_FALSE(transport.isConnected());
    EXPECT_FALSE(transport.connectedSignal().isCompleted());
    EXPECT_EQ(hookCalls, 0) << "an intended disconnect does not call the hook";

    auto closing = BridgeTest::launch(transport.close());
    ASSERT_TRUE(closing.done());
    EXPECT_TRUE(closing.result().has_value());
    EXPECT_EQ(backend.stops, 1);
    EXPECT_FALSE(transport.readySignal().isCompleted());
    // Remembers the number so far, because the point is that it does not grow once the transport
    // is closed.
    const int published = static_cast<int>(changes.count());
    EXPECT_EQ(changes.last().at(0).toBool(), false);
    // The backend can still push frames after the close, and these must reach neither the signal
    // nor the listener.
    backend.connectCore();
    backend.push(3, "late");
    EXPECT_EQ(changes.count(), published) << "the connection stream is closed";
    EXPECT_TRUE(payloads.isEmpty()) << "the data stream is closed";
}
