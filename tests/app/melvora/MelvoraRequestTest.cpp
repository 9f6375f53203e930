/*
 * Tests panel requests as walks over a list of base addresses: which outcome moves on to the next
 * base, which is final, and what the caller receives at the end. The early tests use a scripted
 * transport and need no network. The TLS fixture puts a real HTTP client in front of a gateway
 * that can refuse hosts or leave them silent. Further tests cover deep JSON, error texts and log
 * lines, a client destroyed while its requests wait, and redirects. The bases have to be set
 * before a request is sent.
 */
#include <gtest/gtest.h>

#include "FakePanelGateway.h"
#include "MelvoraTestSupport.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "Wait.h"
#include "async/Completer.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Short, because the silent host and the hanging answer below have to run into these limits.
    constexpr HttpTimeouts quick { 400ms, 400ms };
    // The order here is the order of the walk.
    const QStringList threeBases { u"https://a.melvora.com"_s, u"https://b.melvora.com"_s, u"https://c.melvora.com"_s };

    // Answers belong to the bases by position and may be fewer than three when the walk has to
    // stop early. One of the two expectations must be set: without a status the test dereferences
    // expectedFailure.
    struct WalkCase
    {
        const char *name;
        bool idempotent;
        bool retryOn401;
        QList<HttpResult> answers; // for a, b, c
        QStringList expectedHosts;
        std::optional<int> expectedStatus; // a response with this status, else a failure
        std::optional<HttpErrorKind> expectedFailure;
    };

    HttpResult status(int code)
    {
        return jsonAnswer(code, R"({"message":"m"})");
    }

    class MelvoraWalkTest : public testing::TestWithParam<WalkCase>
    {
    };

    TEST_P(MelvoraWalkTest, walksTheBases)
    {
        const WalkCase &c = GetParam();
        ScriptedMelvoraTransport transport;
        MelvoraApiRig rig(transport);
        rig.hosts.setBuiltInBasesForTest(threeBases);
        // The transport is scripted by bare host name, so the scheme is stripped from each base
        // first.
        for (int i = 0; i < c.answers.size(); ++i)
            transport.answer(QUrl(threeBases.at(i)).host(), c.answers.at(i));
        // A read may be repeated at another base; a write may not once the panel could have
        // received it.
        MelvoraPanelRequest request = c.idempotent ? MelvoraPanelRequest::read(u"/user/x"_s)
                                                   : MelvoraPanelRequest::write(u"/user/x"_s, std::nullopt);
        // Set after the factory call, so that the table decides for reads and writes alike.
        request.retryOn401 = c.retryOn401;
        const auto result = runTask(rig.api.tryHosts(request));
        // Checks the order as well as the stopping point, since one base too many would lengthen
        // the list.
        EXPECT_EQ(transport.sentHosts(), c.expectedHosts) << c.name;
        if (c.expectedStatus) {
            // The streamed text is evaluated only when the check fails, so error() isn't touched
            // while there is a value.
            ASSERT_TRUE(result.has_value()) << c.name << " " << result.error().error.toString().toStdString();
            EXPECT_EQ(result->status, *c.expectedStatus) << c.name;
        } else {
            ASSERT_FALSE(result.has_value()) << c.name;
            EXPECT_EQ(result.error().error.kind, *c.expectedFailure) << c.name;
        }
    }

    // The hosts a walk has visited when it stops after one, two or three bases.
    const QStringList a { u"a.melvora.com"_s };
    const QStringList ab { u"a.melvora.com"_s, u"b.melvora.com"_s };
    const QStringList abc { u"a.melvora.com"_s, u"b.melvora.com"_s, u"c.melvora.com"_s };

    // A read goes on after any failure or a 500 and ends in the last failure. A write goes on only
    // when no connection came about; after a receive time-out or a 500 the panel may already have
    // acted, and a repeat could act twice. A 422 is final. With retryOn401 a 401 or 403 is set
    // aside while other bases are asked, and it is returned only if no base succeeds and none
    // fails: 401, Connection, 403 ends in Connection.
    INSTANTIATE_TEST_SUITE_P(Cases, MelvoraWalkTest,
        testing::Values(WalkCase { "read answered at once", true, false, { status(200) }, a, 200, {} },
            WalkCase { "a 4xx is an answer", true, false, { status(422) }, a, 422, {} },
            WalkCase { "read goes on after any failure", true, false,
                { failureOf(HttpErrorKind::ReceiveTimeout), failureOf(HttpErrorKind::Transport), status(200) }, abc,
                200, {} },
            WalkCase { "read 500 tries the next base", true, false, { status(500), status(200) }, ab, 200, {} },
            WalkCase { "read failing everywhere ends in the last failure", true, false,
                { failureOf(HttpErrorKind::Connection), failureOf(HttpErrorKind::Certificate),
                    failureOf(HttpErrorKind::ReceiveTimeout) },
                abc, {}, HttpErrorKind::ReceiveTimeout },
            WalkCase { "write moves on after a connect time-out", false, false,
                { failureOf(HttpErrorKind::ConnectTimeout), status(200) }, ab, 200, {} },
            WalkCase { "write moves on after a connection error", false, false,
                { failureOf(HttpErrorKind::Connection), status(201) }, ab, 201, {} },
            WalkCase { "write stops at a receive time-out", false, false,
                { failureOf(HttpErrorKind::ReceiveTimeout), status(200) }, a, {}, HttpErrorKind::ReceiveTimeout },
            WalkCase {
                "write stops at a 500", false, false, { status(500), status(200) }, a, {}, HttpErrorKind::Status },
            WalkCase { "401 everywhere returns the last 401", true, true, { status(401), status(403), status(401) },
                abc, 401, {} },
            WalkCase { "401 then a success", true, true, { status(401), status(200) }, ab, 200, {} },
            WalkCase { "a failure wins over a 401 set aside", true, true,
                { status(401), failureOf(HttpErrorKind::Connection), status(403) }, abc, {},
                HttpErrorKind::Connection },
            WalkCase { "401 without retryOn401 is returned", true, false, { status(401), status(200) }, a, 401, {} }));

    TEST(MelvoraWalkEdgeTest, noBasesFailsWithTheUnreachableText)
    {
        ScriptedMelvoraTransport transport;
        MelvoraApiRig rig(transport);
        // With no base there is nothing to send, so the error has to come from the walk itself.
        rig.hosts.setBuiltInBasesForTest({});
        const auto result = runTask(rig.api.tryHosts(MelvoraPanelRequest::read(u"/x"_s)));
        ASSERT_FALSE(result);
        // The error must not count as a client failure, and its text is meant for the user.
        EXPECT_FALSE(result.error().isClientFailure());
        EXPECT_EQ(result.error().text(), u"No endpoint is reachable"_s);
    }

    TEST(MelvoraWalkEdgeTest, sendsPathMethodTokenAndJsonBody)
    {
        ScriptedMelvoraTransport transport;
        MelvoraApiRig rig(transport);
        rig.hosts.setBuiltInBasesForTest({ u"https://a.melvora.com"_s });
        transport.answer(u"a.melvora.com"_s, status(200));
        // The path is given without the API prefix, which the walk puts between base and path; the
        // query has to survive that.
        MelvoraPanelRequest request = MelvoraPanelRequest::write(u"/user/y?id=1"_s, u"tok"_s, Json { { "k", 1 } });
        const auto result = runTask(rig.api.tryHosts(request));
        ASSERT_TRUE(result);
        ASSERT_EQ(transport.sent().size(), 1);
        const auto &sent = transport.sent().first();
        EXPECT_EQ(sent.url.toString(), u"https://a.melvora.com/api/v1/user/y?id=1"_s);
        EXPECT_EQ(sent.method, "POST");
        // The token goes out as it is, with no scheme word such as Bearer in front.
        EXPECT_TRUE(sent.headers.contains(std::pair<QByteArray, QByteArray>("Authorization", "tok")));
        EXPECT_EQ(sent.body, R"({"k":1})");
    }

    // Answers nesting far deeper than any real one: refused on arrival, so
    // that nothing later walks them recursively (a copy of a 50,000-level
    // value overflows the stack).
    TEST(MelvoraDeepAnswerTest, deeplyNestedAnswersAreRefusedWhateverTheirStatus)
    {
        struct Case
        {
            const char *name;
            int status;
            bool retryOn401;
            char open;
            char close;
        };
        // Includes statuses that would otherwise be final and some that would be set aside for
        // later, because a value set aside is kept while the walk goes on.
        const Case cases[] = {
            { "server error", 500, false, '[', ']' },
            { "refusal set aside", 401, true, '[', ']' },
            { "forbidden set aside", 403, true, '{', '}' },
            { "refusal", 401, false, '[', ']' },
            { "success", 200, false, '[', ']' },
        };
        // Nearly a hundred times the bound of 512 levels.
        constexpr int levels = 50000;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Put together as text, since a Json value of this depth would cause the very overflow
            // in the test itself. Each opening has its closing, so the body is valid JSON and only
            // its depth can be the reason for refusal.
            QByteArray body;
            for (int i = 0; i < levels; ++i)
                body += c.open == '{' ? QByteArray(R"({"a":)") : QByteArray(1, c.open);
            body += "0";
            body += QByteArray(levels, c.close);
            ScriptedMelvoraTransport transport;
            MelvoraApiRig rig(transport);
            rig.hosts.setBuiltInBasesForTest(threeBases);
            // All bases give the same answer, so the walk can't end in a good one elsewhere.
            for (const QString &base : threeBases)
                transport.answer(QUrl(base).host(), jsonAnswer(c.status, body));
            const auto result
                = runTask(rig.api.tryHosts(MelvoraPanelRequest::read(u"/user/x"_s, u"t"_s, c.retryOn401)));
            ASSERT_FALSE(result);
            // The status no longer matters: even a 200 becomes a transport failure when its body
            // is refused.
            EXPECT_EQ(result.error().error.kind, HttpErrorKind::Transport);
            EXPECT_EQ(
                result.error().error.message, u"the answer is not valid JSON: JSON nested deeper than 512 levels"_s);
            // No response is attached, so a caller has no deep value to copy or walk through.
            EXPECT_FALSE(result.error().response.has_value());
        }

        // Nesting within the bound decodes as before.
        ScriptedMelvoraTransport transport;
        MelvoraApiRig rig(transport);
        rig.hosts.setBuiltInBasesForTest(threeBases);
        // 500 arrays inside one object make 501 levels, just under the bound.
        const QByteArray nested = QByteArray(R"({"data":)") + QByteArray(500, '[') + QByteArray(500, ']') + "}";
        transport.answer(u"a.melvora.com"_s, jsonAnswer(401, nested));
        transport.answer(u"b.melvora.com"_s, jsonAnswer(403, nested));
        transport.answer(u"c.melvora.com"_s, jsonAnswer(401, nested));
        // The 401, 403 and 401 are set aside in turn, so the body has to survive being kept as
        // well as decoded.
        const auto kept = runTask(rig.api.tryHosts(MelvoraPanelRequest::read(u"/user/x"_s, u"t"_s, true)));
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->status, 401);
        EXPECT_EQ(kept->body, Json::parse(nested.toStdString()));
    }

    TEST(MelvoraNetErrorReasonTest, kindsGiveTheirTextsAndTheLogIsRedacted)
    {
        ScriptedMelvoraTransport transport;
        MelvoraApiRig rig(transport);
        // Several kinds share a text: connecting and sending time-outs, a bad status and an
        // oversized answer, and the three general failures at the end.
        const std::pair<HttpErrorKind, QString> cases[] = {
            { HttpErrorKind::ConnectTimeout, u"Connection timed out. Check your network and try again."_s },
            { HttpErrorKind::SendTimeout, u"Connection timed out. Check your network and try again."_s },
            { HttpErrorKind::ReceiveTimeout, u"The server is responding slowly. Please try again later."_s },
            { HttpErrorKind::Certificate,
                u"Certificate check failed. Check your network (e.g. public Wi-Fi login page)."_s },
            { HttpErrorKind::Cancelled, u"Request cancelled"_s },
            { HttpErrorKind::Status, u"Server error. Please try again later."_s },
            { HttpErrorKind::TooLarge, u"Server error. Please try again later."_s },
            { HttpErrorKind::Connection, u"Can't reach the server. Check your network or try again later."_s },
            { HttpErrorKind::Transport, u"Can't reach the server. Check your network or try again later."_s },
            { HttpErrorKind::Message, u"Can't reach the server. Check your network or try again later."_s },
        };
        for (const auto &[kind, text] : cases)
            EXPECT_EQ(rig.api.netErrorReason(HttpError { kind, 0, u"x"_s }), text);
        // The loop above has logged as well; without this the single line expected below could not
        // be picked out.
        rig.logLines.clear();
        (void)rig.api.netErrorReason(HttpError { HttpErrorKind::Transport, 0,
            u"Error transferring https://sub.melvora.com/s/abcdef123456?token=secret42"_s });
        ASSERT_EQ(rig.logLines.size(), 1);
        EXPECT_TRUE(rig.logLines.first().contains(u"net error: "_s));
        // Secrets can sit in the query as well as in the path, so both parts of the address must
        // be gone from the log.
        EXPECT_FALSE(rig.logLines.first().contains(u"secret42"_s));
        EXPECT_FALSE(rig.logLines.first().contains(u"abcdef123456"_s));
    }

    /// The panel over TLS behind the gateway; panel hosts map onto it.
    class MelvoraTlsTest : public testing::Test
    {
    protected:
        // A failed check in here keeps the test body from running, so no test goes on without
        // certificates.
        void SetUp() override
        {
            ASSERT_TRUE(certificates.isValid()) << certificates.error().toStdString();
            // Makes the client accept the test certificates; without their authority each TLS
            // connection would fail.
            client.addCaCertificates({ certificates.ca() });
            // The first set of limits is for panel requests, the second for subscription
            // downloads.
            transport.setLimitsForTest({ quick, quick });
            rig.hosts.setBuiltInBasesForTest(threeBases);
        }

        // Declaration order matters: the gateway needs the certificates and the panel's port, the
        // client asks the gateway for its proxy, and transport and rig build on the client.
        // Destruction runs the other way, so the client goes before the gateway it points to.
        TestCertificates certificates;
        TestHttpServer panel;
        FakePanelGateway gateway { certificates, panel.port() };
        // The URL is ignored: whatever host is asked for, the connection goes to the gateway.
        HttpClient client { [this](const QUrl &) { return gateway.proxyChoice(); } };
        MelvoraHttpTransport transport { client };
        MelvoraApiRig rig { transport };
    };

    TEST_F(MelvoraTlsTest, refusedAndSilentHostsAreSkippedByAWrite)
    {
        // Neither host lets the write through to the panel, so going on can't carry it out twice.
        gateway.setMode(u"a.melvora.com"_s, FakePanelGateway::Mode::refuse);
        gateway.setMode(u"b.melvora.com"_s, FakePanelGateway::Mode::blackhole);
        panel.route(u"/api/v1/user/w"_s,
            TestHttpResponse::ok(R"({"data":true})").withHeader("Content-Type", "application/json"));
        MelvoraPanelRequest request = MelvoraPanelRequest::write(u"/user/w"_s, std::nullopt);
        const auto result = runTask(rig.api.tryHosts(request));
        ASSERT_TRUE(result) << result.error().error.toString().toStdString();
        EXPECT_EQ(result->status, 200);
        EXPECT_EQ(result->body, Json::parse(R"({"data":true})"));
        EXPECT_EQ(
            gateway.connectedHosts(), (QStringList { u"a.melvora.com"_s, u"b.melvora.com"_s, u"c.melvora.com"_s }));
        // The panel has seen the write once, from the third host only.
        EXPECT_EQ(panel.requestCount(u"/api/v1/user/w"_s), 1);
    }

    TEST_F(MelvoraTlsTest, aWriteThatTimesOutWhileReceivingIsNotRepeated)
    {
        // The request arrives but its answer never completes, so the client can't know whether the
        // write was carried out.
        panel.route(u"/api/v1/user/w"_s, TestHttpResponse::hanging());
        MelvoraPanelRequest request = MelvoraPanelRequest::write(u"/user/w"_s, std::nullopt);
        const auto result = runTask(rig.api.tryHosts(request));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().error.kind, HttpErrorKind::ReceiveTimeout);
        // The other two bases were not even connected to.
        EXPECT_EQ(gateway.connectedHosts(), QStringList { u"a.melvora.com"_s });
    }

    TEST_F(MelvoraTlsTest, aHostOutsideTheCertificateFailsTheCheck)
    {
        // A host name the test certificates don't cover.
        rig.hosts.setBuiltInBasesForTest({ u"https://panel.example.org"_s });
        panel.route(u"/api/v1/x"_s, TestHttpResponse::ok("{}"));
        const auto result = runTask(rig.api.tryHosts(MelvoraPanelRequest::read(u"/x"_s)));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().error.kind, HttpErrorKind::Certificate);
        // The path has a route, so the zero shows that the connection ended at the certificate
        // check, before any request was sent.
        EXPECT_EQ(panel.requestCount(u"/api/v1/x"_s), 0);
    }

    // A panel that trickles or floods: each kind of exchange ends at its own
    // limits, with a reason that says what happened.
    TEST_F(MelvoraTlsTest, answersPastTheLimitsFailAndSayWhy)
    {
        // The third value limits the time for a complete answer and the fourth its size in bytes,
        // as the messages expected below spell out.
        const HttpTimeouts panelLimits { 2s, 5s, 500ms, 4096 };
        const HttpTimeouts downloadLimits { 2s, 5s, 5s, 65536 };
        transport.setLimitsForTest({ panelLimits, downloadLimits });
        const auto json = [](const QByteArray &body) {
            return TestHttpResponse::ok(body).withHeader("Content-Type", "application/json");
        };
        // 20,011 bytes: too many for a panel answer at 4096, well within the 65536 of a download.
        // The same body serves both checks.
        const QByteArray bigJson = R"({"data":")" + QByteArray(20000, 'j') + R"("})";
        // At 411 bytes it stays far below the size limit, and data keeps coming, so it takes the
        // limit on the whole answer to end it.
        panel.route(u"/api/v1/user/trickle"_s, json(R"({"data":")" + QByteArray(400, 't') + R"("})").trickled(10ms));
        panel.route(u"/api/v1/user/flood"_s, json(R"({"data":[)").flooding());
        panel.route(u"/api/v1/user/big"_s, json(bigJson));

        struct Case
        {
            const char *name;
            MelvoraPanelRequest request;
            HttpError error;
            QStringList hosts;
            QString reason;
        };
        const QString slow = u"The server is responding slowly. Please try again later."_s;
        const QString server = u"Server error. Please try again later."_s;
        // Errors are compared whole, message included, so the figures in these texts must match
        // the limits above.
        const HttpError late { HttpErrorKind::ReceiveTimeout, 0, u"no complete answer within 500 ms"_s };
        const HttpError tooLarge { HttpErrorKind::TooLarge, 0, u"answer larger than 4096 bytes"_s };
        // Reads that run into a limit try all three bases. The trickled write stops at the first,
        // because the panel has already received it.
        const QList<Case> cases {
            { "a trickled read tries every host", MelvoraPanelRequest::read(u"/user/trickle"_s), late, abc, slow },
            { "a trickled write is not repeated", MelvoraPanelRequest::write(u"/user/trickle"_s, std::nullopt), late,
                { u"a.melvora.com"_s }, slow },
            { "a flood is cut off", MelvoraPanelRequest::read(u"/user/flood"_s), tooLarge, abc, server },
            { "a large answer is refused", MelvoraPanelRequest::read(u"/user/big"_s), tooLarge, abc, server },
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // The gateway's list grows over all cases; the count taken here lets each case look
            // only at the hosts it added.
            const int connectsBefore = static_cast<int>(gateway.connectedHosts().size());
            const auto result = runTask(rig.api.tryHosts(c.request));
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().error, c.error);
            EXPECT_EQ(gateway.connectedHosts().mid(connectsBefore), c.hosts);
            rig.logLines.clear();
            EXPECT_EQ(rig.api.netErrorReason(result.error().error), c.reason);
            ASSERT_EQ(rig.logLines.size(), 1);
            EXPECT_TRUE(rig.logLines.first().contains(c.error.message)) << rig.logLines.first().toStdString();
        }

        // Subscription bytes may be larger than a JSON answer.
        panel.route(u"/s/abc"_s, TestHttpResponse::ok(bigJson));
        // The path of the subscription address is requested at the panel bases; the failures
        // recorded further down name those hosts.
        const auto download = runTask(rig.api.fetchSubscribeBytes(u"https://sub.melvora.com/s/abc"_s));
        ASSERT_TRUE(download);
        // The outer value says that the call ran to its end, the inner one whether there are
        // bytes.
        ASSERT_TRUE(download->has_value());
        EXPECT_EQ((*download)->bytes, bigJson);

        panel.route(u"/s/flood"_s, TestHttpResponse::ok("proxies:\n").flooding());
        // Emptied so that the list below holds this download only.
        rig.fetches.clear();
        const auto flooded = runTask(rig.api.fetchSubscribeBytes(u"https://sub.melvora.com/s/flood"_s));
        // Even with all bases failing the call itself succeeds and simply brings no bytes; the
        // reasons are in the recorded fetches, one for each base.
        ASSERT_TRUE(flooded);
        EXPECT_FALSE(flooded->has_value());
        EXPECT_EQ(rig.fetches,
            (QStringList { u"a.melvora.com failed "_s + server, u"b.melvora.com failed "_s + server,
                u"c.melvora.com failed "_s + server }));
    }

    /// A transport whose every answer waits for `answer`.
    class HeldMelvoraTransport final : public IMelvoraTransport
    {
    public:
        // Notes the host before it waits, so a test can see that a request is under way while its
        // answer is still held back.
        QCoro::Task<HttpResult> send(QByteArray, QUrl url, HttpHeaders, QByteArray) override
        {
            hosts.append(url.host());
            auto waiting = answer.task();
            HttpResult result = co_await std::move(waiting);
            co_return result;
        }

        // Shared by all requests on this transport: completing it once releases each of them with
        // the same result.
        Completer<HttpResult> answer;
        QStringList hosts;
    };

    TEST(MelvoraApiLifetime, requestsEndingAfterTheClientIsGoneStopThere)
    {
        // Declared before the client so that it outlives it; the waiting requests still resume
        // from here.
        HeldMelvoraTransport transport;
        // Held by pointer so that the test can destroy it in the middle of a request.
        auto rig = std::make_unique<MelvoraApiRig>(transport);
        rig->hosts.setBuiltInBasesForTest(threeBases);
        auto reading = rig->api.fetchOrders(u"t"_s);
        auto downloading = rig->api.fetchSubscribeBytes(u"https://sub.melvora.com/s/x"_s);
        // Both requests must be waiting inside the transport before the client goes, otherwise the
        // test would not reach the case it is about.
        ASSERT_TRUE(TestWait::until([&] { return transport.hosts.size() == 2; }));
        rig.reset();
        // A failure after which a live client would try the next base.
        transport.answer.complete(failureOf(HttpErrorKind::Connection));
        // A request that wakes up without its client ends with an empty result instead of touching
        // what is gone.
        EXPECT_TRUE(runTask(std::move(reading)).isEmpty());
        const auto downloaded = runTask(std::move(downloading));
        ASSERT_TRUE(downloaded);
        EXPECT_FALSE(downloaded->has_value());
        // One entry for each of the two requests: neither went on to the second base.
        EXPECT_EQ(transport.hosts, (QStringList { u"a.melvora.com"_s, u"a.melvora.com"_s }));
    }

}

