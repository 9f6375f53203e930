/*
 * Drives the account calls of the panel API end to end, from sign-in and sign-up to subscription
 * download and trial. A test sets a canned answer on the fake panel, runs the call to its end with
 * `runTask`, then checks the returned value and often the request the panel logged. Requests pass
 * through the TLS gateway, so the move from one panel host to the next shows in host names,
 * request counts and the rig's fetch log. A later answer for a path replaces the former one, so
 * the order of `answer` and call matters.
 */
#include <gtest/gtest.h>

#include <QUrlQuery>

#include "FakePanelGateway.h"
#include "RunTask.h"

using namespace Qt::StringLiterals;

namespace
{
    // The order counts: the tests expect `a` to be asked first and `b` to take over when `a`
    // fails.
    const QStringList twoBases { u"https://a.melvora.com"_s, u"https://b.melvora.com"_s };

    class MelvoraAccountApiTest : public testing::Test
    {
    protected:
        // The certificates are made while the fixture is constructed, where a fatal assertion
        // cannot be used, so the outcome is checked here. A failed `ASSERT` in `SetUp` keeps the
        // test body from running and shows the stored error instead of the TLS failures that would
        // follow.
        void SetUp() override { ASSERT_TRUE(fake.certificates.isValid()) << fake.certificates.error().toStdString(); }

        // Takes the newest logged request, so a test that calls twice sees the second body. With
        // nothing logged it gives a default `Json`, so the comparison fails and `last()` is not
        // called on an empty list.
        Json lastBody(const QString &path) const
        {
            const auto requests = fake.panel.requests(u"/api/v1"_s + path);
            return requests.isEmpty() ? Json() : Json::parse(requests.last().body.toStdString());
        }

        // Googletest builds a new fixture for each test, so answers, gateway modes and the request
        // log do not carry over.
        FakePanel fake { twoBases };
    };

    // One row of the sign-in table: the status and raw body the panel sends, and the result
    // `login` must make of them.
    struct SignInCase
    {
        const char *name;
        int status;
        const char *body;
        MelvoraAuthResult expected;
    };

    TEST_F(MelvoraAccountApiTest, signInAnswers)
    {
        // `auth_data` wins over `token`, which serves when the former is missing. On an error the
        // panel's own `message` is preferred, even an empty one, and its outer blanks are cut.
        // Without a message the text follows the status: 422 blames the credentials, 500 the
        // server.
        const SignInCase cases[] = {
            { "auth_data", 200, R"({"data":{"auth_data":"Bearer A","token":"T"}})",
                MelvoraAuthResult::success(u"Bearer A"_s) },
            { "token only", 200, R"({"data":{"token":"T"}})", MelvoraAuthResult::success(u"T"_s) },
            { "empty auth_data", 200, R"({"data":{"auth_data":""}})",
                MelvoraAuthResult::failure(u"Empty response, please try again"_s) },
            { "422 with message", 422, R"({"message":"Too many attempts"})",
                MelvoraAuthResult::failure(u"Too many attempts"_s) },
            { "422 without message", 422, R"({})", MelvoraAuthResult::failure(u"Wrong email or password"_s) },
            { "empty message kept", 422, R"({"message":""})", MelvoraAuthResult::failure(QString()) },
            { "500 with message", 500, R"({"message":"  down for upkeep "})",
                MelvoraAuthResult::failure(u"down for upkeep"_s) },
            { "500 without message", 500, R"({})",
                MelvoraAuthResult::failure(u"Network error: Server error. Please try again later."_s) },
        };
        for (const SignInCase &c : cases) {
            fake.answer(u"/passport/auth/login"_s, c.status, c.body);
            const MelvoraAuthResult result = runTask(fake.api.login(u" me@x.org "_s, u" pw "_s));
            EXPECT_EQ(result, c.expected) << c.name;
        }
        // The email is trimmed but the password goes out as typed, because blanks can be part of
        // it.
        EXPECT_EQ(lastBody(u"/passport/auth/login"_s), Json::parse(R"({"email":"me@x.org","password":" pw "})"));
    }

    TEST_F(MelvoraAccountApiTest, signInWhoseDataIsTextFailsReading)
    {
        // The status is fine but `data` is text where an object is expected, so this must end as
        // an error result and not as a success with an empty token.
        fake.answer(u"/passport/auth/login"_s, 200, R"({"data":"x"})");
        const MelvoraAuthResult result = runTask(fake.api.login(u"a@b.c"_s, u"p"_s));
        ASSERT_TRUE(result.error);
        // Just the prefix is compared; the detail after it is printed if the check fails.
        EXPECT_TRUE(result.error->startsWith(u"Wrong email or password: "_s)) << result.error->toStdString();
    }

