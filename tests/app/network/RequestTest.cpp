/*
 * Checks subscription downloads, text downloads and the HTTP client under them, using loopback
 * servers as origin and as proxies. A download tries the direct, system and core routes in that
 * order until one gives a body that isn't empty, and an address covered by the panel route takes
 * that route instead. Tests tell the routes apart by the proxied counts and the "subscribe" log
 * lines. The client tests cover cancelling, destruction, time limits and the size cap, and the
 * last suite covers how status codes are classed.
 */
#include "network/Request.h"
#include "CaseNames.h"
#include "l10n/AppLocalizations.h"
#include "network/TorvaneHttpOverrides.h"

#include "FakeClock.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "TestHttpServer.h"

#include <QTcpServer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
    // The tests compare these texts literally, which is why the fixture loads the English locale
    // before any request runs.
    const QString unknownNetworkError = u"Unknown network error"_s;
    const QString networkException = u"Network exception, please check your connection and try again"_s;

    // A port nobody listens on.
    quint16 closedPort()
    {
        // Port 0 lets the system pick a free port. The number is read before the local server is
        // destroyed on return, and from then on connections to it are refused.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

    class RequestTest : public testing::Test
    {
    protected:
        RequestTest()
            : rule([this] {
                // Read whenever the rule asks, not copied at construction, so a test can set
                // connected to false in its body and still change the core route.
                return ProxyRuleInputs { connected, false, int(coreProxy.port()) };
            })
        {
            AppLocalizations::load(Locale(u"en"_s));
        }

        Request::Options options()
        {
            Request::Options result;
            // Names the fixture's second server, so a request on the system route shows up in
            // systemProxy.proxiedCount().
            result.systemProxy = [this](const QUrl &) { return u"PROXY 127.0.0.1:%1"_s.arg(systemProxy.port()); };
            result.processProxy = [this](const QUrl &url) { return rule.handleFindProxy(url); };
            result.userAgent = [] { return u"Melvora/1.0 global"_s; };
            // The 300 ms are the receive limit. It runs in real time, so a download whose three
            // routes all hang ends after about 900 ms.
            result.subscriptionTimeouts = { 5s, 300ms };
            return result;
        }

        // Addresses on "localhost": the proxy rule sends 127.0.0.1 direct.
        QUrl subUrl() const { return origin.url(u"/sub"_s, u"localhost"_s); }

        // The proxies pass requests on, so origin counts a try whether it came directly or through
        // a proxy. With one try per route, origin sees three requests and each proxy one.
        TestHttpServer origin;
        TestHttpServer systemProxy;
        TestHttpServer coreProxy;
        bool connected = true;
        // Declared after coreProxy and connected because the callback it is built with reads both.
        TorvaneHttpOverrides rule;
        LogCapture log { capturingAppLog };
    };

    TEST_F(RequestTest, DirectRouteWinsWithOneRequestAndItsHeaders)
    {
        origin.route(u"/sub"_s,
            TestHttpResponse::ok("proxies: []\n")
                .withHeader("subscription-userinfo", "upload=1; download=2")
                .withHeader("Content-Disposition", "attachment; filename=a.yaml"));
        Request request(options());

        const auto result = awaitTask(request.getFileResponseForUrl(subUrl()));

        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->has_value()) << result->error().toString().toStdString();
        // These are 12 bytes with the newline, the number the log line below reports.
        EXPECT_EQ((*result)->body, "proxies: []\n");
        // The origin sent this name in lower case and the next one in mixed case: header lookup
        // ignores case.
        EXPECT_EQ((*result)->header("Subscription-Userinfo"), u"upload=1; download=2"_s);
        EXPECT_EQ((*result)->header("content-disposition"), u"attachment; filename=a.yaml"_s);
        ASSERT_EQ(origin.requests().size(), 1);
        const TestHttpRequest sent = origin.requests().first();
        EXPECT_FALSE(sent.proxied);
        // Subscription downloads send this fixed agent and not the one from options.userAgent,
        // which the text download uses.
        EXPECT_EQ(sent.header("User-Agent"), "clash-verge/2.0.0 Torvane");
        EXPECT_EQ(sent.header("Cache-Control"), "no-cache");
        // The header comes only from the deviceHeaders hook, and options() sets none.
        EXPECT_FALSE(sent.hasHeader("X-MW-Device"));
        EXPECT_EQ(systemProxy.proxiedCount() + coreProxy.proxiedCount(), 0);
        EXPECT_THAT(log.textsStartingWith(u"subscribe"_s), ElementsAre(u"subscribe fetched via direct (12 bytes)"_s));
    }

    // The panel's hosts are reached the way the panel's requests go, by the
    // subscription download and the shared clients alike; other addresses
    // keep their routes.
    TEST_F(RequestTest, PanelHostsTakeThePanelRouteForEveryDownload)
    {
        // A different loopback address gives this server its own host string, which is what the
        // covers callback below compares.
        TestHttpServer panelHost(u"127.0.0.2"_s);
        panelHost.route(u"/sub"_s, TestHttpResponse::ok("proxies: []\n"));
        // The route's proxy callback holds a reference to this server, so it is declared before
        // the request and outlives it.
        TestHttpServer panelProxy;
        origin.route(u"/sub"_s, TestHttpResponse::ok("proxies: []\n"));
        Request request(options());
        const QString host = panelHost.host();
        request.setPanelRoute({
            .covers = [host](const QUrl &url) { return url.host() == host; },
            .proxy = [&panelProxy](const QUrl &) { return u"PROXY 127.0.0.1:%1"_s.arg(panelProxy.port()); },
            .certificates = {},
        });

        const auto result = awaitTask(request.getFileResponseForUrl(panelHost.url(u"/sub"_s)));
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->has_value()) << result->error().toString().toStdString();
        // The panel route replaces the chain of three: one proxied request, and nothing through
        // the system or core proxy.
        EXPECT_EQ(panelProxy.proxiedCount(), 1);
        EXPECT_EQ(systemProxy.proxiedCount() + coreProxy.proxiedCount(), 0);
        EXPECT_THAT(log.textsStartingWith(u"subscribe"_s), ElementsAre(u"subscribe fetched via panel (12 bytes)"_s));

        const auto text = awaitTask(request.getTextResponseForUrl(panelHost.url(u"/sub"_s)));
        ASSERT_TRUE(text && text->has_value());
        const auto plain = awaitTask(request.defaultClient().get(panelHost.url(u"/sub"_s)));
        ASSERT_TRUE(plain && plain->has_value());
        // One each for the subscription download, the text download and the plain get through
        // defaultClient().
        EXPECT_EQ(panelProxy.proxiedCount(), 3);
        EXPECT_EQ(panelHost.requestCount(u"/sub"_s), 3);

        const auto other = awaitTask(request.getFileResponseForUrl(subUrl()));
        ASSERT_TRUE(other && other->has_value());
        EXPECT_EQ(origin.requestCount(u"/sub"_s), 1);
        // The host of subUrl() is localhost, which covers() rejects, so the count stays at 3.
        EXPECT_EQ(panelProxy.proxiedCount(), 3);
    }

    TEST_F(RequestTest, FallsBackThroughSystemProxyToCore)
    {
        int calls = 0;
        // The count runs across routes, so each case answers one of them: the direct try gets a
        // 404, the system try an empty 200 and the core try the 17-byte body.
        origin.route(u"/sub"_s, [&calls](const TestHttpRequest &) {
            switch (++calls) {
            case 1:
                return TestHttpResponse::withStatus(404, "gone");
            case 2:
                return TestHttpResponse::ok();
            default:
                return TestHttpResponse::ok("mixed-port: 7890\n");
            }
        });
        Request request(options());

        const auto result = awaitTask(request.getFileResponseForUrl(subUrl()));

        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(result->has_value()) << result->error().toString().toStdString();
        EXPECT_EQ((*result)->body, "mixed-port: 7890\n");
        EXPECT_EQ(origin.requestCount(u"/sub"_s), 3);
        EXPECT_EQ(systemProxy.proxiedCount(), 1);
        EXPECT_EQ(coreProxy.proxiedCount(), 1);
        // The line names the winning route and then each failed one with its reason. A successful
        // status with an empty body counts as a failure, logged as "empty".
        EXPECT_THAT(log.textsStartingWith(u"subscribe"_s),
            ElementsAre(u"subscribe fetched via core (17 bytes) after direct:StatusError,system:empty"_s));
    }

    TEST_F(RequestTest, CoreRouteGoesDirectWhileDisconnected)
    {
        // The rule then answers direct for the core route, so two of the three requests skip the
        // proxies and only the system one is proxied.
        connected = false;
        origin.route(u"/sub"_s, TestHttpResponse::ok());
        Request request(options());

        const auto result = awaitTask(request.getFileResponseForUrl(subUrl()));

        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->has_value());
        // The empty bodies carry no error of their own, so the caller gets the general text.
        EXPECT_EQ(result->error(), HttpError::plain(unknownNetworkError));
        EXPECT_EQ(origin.requestCount(u"/sub"_s), 3);
        EXPECT_EQ(systemProxy.proxiedCount(), 1);
        EXPECT_EQ(coreProxy.proxiedCount(), 0);
    }

    TEST_F(RequestTest, SendsTheDeviceHeadersTheHookGives)
    {
        origin.route(u"/sub"_s, TestHttpResponse::ok("x"));
        Request::Options withDevice = options();
        QList<QUrl> asked;
        // The URL is taken by value because a coroutine keeps its own copy of such a parameter. A
        // reference could dangle once the coroutine is suspended.
        withDevice.deviceHeaders = [&asked](QUrl url) -> QCoro::Task<HttpHeaders> {
            asked.append(url);
            co_return HttpHeaders { { "X-MW-Device", "mac; 14.1" } };
        };
        Request request(withDevice);

        const auto result = awaitTask(request.getFileResponseForUrl(subUrl()));

        ASSERT_TRUE(result && result->has_value());
        // The hook is asked once, with the address of the download.
        EXPECT_THAT(asked, ElementsAre(subUrl()));
        EXPECT_EQ(origin.requests().first().header("X-MW-Device"), "mac; 14.1");
    }

    // One way for a download to fail on its three routes alike.
    struct AllRoutesFailCase
    {
        const char *name;
        TestHttpResponse answer;
        // The reason as the log prints it after each route's name.
        QString failure;
        // What the caller receives, after any translation into a user-facing text.
        HttpError expected;
    };

    // Combines the servers and options of RequestTest with a parameter, so each case starts with
    // fresh servers and an empty log.
    class AllRoutesFailTest : public RequestTest, public testing::WithParamInterface<AllRoutesFailCase>
    {
    };

    TEST_P(AllRoutesFailTest, ReportsEveryRouteAndTranslatesTheLastError)
    {
        const AllRoutesFailCase &param = GetParam();
        origin.route(u"/sub"_s, param.answer);
        Request request(options());

        const auto result = awaitTask(request.getFileResponseForUrl(subUrl()));

        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->has_value());
        EXPECT_EQ(result->error(), param.expected) << result->error().toString().toStdString();
        // Qt sends a request once more when the connection drops before any answer.
        EXPECT_GE(origin.requestCount(u"/sub"_s), 3);
        // One arg() call fills every %1, so the reason "empty" gives "direct:empty | system:empty
        // | core:empty".
        const QString failed
            = u"subscribe fetch failed on all routes: direct:%1 | system:%1 | core:%1"_s.arg(param.failure);
        // Takes whole lines and not just texts, because the level is checked as well. The local
        // copy also keeps the iterator valid.
        const auto lines = log.lines();
        const auto it
            = std::find_if(lines.cbegin(), lines.cend(), [&failed](const auto &line) { return line.text == failed; });
        ASSERT_NE(it, lines.cend()) << log.texts().join(u'\n').toStdString();
        EXPECT_EQ(it->level, LogLevel::error);
        // The failed download adds one such line in total, not one per route.
        EXPECT_THAT(log.textsStartingWith(u"getFileResponseForUrl error "_s), testing::SizeIs(1));
    }

    // A status error becomes the connection text, while empty and dropped answers become the
    // unknown error. A receive timeout keeps its kind and message, with the 300 ms set in
    // options().
    INSTANTIATE_TEST_SUITE_P(Answers, AllRoutesFailTest,
        testing::Values(AllRoutesFailCase { "ServerError", TestHttpResponse::withStatus(500), u"StatusError"_s,
                            HttpError::plain(networkException) },
            AllRoutesFailCase {
                "EmptyBody", TestHttpResponse::ok(), u"empty"_s, HttpError::plain(unknownNetworkError) },
            AllRoutesFailCase {
                "Dropped", TestHttpResponse::dropping(), u"TransportError"_s, HttpError::plain(unknownNetworkError) },
            AllRoutesFailCase { "NoAnswer", TestHttpResponse::hanging(), u"ReceiveTimeout"_s,
                HttpError { HttpErrorKind::ReceiveTimeout, 0, u"receive timeout after 300 ms"_s } }),
        CaseName());

    TEST_F(RequestTest, RefusedConnectionsReachTheCallerUnchanged)
    {
        // The same closed port serves as target and as both proxies, so each route fails while
        // connecting, before any HTTP is spoken.
        const quint16 nobody = closedPort();
        Request::Options refused = options();
        refused.systemProxy = [nobody](const QUrl &) { return u"PROXY 127.0.0.1:%1"_s.arg(nobody); };
        refused.processProxy = [nobody](const QUrl &) { return u"PROXY 127.0.0.1:%1"_s.arg(nobody); };
        Request request(refused);

        const auto result = awaitTask(request.getFileResponseForUrl(QUrl(u"http://127.0.0.1:%1/sub"_s.arg(nobody))));

        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->has_value());
        // Unlike a status or transport error, this kind isn't turned into a plain text, so callers
        // can still test for it.
        EXPECT_EQ(result->error().kind, HttpErrorKind::Connection);
        EXPECT_THAT(log.texts(),
            testing::Contains(u"subscribe fetch failed on all routes: "
                              "direct:ConnectionError | system:ConnectionError | core:ConnectionError"_s));
    }

    TEST_F(RequestTest, ErrorLogLineMasksTheToken)
    {
        origin.route(u"/sub"_s, TestHttpResponse::withStatus(404));
        Request request(options());
        QUrl url = subUrl();
        // The secret sits in the query, and the 404 on each route makes the download write its
        // error lines.
        url.setQuery(u"token=abc123secret"_s);

        const auto result = awaitTask(request.getFileResponseForUrl(url));

        ASSERT_TRUE(result && !result->has_value());
        // Searches the whole log, since any line that prints the address could carry the token.
        EXPECT_FALSE(log.texts().join(u'\n').contains(u"abc123secret"_s)) << log.texts().join(u'\n').toStdString();
    }

    TEST_F(RequestTest, TextResponseGoesThroughTheRuleWithTheGlobalUserAgent)
    {
        // The ü takes two bytes in UTF-8, so a body decoded as Latin-1 would fail the comparison
        // below.
        origin.route(u"/script.js"_s, TestHttpResponse::ok("const a = 'ü';"));
        Request request(options());

        const auto result = awaitTask(request.getTextResponseForUrl(origin.url(u"/script.js"_s, u"localhost"_s)));

        ASSERT_TRUE(result && result->has_value());
        EXPECT_EQ(**result, u"const a = 'ü';"_s);
        // Text downloads ask the process proxy rule at once, without a direct try first, and while
        // connected the rule names the core proxy.
        EXPECT_EQ(coreProxy.proxiedCount(), 1);
        EXPECT_EQ(origin.requests().first().header("User-Agent"), "Melvora/1.0 global");
    }

    TEST_F(RequestTest, TextResponsePassesAStatusErrorOn)
    {
        // While disconnected the rule sends the request direct, so the 404 for the unrouted path
        // comes straight from origin.
        connected = false;
        Request request(options());

        const auto result = awaitTask(request.getTextResponseForUrl(origin.url(u"/missing"_s, u"localhost"_s)));

        ASSERT_TRUE(result && !result->has_value());
        // The caller gets the kind and code here, where a subscription download would turn them
        // into a translated text.
        EXPECT_EQ(result->error().kind, HttpErrorKind::Status);
        EXPECT_EQ(result->error().statusCode, 404);
        EXPECT_EQ(coreProxy.proxiedCount(), 0);
    }

    TEST(HttpClientTest, CancellingAbortsTheRunningRequest)
    {
        TestHttpServer server;
        server.route(u"/slow"_s, TestHttpResponse::hanging());
        HttpClient client([](const QUrl &) { return u"DIRECT"_s; });
        CancelToken cancel;

        TaskProbe<HttpResult> out(client.get(server.url(u"/slow"_s), {}, cancel));
        // Waits until the server has the request, so that the cancel hits a running exchange and
        // not one still to be sent.
        ASSERT_TRUE(TestWait::until([&server] { return server.requestCount(u"/slow"_s) == 1; }));
        cancel.cancel();
        ASSERT_TRUE(TestWait::until([&out] { return out.done(); }));

        ASSERT_FALSE(out.result().has_value());
        EXPECT_EQ(out.result().error().kind, HttpErrorKind::Cancelled);
    }

    // Whoever awaits a request goes with the client's owner: a client
    // destroyed mid-request must not resume its callers later, when they
    // are gone (they would run on destroyed objects).
    TEST(HttpClientTest, ARequestRunningWhenTheClientGoesNeverResumesItsCaller)
    {
        TestHttpServer server;
        server.route(u"/slow"_s, TestHttpResponse::hanging());
        server.route(u"/quick"_s, TestHttpResponse::ok("quick"));
        // The two ways to send are both tried, as each has a caller waiting on the client.
        for (const bool streamed : { false, true }) {
            SCOPED_TRACE(streamed ? "stream" : "exchange");
            auto client = std::make_unique<HttpClient>([](const QUrl &) { return u"DIRECT"_s; });
            // The server is shared by both passes. In the second pass the count already stands at
            // 1, so the wait must look for 2.
            const int before = server.requestCount(u"/slow"_s);
            TaskProbe<HttpResult> out(
                streamed ? client->stream(server.url(u"/slow"_s), {}, {}) : client->get(server.url(u"/slow"_s)));
            ASSERT_TRUE(TestWait::until([&] { return server.requestCount(u"/slow"_s) == before + 1; }));
            client.reset();

            // Another client's whole exchange turns the event loop more than
            // a resumption of the first would need.
            HttpClient other([](const QUrl &) { return u"DIRECT"_s; });
            const auto quick = awaitTask(other.get(server.url(u"/quick"_s)));
            ASSERT_TRUE(quick && quick->has_value());
            EXPECT_FALSE(out.done()) << "the caller was resumed after its client went";
        }
    }

    TEST(HttpClientTest, AnAlreadyCancelledTokenSendsNothing)
    {
        TestHttpServer server;
        HttpClient client;
        CancelToken cancel;
        // Cancelled before the call, so the client must notice it before it opens a connection.
        cancel.cancel();

        const auto result = awaitTask(client.get(server.url(u"/x"_s), {}, cancel));

        ASSERT_TRUE(result && !result->has_value());
        EXPECT_EQ(result->error().kind, HttpErrorKind::Cancelled);
        EXPECT_TRUE(server.requests().isEmpty());
    }

    TEST(HttpClientTest, ConnectLimitEndsAStalledConnectionOnTheClock)
    {
        // A proxy that accepts the connection and never answers the CONNECT:
        // the request is never sent, so only the connect limit can end it.
        QTcpServer silentProxy;
        ASSERT_TRUE(silentProxy.listen(QHostAddress::LocalHost, 0));
        FakeClock clock;
        const QString choice = u"PROXY 127.0.0.1:%1"_s.arg(silentProxy.serverPort());
        // The first limit is for connecting and the second for receiving. Both run on the fake
        // clock, so the 12 s pass without real waiting.
        HttpClient client([choice](const QUrl &) { return choice; }, {}, { 12s, 25s }, clock);

        // An https address makes the client ask the proxy for a tunnel with CONNECT first. The
        // .invalid name never resolves, so no real host can answer.
        TaskProbe<HttpResult> out(client.get(QUrl(u"https://melvora.invalid/sub"_s)));
        // A pending connection shows that the attempt has begun, so the clock moves only after
        // that.
        ASSERT_TRUE(TestWait::until([&] { return silentProxy.hasPendingConnections(); }));
        clock.advance(11999ms);
        // Lets queued events run, so that a limit which fired early would be seen. At 11,999 ms
        // the request must still be open.
        QCoreApplication::processEvents();
        EXPECT_FALSE(out.done());
        clock.advance(1ms);
        ASSERT_TRUE(TestWait::until([&out] { return out.done(); }));

        ASSERT_FALSE(out.result().has_value());
        EXPECT_EQ(out.result().error(),
            (HttpError { HttpErrorKind::ConnectTimeout, 0, u"connect timeout after 12000 ms"_s }));
    }

    // A server that trickles or floods its answer: the limits of one request
    // end it with an error that says which limit it passed.
    struct LimitCase
    {
        const char *name;
        TestHttpResponse response;
        // In order: connect limit, receive limit, limit for the whole exchange, and the largest
        // body in bytes. In the cases below a zero limit ends nothing.
        HttpTimeouts limits;
        std::optional<HttpError> error; // none: the body arrives whole
    };

    // GoogleTest finds this overload by the argument's type and prints the case name where it
    // would otherwise dump the bytes of the struct.
    void PrintTo(const LimitCase &limitCase, std::ostream *out)
    {
        *out << limitCase.name;
    }

    class HttpClientLimitTest : public testing::TestWithParam<LimitCase>
    {
    };

    TEST_P(HttpClientLimitTest, EndsTheExchangeAtTheLimit)
    {
        const LimitCase &c = GetParam();
        TestHttpServer server;
        server.route(u"/answer"_s, c.response);
        // No clock is passed here, so the limits run in real time, which is why the case that must
        // time out uses 400 ms.
        HttpClient client([](const QUrl &) { return u"DIRECT"_s; });

        const auto result = awaitTask(client.send("GET", server.url(u"/answer"_s), {}, {}, {}, c.limits));

        ASSERT_TRUE(result.has_value()) << "the request never ended";
        if (c.error) {
            ASSERT_FALSE(result->has_value());
            EXPECT_EQ(result->error(), *c.error);
        } else {
            ASSERT_TRUE(result->has_value()) << result->error().toString().toStdString();
            EXPECT_EQ((*result)->body, c.response.body);
        }
    }

    // Exactly 65,536 bytes, equal to the cap used below: this body passes, and one more byte is
    // too large.
    const QByteArray kib64(64 * 1024, 'k');

    // The trickled answer keeps sending, so its 400 ms total limit ends it long before the 20 s
    // receive limit. The flood has no announced length, so the cap must act on the bytes received.
    INSTANTIATE_TEST_SUITE_P(Answers, HttpClientLimitTest,
        testing::Values(LimitCase { "TrickledPastTheTotalLimit",
                            TestHttpResponse::ok(QByteArray(2000, 't')).trickled(10ms), { 0ms, 20s, 400ms },
                            HttpError { HttpErrorKind::ReceiveTimeout, 0, u"no complete answer within 400 ms"_s } },
            LimitCase { "FloodWithoutLength", TestHttpResponse::ok(QByteArray(4096, 'f')).flooding(),
                { 0ms, 20s, 0ms, 65536 },
                HttpError { HttpErrorKind::TooLarge, 0, u"answer larger than 65536 bytes"_s } },
            LimitCase { "AnnouncedLengthBeyondTheCap", TestHttpResponse::ok(kib64 + "x"), { 0ms, 20s, 0ms, 65536 },
                HttpError { HttpErrorKind::TooLarge, 0, u"answer larger than 65536 bytes"_s } },
            LimitCase { "ExactlyTheCap", TestHttpResponse::ok(kib64), { 0ms, 20s, 20s, 65536 }, std::nullopt },
            LimitCase { "TrickledWithinTheLimits", TestHttpResponse::ok("small").trickled(1ms),
                { 0ms, 20s, 20s, 65536 }, std::nullopt }),
        CaseName());
}