namespace
{
    // A panel host that redirects to another host hands over neither the
    // token nor the password, and its redirect is no answer; within the
    // host a redirect is followed.
    TEST(MelvoraRedirectTest, panelRequestsNeverFollowARedirectToAnotherOrigin)
    {
        TestHttpServer home;
        // A second loopback address, so that the redirect target differs in host and not just in
        // port.
        TestHttpServer elsewhere(u"127.0.0.2"_s);
        // Would answer with a plausible address and token, so a redirect that was followed would
        // turn into a visible success.
        elsewhere.setFallback([](const TestHttpRequest &) {
            return TestHttpResponse::ok(
                R"({"data":{"subscribe_url":"https://elsewhere.example/s","auth_data":"their-token"}})")
                .withHeader("Content-Type", "application/json");
        });
        const auto redirectTo = [&elsewhere](int status, const QString &path) {
            return TestHttpResponse::redirect(status, elsewhere.url(u"/api/v1"_s + path));
        };
        // The codes differ on purpose: 307 and 308 ask a client to repeat the method and body,
        // which for sign-in and registration would carry the password along.
        home.route(u"/api/v1/user/getSubscribe"_s, redirectTo(302, u"/user/getSubscribe"_s));
        home.route(u"/api/v1/passport/auth/login"_s, redirectTo(307, u"/passport/auth/login"_s));
        home.route(u"/api/v1/passport/auth/register"_s, redirectTo(308, u"/passport/auth/register"_s));
        // No proxy: the requests go straight to the local servers.
        HttpClient client([](const QUrl &) { return u"DIRECT"_s; });
        MelvoraHttpTransport transport(client);
        MelvoraApiRig rig(transport);
        rig.hosts.setBuiltInBasesForTest({ home.url(QString()).toString() });

        const auto bundle = runTask(rig.api.getSubscribeBundle(u"session-token"_s));
        ASSERT_FALSE(bundle);
        // The redirect comes back as a status failure with its own code, so it isn't taken for an
        // answer.
        EXPECT_EQ(bundle.error().error.kind, HttpErrorKind::Status);
        EXPECT_EQ(bundle.error().error.statusCode, 302);
        const MelvoraAuthResult login = runTask(rig.api.login(u"a@melvora.example"_s, u"secret-password"_s));
        // The other server offers a token, so an empty one shows that its answer was not used.
        EXPECT_FALSE(login.token);
        const MelvoraAuthResult signUp
            = runTask(rig.api.registerAccount(u"a@melvora.example"_s, u"secret-password"_s, {}, {}, std::nullopt));
        EXPECT_FALSE(signUp.token);
        // Covers all three calls at once: not one request, and so no token or password, reached
        // the other server.
        EXPECT_TRUE(elsewhere.requests().isEmpty());

        // The same path now points to a place on the home server itself.
        home.route(u"/api/v1/user/getSubscribe"_s,
            TestHttpResponse::redirect(302, home.url(u"/api/v1/user/getSubscribeMoved"_s)));
        home.route(u"/api/v1/user/getSubscribeMoved"_s,
            TestHttpResponse::ok(R"({"data":{"subscribe_url":"https://sub.melvora.com/s/abc"}})")
                .withHeader("Content-Type", "application/json"));
        const auto moved = runTask(rig.api.getSubscribeBundle(u"session-token"_s));
        ASSERT_TRUE(moved) << moved.error().error.toString().toStdString();
        EXPECT_EQ(moved->subscribeUrl, std::optional<QString>(u"https://sub.melvora.com/s/abc"_s));
        // Within the host the token has to travel with the redirected request, or the panel would
        // see a stranger.
        EXPECT_EQ(home.requests(u"/api/v1/user/getSubscribeMoved"_s).last().header("Authorization"), "session-token");
    }
}