    TEST_F(MelvoraAccountApiTest, signUpSendsOnlyGivenFieldsAndSkipsASilentHost)
    {
        // The CONNECT for `a` is swallowed, so that attempt can end only by the short 400 ms
        // timeouts of the fake panel's transport. The call must then go on to `b`.
        fake.gateway.setMode(u"a.melvora.com"_s, FakePanelGateway::Mode::blackhole);
        fake.answer(u"/passport/auth/register"_s, 200, R"({"data":{"auth_data":"tok"}})");
        const auto result = runTask(fake.api.registerAccount(u"n@x.org"_s, u"pw"_s, u" INV "_s, u" "_s, u"cap"_s));
        EXPECT_EQ(result, MelvoraAuthResult::success(u"tok"_s));
        // " INV " is trimmed, and the blank fourth argument leaves no field behind instead of
        // sending an empty one.
        EXPECT_EQ(lastBody(u"/passport/auth/register"_s),
            Json::parse(R"({"email":"n@x.org","password":"pw","invite_code":"INV","turnstile_token":"cap"})"));
        // The swallowed attempt did not get as far as the panel, so the single sign-up logged is
        // the one through `b`. A count of 2 would mean the account was requested twice.
        EXPECT_EQ(fake.panel.requestCount(u"/api/v1/passport/auth/register"_s), 1);

        // Null strings and an absent captcha token must also drop their fields, leaving the two
        // required ones.
        runTask(fake.api.registerAccount(u"n@x.org"_s, u"pw"_s, QString(), QString(), std::nullopt));
        EXPECT_EQ(lastBody(u"/passport/auth/register"_s), Json::parse(R"({"email":"n@x.org","password":"pw"})"));
    }

    TEST_F(MelvoraAccountApiTest, webSignInCodeIsQueryEncoded)
    {
        fake.answer(u"/passport/auth/token2Login"_s, 200, R"({"data":{"token":"web"}})");
        EXPECT_EQ(runTask(fake.api.exchangeWebLoginCode(u"a+b&c=d"_s)), MelvoraAuthResult::success(u"web"_s));
        const auto requests = fake.panel.requests(u"/api/v1/passport/auth/token2Login"_s);
        ASSERT_EQ(requests.size(), 1);
        // Left raw, the `&` would end the `verify` value after "a+b" and the `+` could be read as
        // a space, so both must be escaped, as must the `=`.
        EXPECT_TRUE(requests.first().target.endsWith("?verify=a%2Bb%26c%3Dd")) << requests.first().target.constData();

        // For this call a 400 is reported with the fixed expiry text at the front, not with the
        // panel's "gone" alone.
        fake.answer(u"/passport/auth/token2Login"_s, 400, R"({"message":"gone"})");
        const auto expired = runTask(fake.api.exchangeWebLoginCode(u"x"_s));
        ASSERT_TRUE(expired.error);
        EXPECT_TRUE(expired.error->startsWith(u"This sign-in link has expired"_s)) << expired.error->toStdString();
    }

    TEST_F(MelvoraAccountApiTest, emailCodeAndClientConfig)
    {
        fake.answer(u"/passport/comm/sendEmailVerify"_s, 200, R"({"data":true})");
        EXPECT_TRUE(runTask(fake.api.sendEmailVerify(u" e@x.org"_s, std::nullopt)));
        EXPECT_EQ(lastBody(u"/passport/comm/sendEmailVerify"_s), Json::parse(R"({"email":"e@x.org"})"));
        // A 200 is not enough for success: `data` is the text "ok" here, not true, and the call
        // must report false.
        fake.answer(u"/passport/comm/sendEmailVerify"_s, 200, R"({"data":"ok"})");
        EXPECT_FALSE(runTask(fake.api.sendEmailVerify(u"e@x.org"_s, u"t"_s)));

        fake.answer(u"/guest/comm/config"_s, 200, R"({"data":{"is_captcha":1,"captcha_type":"turnstile"}})");
        const MelvoraClientConfig config = runTask(fake.api.getClientConfig());
        EXPECT_TRUE(config.isCaptcha);
        EXPECT_EQ(config.captchaType, u"turnstile"_s);
        // A failed config request must still give a usable configuration, so the caller gets the
        // defaults and no error.
        fake.answer(u"/guest/comm/config"_s, 500, R"({})");
        EXPECT_EQ(runTask(fake.api.getClientConfig()), MelvoraClientConfig::defaults());
    }

