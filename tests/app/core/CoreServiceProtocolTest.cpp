/*
 * Drives a CoreService through a fake IPC backend, so the test itself plays the core. A request
 * goes out through invoke, its generated id is read back from the sent message, and replies or
 * events are pushed in as data frames. Short replies are handled inside the push and can be
 * checked on the next line, while events and long messages need turns of the event loop. Limits
 * run on the fake clock, so minutes pass without waiting.
 */
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "BridgeTestUtil.h"
#include "core/CoreService.h"

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace
{
    Json parse(const QByteArray &bytes)
    {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    }

    // Builds a reply as the core would send it: reply("getMemory", "x", "1") gives an object with
    // method getMemory, data "1", id "x" and code 0. The tests use code -1 for an error.
    QByteArray reply(const std::string &method, const std::string &id, const Json &data, int code = 0)
    {
        return QByteArray::fromStdString(
            Json { { "method", method }, { "data", data }, { "id", id }, { "code", code } }.dump());
    }

    // An event has the fixed method "message" and carries its type and data one level down. The
    // empty id must be there, since a message without an id is dropped.
    QByteArray event(const std::string &type, const Json &data)
    {
        return QByteArray::fromStdString(Json { { "method", "message" },
            { "data", Json { { "type", type }, { "data", data } } },
            { "id", "" } }.dump());
    }

    /// A service on a fake library, with a connected core and no process.
    class CoreServiceProtocolTest : public ::testing::Test, protected CoreServiceWorld
    {
    protected:
        void SetUp() override
        {
            // The core path does not exist, which is fine because these tests do not launch a
            // process.
            service = std::make_unique<CoreService>(CoreService::Dependencies {
                backend, u"/tmp/melvora-test.sock"_s, u"/nonexistent/TorvaneCore"_s, &commands, &clock, &bus });
            // The spy must be attached before the Ready frame is pushed, because the signal is
            // emitted during that push and would be missed.
            QSignalSpy ready(service.get(), &CoreService::serverReady);
            backend.push(0);
            ASSERT_EQ(ready.count(), 1);
            backend.connectCore();
        }

        /// Starts a request and returns it with the id it was sent under.
        std::pair<TaskProbe<std::optional<CoreValue>>, std::string> request(
            ActionMethod method, Json data = nullptr, std::optional<std::chrono::milliseconds> limit = {})
        {
            // Compares the number of sent messages before and after. With a core connected, the
            // message is sent before invoke first suspends, so the last entry belongs to this
            // request.
            const auto before = backend.sent.size();
            auto running = BridgeTest::launch(service->invoke(method, std::move(data), limit));
            EXPECT_EQ(backend.sent.size(), before + 1);
            // A function with a return value cannot use a fatal assertion. The empty id keeps the
            // helper from parsing an older message, or none, as if it were this request.
            if (backend.sent.size() != before + 1)
                return { running, {} };
            return { running, parse(backend.sent.last())["id"].get<std::string>() };
        }

        // Frame type 3 carries data from the core.
        void deliver(const QByteArray &message) { backend.push(3, message); }

        // Declared before the service, which uses it, so that it is destroyed after the service.
        FakeIpcBackend backend;
        std::unique_ptr<CoreService> service;
    };

    // The value must be present and hold plain Json. Answers to getConfig hold a Result<Json>
    // instead and are read with std::get where they are needed.
    Json dataOf(const std::optional<CoreValue> &value)
    {
        return std::get<Json>(*value);
    }
}

TEST_F(CoreServiceProtocolTest, RequestCarriesMethodDataAndFreshId)
{
    // The data is JSON text and has to travel as one string, not as a nested object.
    auto [running, id] = request(ActionMethod::changeProxy, "{\"group-name\":\"G\"}");
    const Json sent = parse(backend.sent.last());
    EXPECT_EQ(sent["method"], "changeProxy");
    EXPECT_EQ(sent["data"], "{\"group-name\":\"G\"}");
    // An id is the method name, a hash sign, at least 16 digits and eight lower-case letters.
    EXPECT_TRUE(QRegularExpression(u"^changeProxy#\\d{16,}[a-z]{8}$"_s).match(QString::fromStdString(id)).hasMatch())
        << id;
    auto [other, otherId] = request(ActionMethod::changeProxy);
    EXPECT_NE(id, otherId);
    EXPECT_TRUE(parse(backend.sent.last())["data"].is_null());
}

