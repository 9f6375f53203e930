/*
 * Checks when an HTTP client follows a redirect and when it returns the redirect as an error. Two
 * loopback servers play two origins, and their request logs show whether anything reached the
 * second one. A table of buffered requests comes first, then a streamed download under the same
 * rule. The last part calls the rule function directly with addresses, a status and options,
 * without any network traffic.
 */
#include "network/HttpRedirects.h"
#include "network/HttpClient.h"

#include "CaseNames.h"
#include "RunTask.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{
    // Two origins on loopback: the one asked and another host.
    class HttpRedirectsTest : public testing::Test
    {
    protected:
        // Both servers answer the same path with different bodies, so the body alone tells which
        // origin served the request.
        HttpRedirectsTest()
        {
            home.route(u"/landing"_s, [](const TestHttpRequest &) { return TestHttpResponse::ok("home"); });
            elsewhere.route(u"/landing"_s, [](const TestHttpRequest &) { return TestHttpResponse::ok("elsewhere"); });
        }

        TestHttpServer home;
        // A second loopback address makes the host differ, not just the port.
        TestHttpServer elsewhere { u"127.0.0.2"_s };
        // Answering DIRECT for every address keeps a proxy of the surrounding system out of these
        // tests.
        HttpClient client { [](const QUrl &) { return u"DIRECT"_s; } };
    };

    struct FollowCase
    {
        const char *name;
        QByteArray method;
        HttpHeaders headers;
        QByteArray body;
        // Passed to the client as the sameOriginRedirects limit.
        bool sameOriginOnly;
        int status;
        // Chooses the server that the redirect points to; the first request goes to home in every
        // case.
        bool toElsewhere;
        bool followed;
    };

    TEST_F(HttpRedirectsTest, aCredentialOrABodyNeverFollowsARedirectToAnotherOrigin)
    {
        const HttpHeaders token { { "Authorization", "session-token" } };
        // The first row is the baseline: a GET without headers or body may go anywhere. Adding a
        // token, a cookie or a body turns the same trip into a refusal, while the token row that
        // stays at home is followed. The last two rows show that the same-origin limit refuses
        // another host even for a plain GET.
        const QList<FollowCase> cases {
            { "plainGetFollowsAnywhere", "GET", {}, {}, false, 302, true, true },
            { "tokenStaysAtItsOrigin", "GET", token, {}, false, 302, true, false },
            { "cookieStaysAtItsOrigin", "GET", { { "Cookie", "sid=1" } }, {}, false, 301, true, false },
            { "passwordIsNotPostedElsewhere", "POST", {}, R"({"email":"a@b.c","password":"pw"})", false, 307, true,
                false },
            { "permanentRepostStaysToo", "PUT", {}, "archive", false, 308, true, false },
            { "tokenFollowsWithinItsOrigin", "GET", token, {}, false, 302, false, true },
            { "sameOriginOnlyRefusesAnyOtherHost", "GET", {}, {}, true, 302, true, false },
            { "sameOriginOnlyFollowsAtHome", "GET", {}, {}, true, 307, false, true },
        };
        for (const FollowCase &c : cases) {
            SCOPED_TRACE(c.name);
            TestHttpServer &target = c.toElsewhere ? elsewhere : home;
            home.route(u"/start"_s, TestHttpResponse::redirect(c.status, target.url(u"/landing"_s)));
            // The counts below are per case, so requests left over from the previous row must go
            // first.
            home.clearLog();
            elsewhere.clearLog();
            HttpTimeouts limits;
            limits.sameOriginRedirects = c.sameOriginOnly;

            const auto result = awaitTask(client.send(c.method, home.url(u"/start"_s), c.headers, c.body, {}, limits));

            // The outer optional is empty when the wait ended without a result; the inner value
            // holds the response or the HTTP error.
            ASSERT_TRUE(result.has_value()) << "the request never ended";
            if (c.followed) {
                ASSERT_TRUE(result->has_value()) << result->error().toString().toStdString();
                EXPECT_EQ((*result)->statusCode, 200);
                EXPECT_EQ((*result)->body, c.toElsewhere ? "elsewhere" : "home");
                EXPECT_EQ(target.requestCount(u"/landing"_s), 1);
            } else {
                ASSERT_FALSE(result->has_value());
                EXPECT_EQ(result->error().kind, HttpErrorKind::Status);
                // A refused redirect surfaces with its own status, for example 307 for the
                // password row.
                EXPECT_EQ(result->error().statusCode, c.status);
                // Every refused row points elsewhere, so that is the origin the message has to
                // name.
                EXPECT_TRUE(result->error().message.contains(originText(elsewhere.url({}))))
                    << result->error().message.toStdString();
                // Not even a request stripped of its credential or body may arrive there.
                EXPECT_TRUE(elsewhere.requests().isEmpty());
            }
            // Only tokenFollowsWithinItsOrigin gets in here: within one origin the token must
            // survive the redirect.
            if (c.followed && !c.toElsewhere && !c.headers.isEmpty()) {
                EXPECT_EQ(home.requests(u"/landing"_s).last().header("Authorization"), "session-token");
            }
        }
    }

    TEST_F(HttpRedirectsTest, aStreamedDownloadFollowsTheSameRule)
    {
        home.route(u"/start"_s, TestHttpResponse::redirect(302, elsewhere.url(u"/landing"_s)));
        QByteArray received;
        // The body handler collects the pieces; returning no error lets the stream go on.
        const HttpStreamHandlers handlers { {}, [&received](QByteArrayView piece) -> std::optional<HttpError> {
                                               received += piece.toByteArray();
                                               return std::nullopt;
                                           } };

        const auto plain = awaitTask(client.stream(home.url(u"/start"_s), {}, handlers));
        ASSERT_TRUE(plain && plain->has_value());
        EXPECT_EQ(received, "elsewhere");

        // Both the buffer and the log start empty again, so the checks below see only the request
        // that carries a token.
        received.clear();
        elsewhere.clearLog();
        const auto carried = awaitTask(client.stream(home.url(u"/start"_s), { { "Authorization", "t" } }, handlers));
        ASSERT_TRUE(carried && !carried->has_value());
        EXPECT_EQ(carried->error().statusCode, 302);
        // No byte of the refused redirect's own answer may reach the handler as if it were the
        // download.
        EXPECT_TRUE(received.isEmpty());
        EXPECT_TRUE(elsewhere.requests().isEmpty());
    }

    struct RedirectRuleCase
    {
        const char *name;
        QString origin;
        QString from;
        QString target;
        int status;
        // As the rows use them, the first flag confines the redirect to the same origin and the
        // second demands that the method is kept.
        HttpRedirectRule rule;
        bool refused;
    };

    class HttpRedirectRuleTest : public testing::TestWithParam<RedirectRuleCase>
    {
    };

    TEST_P(HttpRedirectRuleTest, refusesWhatTheRuleDoesNotAllow)
    {
        const RedirectRuleCase &c = GetParam();
        const auto refused = refusedRedirect(QUrl(c.origin), QUrl(c.from), QUrl(c.target), c.status, c.rule);
        // A value means refusal and carries the error, whose message is printed when the outcome
        // differs from the row.
        EXPECT_EQ(refused.has_value(), c.refused) << (refused ? refused->message.toStdString() : std::string());
    }

    // With default options the step from https to http and the file address are still refused.
    // Origins are compared by meaning, not by spelling: the host ignores case and port 443 is
    // implied by https, so the second row stays at home, whereas port 81 against the implied 80
    // does not. A 301 may turn a POST into a GET, so it fails where the method must be kept, while
    // 307 passes.
    INSTANTIATE_TEST_SUITE_P(Cases, HttpRedirectRuleTest,
        testing::Values(RedirectRuleCase { "httpsToHttp", u"https://a.example/x"_s, u"https://a.example/x"_s,
                            u"http://a.example/y"_s, 302, {}, true },
            RedirectRuleCase { "defaultPortIsTheSameOrigin", u"https://a.example/x"_s, u"https://a.example/x"_s,
                u"https://A.example:443/y"_s, 302, { true, false }, false },
            RedirectRuleCase { "otherPortIsAnotherOrigin", u"http://127.0.0.1:80/x"_s, u"http://127.0.0.1/x"_s,
                u"http://127.0.0.1:81/y"_s, 302, { true, false }, true },
            RedirectRuleCase { "otherSchemeIsAnotherOrigin", u"http://a.example/x"_s, u"http://a.example/x"_s,
                u"https://a.example/y"_s, 302, { true, false }, true },
            RedirectRuleCase { "notAWebAddress", u"http://a.example/x"_s, u"http://a.example/x"_s,
                u"file:///etc/passwd"_s, 302, {}, true },
            RedirectRuleCase { "methodKeptBy307", u"http://a.example/x"_s, u"http://a.example/x"_s,
                u"http://a.example/y"_s, 307, { true, true }, false },
            RedirectRuleCase { "methodChangedBy301", u"http://a.example/x"_s, u"http://a.example/x"_s,
                u"http://a.example/y"_s, 301, { true, true }, true }),
        CaseName());
}