    TEST_F(MelvoraAccountApiTest, accountBundle)
    {
        // The object form of `data` carries the address and the user's fields side by side, and
        // both parts of the bundle are read from it.
        fake.answer(u"/user/getSubscribe"_s, 200,
            R"({"data":{"subscribe_url":"https://sub.melvora.com/s/1","email":"me@x.org","transfer_enable":10}})");
        auto bundle = runTask(fake.api.getSubscribeBundle(u"tok"_s));
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->status, 200);
        EXPECT_EQ(bundle->subscribeUrl, u"https://sub.melvora.com/s/1"_s);
        ASSERT_TRUE(bundle->user);
        EXPECT_EQ(bundle->user->email, u"me@x.org"_s);
        const auto sent = fake.panel.requests(u"/api/v1/user/getSubscribe"_s).last();
        // The token is sent exactly as given, with no scheme such as "Bearer" put before it.
        EXPECT_EQ(sent.header("Authorization"), "tok");

        // `data` may also be the bare address as text; `getSubscribeUrl` has to accept that form
        // as well.
        fake.answer(u"/user/getSubscribe"_s, 200, R"({"data":"https://sub.melvora.com/s/2"})");
        EXPECT_EQ(runTask(fake.api.getSubscribeUrl(u"tok"_s)).value(), u"https://sub.melvora.com/s/2"_s);

        // The log already holds the two calls above, so it is emptied to make the count below
        // cover this call alone.
        fake.panel.clearLog();
        fake.answer(u"/user/getSubscribe"_s, 401, R"({"message":"expired"})");
        bundle = runTask(fake.api.getSubscribeBundle(u"tok"_s));
        // A 401 still yields a bundle, with the status set and the rest empty, so a caller can
        // tell a rejected token from a panel that gave no usable answer. The 502 below gives no
        // bundle at all.
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->status, 401);
        EXPECT_FALSE(bundle->subscribeUrl);
        EXPECT_FALSE(bundle->user);
        EXPECT_EQ(fake.panel.requestCount(u"/api/v1/user/getSubscribe"_s), 2); // both hosts asked

        fake.answer(u"/user/getSubscribe"_s, 502, R"({})");
        EXPECT_FALSE(runTask(fake.api.getSubscribeBundle(u"tok"_s)));
        EXPECT_FALSE(runTask(fake.api.getSubscribeUrl(u"tok"_s)));
    }

    TEST_F(MelvoraAccountApiTest, subscriptionComesFromEachPanelHostInTurn)
    {
        // The handler tells the hosts apart by the `Host` header, since both reach the same
        // server. `a` answers 200 with an empty body, which must count as a failure and lead on to
        // `b`.
        fake.panel.route(u"/s/abc"_s, [](const TestHttpRequest &request) {
            if (request.header("Host").startsWith("a.melvora.com"))
                return TestHttpResponse::ok();
            return TestHttpResponse::ok("proxies: []\n");
        });
        // The address names another host, plain HTTP, a port, a repeated key and an old `_t`, so
        // that one call shows which parts are replaced and which are kept.
        const auto result
            = runTask(fake.api.fetchSubscribeBytes(u"http://sub.example.org:8443/s/abc?token=t1&flag=1&flag=2&_t=5"_s));
        // Two levels are checked: the outer value is absent when the address cannot be used, the
        // inner one when the hosts gave nothing.
        ASSERT_TRUE(result);
        ASSERT_TRUE(result->has_value());
        EXPECT_EQ((*result)->bytes, "proxies: []\n");
        // Scheme and host become those of the panel base that answered, while the port 8443 and
        // the original query stay in the reported address.
        EXPECT_EQ((*result)->url, u"https://b.melvora.com:8443/s/abc?token=t1&flag=1&flag=2&_t=5"_s);

        const auto requests = fake.panel.requests(u"/s/abc"_s);
        ASSERT_EQ(requests.size(), 2);
        // The query on the wire differs from the reported one: of the repeated `flag` just the
        // last value, 2, remains, and `_t` has a new value in place of 5.
        for (const auto &request : requests) {
            const QUrlQuery query(request.query);
            EXPECT_EQ(query.queryItemValue(u"token"_s), u"t1"_s);
            EXPECT_EQ(query.allQueryItemValues(u"flag"_s), QStringList { u"2"_s });
            EXPECT_NE(query.queryItemValue(u"_t"_s), u"5"_s);
            EXPECT_EQ(request.header("User-Agent"), "clash-verge/2.0.0 Torvane");
            EXPECT_EQ(request.header("Cache-Control"), "no-cache");
            EXPECT_TRUE(request.header("X-MW-Device").startsWith("v1;"));
            EXPECT_TRUE(request.header("X-MW-Device").endsWith(";macos;MacBook Pro (14-inch, 2023);2.4.1"));
        }
        // The device text must not change between hosts within one call.
        EXPECT_EQ(requests.at(0).header("X-MW-Device"), requests.at(1).header("X-MW-Device"));
        // The failed entry gives the empty body as its reason; "12B" is the length of "proxies:
        // []\n", counting the newline.
        EXPECT_EQ(fake.rig.fetches, (QStringList { u"a.melvora.com failed 空内容"_s, u"b.melvora.com ok 12B"_s }));
    }