TEST_F(CoreServiceProtocolTest, RepliesMatchByIdInAnyOrder)
{
    // Both requests use the same method, so the id is the one thing that can tell their replies
    // apart. Answering the second first rules out matching by order.
    auto [first, firstId] = request(ActionMethod::getMemory);
    auto [second, secondId] = request(ActionMethod::getMemory);
    deliver(reply("getMemory", secondId, "222"));
    deliver(reply("getMemory", firstId, "111"));
    ASSERT_TRUE(first.done() && second.done());
    EXPECT_EQ(dataOf(first.result()), "111");
    EXPECT_EQ(dataOf(second.result()), "222");
}

TEST_F(CoreServiceProtocolTest, ErrorReplyGivesItsDataAndGetConfigAResult)
{
    auto [plain, plainId] = request(ActionMethod::validateConfig);
    auto [config, configId] = request(ActionMethod::getConfig);
    // Both replies have code -1. For validateConfig the data is handed over like an ordinary
    // answer, while for getConfig it becomes the message of a failed Result.
    deliver(reply("validateConfig", plainId, "yaml: line 3", -1));
    deliver(reply("getConfig", configId, "file not found", -1));
    ASSERT_TRUE(plain.done() && config.done());
    EXPECT_EQ(dataOf(plain.result()), "yaml: line 3");
    const auto &result = std::get<Result<Json>>(*config.result());
    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(result.message, u"file not found"_s);
}

TEST_F(CoreServiceProtocolTest, UnknownIdIsDroppedSilently)
{
    auto [running, id] = request(ActionMethod::getMemory);
    // Lines logged during setup would otherwise make the check for an empty log fail.
    logs.clear();
    // The method fits the waiting request and just the id is unknown, so a match by method would
    // show up here.
    deliver(reply("getMemory", "getMemory#never-issued", "1"));
    EXPECT_FALSE(running.done());
    EXPECT_TRUE(logs.lines().isEmpty());
    deliver(reply("getMemory", id, "2"));
    ASSERT_TRUE(running.done());
    EXPECT_EQ(dataOf(running.result()), "2");
}

TEST_F(CoreServiceProtocolTest, EventsReachListenersAfterTheCurrentTaskInOrder)
{
    RecordingListener second;
    ScopedListener secondRegistration(bus, second);
    deliver(event("log", Json { { "LogLevel", "info" }, { "Payload", "hello" } }));
    deliver(event("loaded", "provider-a"));
    deliver(event("crash", "boom"));
    EXPECT_TRUE(listener.events.isEmpty()) << "delivery is queued";
    ASSERT_TRUE(TestWait::until([&] { return second.events.size() == 3; }));
    const QStringList expected { u"log:hello"_s, u"loaded:provider-a"_s, u"crash:boom"_s };
    EXPECT_EQ(listener.events, expected);
    EXPECT_EQ(second.events, expected);
}

// Messages that are neither a reply nor an event; none may disturb a waiting request.
struct Unreadable
{
    // Used in failure messages and, after replacing some characters, as the name of the test case.
    const char *name;
    QByteArray message;
    const char *logged; // expected error line prefix; null: dropped without a line
};

class CoreServiceUnreadableTest : public CoreServiceProtocolTest, public ::testing::WithParamInterface<Unreadable>
{
};

TEST_P(CoreServiceUnreadableTest, IsDroppedAndLosesNothing)
{
    // A valid request is left waiting while the bad message arrives; its proper reply afterwards
    // shows that both the request and the link survived.
    auto [running, id] = request(ActionMethod::getMemory);
    logs.clear();
    deliver(GetParam().message);
    if (GetParam().logged)
        EXPECT_TRUE(logs.containsPrefix(LogLevel::error, QString::fromUtf8(GetParam().logged))) << GetParam().name;
    else
        EXPECT_TRUE(logs.lines().isEmpty()) << GetParam().name;
    EXPECT_FALSE(running.done());
    deliver(reply("getMemory", id, "7"));
    ASSERT_TRUE(running.done());
    EXPECT_EQ(dataOf(running.result()), "7");
    // Events are queued, so the loop must turn before an empty list means anything. The case
    // without an id holds a crash event that would appear here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(listener.events.isEmpty());
}