namespace
{
    // A status code and whether it counts as success.
    struct StatusCase
    {
        const char *name;
        int status;
        bool success;
    };

    class HttpStatusTest : public testing::TestWithParam<StatusCase>
    {
    };

    TEST_P(HttpStatusTest, OnlyTwoHundredsSucceedAndOthersReadAsStatusErrors)
    {
        const StatusCase &c = GetParam();
        EXPECT_EQ(isHttpSuccess(c.status), c.success);
        // Built for successful codes as well: ofStatus keeps the number and doesn't judge it.
        const HttpError error = HttpError::ofStatus(c.status);
        EXPECT_EQ(error.kind, HttpErrorKind::Status);
        EXPECT_EQ(error.statusCode, c.status);
        EXPECT_EQ(error.toString(), u"StatusError: status %1"_s.arg(c.status));
    }

    // The pairs 199 and 200, and 299 and 300, pin both ends of the success range. 0 must count as
    // a failure too.
    INSTANTIATE_TEST_SUITE_P(Statuses, HttpStatusTest,
        testing::Values(StatusCase { "none", 0, false }, StatusCase { "informational", 199, false },
            StatusCase { "ok", 200, true }, StatusCase { "noContent", 204, true },
            StatusCase { "lastSuccess", 299, true }, StatusCase { "redirect", 300, false },
            StatusCase { "notFound", 404, false }, StatusCase { "serverError", 500, false }),
        CaseName());
}