    TEST_F(MelvoraAccountApiTest, subscriptionFailingEverywhereIsAbsent)
    {
        fake.panel.route(u"/s/x"_s, TestHttpResponse::withStatus(404));
        const auto result = runTask(fake.api.fetchSubscribeBytes(u"https://sub.melvora.com/s/x"_s));
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->has_value());
        // Both hosts were tried before the call gave up, one log entry for each.
        EXPECT_EQ(fake.rig.fetches.size(), 2);
        // An address that cannot be parsed gives no outer value, unlike the 404 case above, where
        // the outer value is there and the inner one is empty.
        EXPECT_FALSE(runTask(fake.api.fetchSubscribeBytes(u"http://[bad"_s)));
    }

    TEST_F(MelvoraAccountApiTest, passwordResetAndTrial)
    {
        fake.answer(u"/user/changePassword"_s, 200, R"({"data":true})");
        EXPECT_EQ(runTask(fake.api.changePassword(u"t"_s, u"o"_s, u"n"_s)),
            (MelvoraActionResult { true, u"Password changed"_s }));
        EXPECT_EQ(lastBody(u"/user/changePassword"_s), Json::parse(R"({"old_password":"o","new_password":"n"})"));
        // The panel can refuse with a 200 and `data` false, so success depends on the body as well
        // as the status.
        fake.answer(u"/user/changePassword"_s, 200, R"({"data":false})");
        EXPECT_EQ(runTask(fake.api.changePassword(u"t"_s, u"o"_s, u"n"_s)),
            (MelvoraActionResult { false, u"Change failed (check your current password)"_s }));

        fake.answer(u"/user/resetSecurity"_s, 200, R"({"data":"https://sub.melvora.com/s/new"})");
        EXPECT_EQ(runTask(fake.api.resetSecurity(u"t"_s)),
            (MelvoraActionResult { true, u"Subscription reset. Fetching new nodes…"_s }));
        fake.answer(u"/user/resetSecurity"_s, 403, R"({"message":"no"})");
        EXPECT_EQ(runTask(fake.api.resetSecurity(u"t"_s)), (MelvoraActionResult { false, u"no"_s }));

        // The missing `has_active_paid_plan` reads as false.
        fake.answer(u"/user/trial/status"_s, 200, R"({"data":{"eligible":true}})");
        EXPECT_EQ(runTask(fake.api.getTrialStatus(u"t"_s)), (MelvoraTrialStatus { true, false }));
        // A list in place of the object means no status at all, not one with both flags false.
        fake.answer(u"/user/trial/status"_s, 200, R"({"data":[]})");
        EXPECT_FALSE(runTask(fake.api.getTrialStatus(u"t"_s)));

        fake.answer(u"/user/trial/apply"_s, 200, R"({"data":true})");
        EXPECT_EQ(runTask(fake.api.applyTrial(u"t"_s)), (MelvoraActionResult { true, u"Free trial activated"_s }));
        EXPECT_EQ(
            lastBody(u"/user/trial/apply"_s), Json::parse(R"({"source":"android_app","goal":"One-tap trial in app"})"));
        // An object with its own `message` is a success too, and its text replaces the built-in
        // one.
        fake.answer(u"/user/trial/apply"_s, 200, R"({"data":{"message":"3 days added"}})");
        EXPECT_EQ(runTask(fake.api.applyTrial(u"t"_s)), (MelvoraActionResult { true, u"3 days added"_s }));
        fake.answer(u"/user/trial/apply"_s, 400, R"({})");
        EXPECT_EQ(runTask(fake.api.applyTrial(u"t"_s)),
            (MelvoraActionResult { false, u"Activation failed, please try again later"_s }));
    }
}