// The message without an id is the one case that is dropped without a log line; the other six
// share the same error prefix. The invalid UTF-8 case uses an ordinary literal because escapes
// such as \xff are not processed in a raw string.
INSTANTIATE_TEST_SUITE_P(Messages, CoreServiceUnreadableTest,
    ::testing::Values(Unreadable { "no id", R"({"method":"message","data":{"type":"crash","data":"x"}})", nullptr },
        Unreadable {
            "code 5", R"({"method":"getMemory","data":"1","id":"","code":5})", "Failed to parse transport data: " },
        Unreadable {
            "unknown method", R"({"method":"teleport","data":1,"id":""})", "Failed to parse transport data: " },
        Unreadable { "malformed", R"({"method":)", "Failed to parse transport data: " },
        Unreadable { "array", R"([1,2])", "Failed to parse transport data: " },
        Unreadable { "invalid utf-8", QByteArray("{\"method\":\"message\",\"data\":\"\xff\xfe\",\"id\":\"\"}"),
            "Failed to parse transport data: " },
        Unreadable { "event of unknown type", R"({"method":"message","data":{"type":"meteor"},"id":""})",
            "Failed to parse transport data: " }),
    [](const auto &testCase) {
        // Test names may hold letters, digits and underscores, so "invalid utf-8" becomes
        // "invalid_utf_8".
        QString name = QString::fromUtf8(testCase.param.name);
        name.replace(u' ', u'_').replace(u'-', u'_');
        return name.toStdString();
    });

TEST_F(CoreServiceProtocolTest, MultibyteTextInOneFrameArrivesWhole)
{
    auto [running, id] = request(ActionMethod::getMemory);
    // The two ideographs take three bytes each in UTF-8 and the emoji takes four, so treating
    // bytes as characters would garble the text.
    deliver(reply("getMemory", id, "代理 🛡"));
    ASSERT_TRUE(running.done());
    EXPECT_EQ(dataOf(running.result()), "代理 🛡");
}

TEST_F(CoreServiceProtocolTest, LateReplyAfterTheLimitIsDropped)
{
    auto [running, id] = request(ActionMethod::asyncTestDelay, nullptr, 11s);
    // One millisecond before the 11 second limit the request must still be open; the next
    // millisecond closes it.
    clock.advance(10999ms);
    EXPECT_FALSE(running.done());
    clock.advance(1ms);
    ASSERT_TRUE(running.done());
    EXPECT_FALSE(running.result().has_value()) << "a silent core yields nothing, never a value";
    clock.advance(300ms);
    logs.clear();
    deliver(reply("asyncTestDelay", id, "late"));
    EXPECT_TRUE(logs.lines().isEmpty());
    EXPECT_EQ(clock.pendingTimers(), 0) << "no timer of the request is left behind";
}

TEST_F(CoreServiceProtocolTest, DefaultLimitIsThreeMinutes)
{
    // No limit is given, so the default applies: 179999 ms leave the request open and one more
    // makes 180 seconds.
    auto [running, id] = request(ActionMethod::getProxies);
    clock.advance(179999ms);
    EXPECT_FALSE(running.done());
    clock.advance(1ms);
    ASSERT_TRUE(running.done());
    EXPECT_FALSE(running.result().has_value());
}

TEST_F(CoreServiceProtocolTest, NotConnectedDropsTheMessageAfterTwentySeconds)
{
    backend.disconnectCore();
    // Calls invoke directly because the request helper expects a message to be sent at once, which
    // cannot happen without a connection.
    auto running = BridgeTest::launch(service->invoke(ActionMethod::getMemory, nullptr, std::nullopt));
    EXPECT_TRUE(backend.sent.isEmpty());
    clock.advance(20s);
    EXPECT_TRUE(logs.contains(LogLevel::warning, u"Drop core message: IPC not connected"_s));
    EXPECT_TRUE(backend.sent.isEmpty());
    EXPECT_FALSE(running.done()) << "the request still ends by its own limit";
    // Two limits run side by side. The wait for a connection ends after 20 seconds and drops the
    // message; another 160 seconds complete the 180 of the request itself.
    clock.advance(160s);
    ASSERT_TRUE(running.done());
    EXPECT_FALSE(running.result().has_value());
}

TEST_F(CoreServiceProtocolTest, ShutdownCompletesPendingRequestsWithNothingAtOnce)
{
    auto [first, firstId] = request(ActionMethod::getMemory);
    auto [second, secondId] = request(ActionMethod::getProxies);
    auto stopping = BridgeTest::launch(service->shutdown(false));
    // There is no process to wait for, so the shutdown finishes without a turn of the event loop,
    // and the open requests end with it.
    ASSERT_TRUE(stopping.done());
    EXPECT_TRUE(stopping.result());
    ASSERT_TRUE(first.done() && second.done());
    EXPECT_FALSE(first.result().has_value());
    EXPECT_FALSE(second.result().has_value());
    // The backend sent no disconnect frame, so it is the shutdown itself that makes the signal
    // pending again.
    EXPECT_FALSE(service->completer().isCompleted());
}

TEST_F(CoreServiceProtocolTest, ARequestWhoseServiceWentNeverAnswersItsCaller)
{
    // Awaiting the reply, and (typed, with the core away) awaiting the connection.
    auto [replying, id] = request(ActionMethod::getProxies);
    // An empty id would mean that nothing was sent, and then no request would be waiting for a
    // reply.
    ASSERT_FALSE(id.empty());
    backend.disconnectCore();
    auto connecting = BridgeTest::launch(service->getMemory());
    ASSERT_FALSE(replying.done());
    ASSERT_FALSE(connecting.done());

    service.reset();
    BridgeTest::deliverPosted();
    // Goes past the default limit of 180 seconds, so a timer that outlived the service would fire
    // now. Posted events are delivered before and after, to let any leftover continuation run.
    clock.advance(181s);
    BridgeTest::deliverPosted();
    EXPECT_FALSE(replying.done()) << "a request outlived its service and answered";
    EXPECT_FALSE(connecting.done()) << "a request outlived its service and answered";
}

TEST_F(CoreServiceProtocolTest, AMessageDecodedInAWorkerIsNotOvertakenByALaterShortOne)
{
    // Long enough to be decoded off the event loop.
    const QString longLine = QString(60000, u'x');
    auto [running, id] = request(ActionMethod::getMemory);
    // The long message is still being decoded when the short ones below arrive. They could be
    // decoded at once, but have to wait behind it to keep the order.
    deliver(event("log", Json { { "LogLevel", "info" }, { "Payload", longLine.toStdString() } }));
    deliver(event("loaded", "provider-a"));
    deliver(reply("getMemory", id, "1"));
    deliver(event("crash", "boom"));

    ASSERT_TRUE(TestWait::until([&] { return listener.events.size() == 3; }));
    EXPECT_EQ(listener.events, (QStringList { u"log:"_s + longLine, u"loaded:provider-a"_s, u"crash:boom"_s }));
    // The request resumes from the event loop, possibly after the last event.
    ASSERT_TRUE(running.wait());
    EXPECT_EQ(dataOf(running.result()), "1");
}

TEST_F(CoreServiceProtocolTest, AReplyNestedTooDeepIsRefusedAndTheLinkKeepsWorking)
{
    auto [running, id] = request(ActionMethod::getConfig);
    // Gives 50000 nested arrays around a zero, far past the accepted depth. The text is put
    // together by hand, so no deeply nested Json value has to exist in the test.
    const std::string deep = std::string(50000, '[') + "0" + std::string(50000, ']');
    deliver(QByteArray::fromStdString(R"({"method":"getConfig","id":")" + id + R"(","code":0,"data":)" + deep + "}"));
    ASSERT_TRUE(TestWait::until([&] {
        return logs.containsPrefix(LogLevel::error, u"Failed to parse transport data: JSON nested deeper than"_s);
    }));
    // The refused reply carried the right id, yet the request stays open, so the proper reply
    // below can still complete it.
    EXPECT_FALSE(running.done());

    deliver(reply("getConfig", id, Json { { "rule", Json::array() } }));
    ASSERT_TRUE(running.wait());
    EXPECT_TRUE(std::get<Result<Json>>(*running.result()).isSuccess());
}
