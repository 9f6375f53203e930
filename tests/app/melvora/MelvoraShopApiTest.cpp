/*
 * Checks the panel API calls for plans, balances, orders, payment, tickets and feedback, both in
 * what they make of an answer and in what they send. Most tests set an answer for a path on a fake
 * panel, run the call to its end and look at the result and the recorded request. An answer serves
 * later calls to the same path until it is replaced, so the order of steps matters. The retry
 * tests use a scripted transport and a fake clock instead, which lets them step through the waits.
 */
#include <gtest/gtest.h>

#include "FakeClock.h"
#include "FakePanelGateway.h"
#include "RunTask.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class MelvoraShopApiTest : public testing::Test
    {
    protected:
        // A fatal assertion in SetUp keeps the test body from running, so a certificate problem
        // shows up as itself and not as a row of failed requests.
        void SetUp() override { ASSERT_TRUE(fake.certificates.isValid()) << fake.certificates.error().toStdString(); }

        // Gives an empty Json when no request reached the path, so a comparison fails cleanly
        // instead of calling last() on an empty list. The path is given without the /api/v1
        // prefix, as for fake.answer().
        Json lastBody(const QString &path) const
        {
            const auto requests = fake.panel.requests(u"/api/v1"_s + path);
            return requests.isEmpty() ? Json() : Json::parse(requests.last().body.toStdString());
        }

        FakePanel fake { { u"https://a.melvora.com"_s } };
    };

    TEST_F(MelvoraShopApiTest, readsKeepValidRecordsAndAnswerEmptyOnFailure)
    {
        // Two of the four entries survive: plan 1 has only a price of 0, "junk" is no object, and
        // plan 3 counts through its nested prices.
        fake.answer(u"/user/plan/fetch"_s, 200,
            R"({"data":[{"id":1,"month_price":0},{"id":2,"month_price":1000},"junk",{"id":3,"prices":{"year_price":9000}}]})");
        const QList<MelvoraPlan> plans = runTask(fake.api.fetchPlans(u"t"_s));
        ASSERT_EQ(plans.size(), 2);
        EXPECT_EQ(plans.at(0).id, 2);
        EXPECT_EQ(plans.at(1).id, 3);
        // The token goes into the header as it is, with no scheme word before it.
        EXPECT_EQ(fake.panel.requests(u"/api/v1/user/plan/fetch"_s).last().header("Authorization"), "t");

        fake.answer(u"/user/info"_s, 200, R"({"data":{"email":"x"}})");
        // An account record without the field reads as a balance of 0, but as no value for the
        // commission balance.
        EXPECT_EQ(runTask(fake.api.fetchBalanceCents(u"t"_s)), 0);
        EXPECT_FALSE(runTask(fake.api.fetchCommissionBalanceCents(u"t"_s)));
        // An amount sent as a string of digits is read like a number.
        fake.answer(u"/user/info"_s, 200, R"({"data":{"balance":"1234","commission_balance":500}})");
        EXPECT_EQ(runTask(fake.api.fetchBalanceCents(u"t"_s)), 1234);
        EXPECT_EQ(runTask(fake.api.fetchCommissionBalanceCents(u"t"_s)), 500);
        fake.answer(u"/user/info"_s, 503, R"({})");
        // A 503 without data gives no value, unlike the 0 above, so a caller can tell a failed
        // read from an empty balance.
        EXPECT_FALSE(runTask(fake.api.fetchBalanceCents(u"t"_s)));

        fake.answer(u"/user/notice/fetch"_s, 401, R"({"data":[{"id":1}]})"); // reads ignore the status
        EXPECT_EQ(runTask(fake.api.fetchNotices(u"t"_s)).size(), 1);
        fake.answer(u"/user/stat/getTrafficLog"_s, 200, R"({"data":{"not":"a list"}})");
        EXPECT_TRUE(runTask(fake.api.fetchTrafficLog(u"t"_s)).isEmpty());
        fake.answer(u"/user/ticket/fetch"_s, 200, R"({"data":[{"id":1,"message":[{"message":"m"}]}]})");
        const auto tickets = runTask(fake.api.fetchTickets(u"t"_s));
        ASSERT_EQ(tickets.size(), 1);
        // The list drops the messages even when the panel sends them; the detail call below, on
        // the same path with an id, keeps them.
        EXPECT_TRUE(tickets.first().messages.isEmpty());
        fake.answer(u"/user/ticket/fetch"_s, 200, R"({"data":{"id":9,"message":[{"message":"m"}]}})");
        const auto detail = runTask(fake.api.fetchTicketDetail(u"t"_s, 9));
        ASSERT_TRUE(detail);
        EXPECT_EQ(detail->messages.size(), 1);
        EXPECT_TRUE(fake.panel.requests(u"/api/v1/user/ticket/fetch"_s).last().target.endsWith("?id=9"));

        fake.answer(u"/user/invite/fetch"_s, 200, R"({"data":{"codes":["C"],"stat":[1]}})");
        EXPECT_EQ(runTask(fake.api.fetchInviteData(u"t"_s))->firstCode(), u"C"_s);
        fake.answer(u"/user/comm/config"_s, 200, R"({"data":[]})");
        // An empty array is not a config record, so there is no value rather than a config of
        // defaults.
        EXPECT_FALSE(runTask(fake.api.fetchCommConfig(u"t"_s)));
    }

    TEST_F(MelvoraShopApiTest, ordersAreCheckedByEncodedTradeNumber)
    {
        fake.answer(u"/user/order/check"_s, 200, R"({"data":"3"})");
        EXPECT_EQ(runTask(fake.api.checkOrder(u"t"_s, u"T 1&status=3"_s)), 3);
        // The space, & and = must be encoded; otherwise this trade number would add a second query
        // parameter, status=3.
        EXPECT_TRUE(
            fake.panel.requests(u"/api/v1/user/order/check"_s).last().target.endsWith("?trade_no=T%201%26status%3D3"));
        fake.answer(u"/user/order/check"_s, 200, R"({})");
        // A 200 without data counts as status 0, while the 500 below gives no value.
        EXPECT_EQ(runTask(fake.api.checkOrder(u"t"_s, u"T1"_s)), 0);
        fake.answer(u"/user/order/check"_s, 500, R"({})");
        EXPECT_FALSE(runTask(fake.api.checkOrder(u"t"_s, u"T1"_s)));

        fake.answer(u"/user/order/detail"_s, 200, R"({"data":{"trade_no":"T1","total_amount":100}})");
        EXPECT_EQ(runTask(fake.api.fetchOrderDetail(u"t"_s, u"T1"_s))->totalAmount, 100);
        // The panel still answers with T1 here, so a detail is accepted only when its trade number
        // is the one asked for.
        EXPECT_FALSE(runTask(fake.api.fetchOrderDetail(u"t"_s, u"T2"_s)));
        fake.answer(u"/user/order/detail"_s, 200, R"({"data":{"trade_no":"T1","total_amount":-1}})");
        EXPECT_FALSE(runTask(fake.api.fetchOrderDetail(u"t"_s, u"T1"_s)));
        fake.answer(u"/user/order/detail"_s, 404, R"({"data":{"trade_no":"T1","total_amount":1}})");
        // The body alone would be valid; here the 404 decides.
        EXPECT_FALSE(runTask(fake.api.fetchOrderDetail(u"t"_s, u"T1"_s)));
    }

    // A result carries either an error or a trade number. The trade number may be the data itself
    // or a trade_no field inside it.
    TEST_F(MelvoraShopApiTest, createOrder)
    {
        fake.answer(u"/user/order/save"_s, 200, R"({"data":"T9"})");
        EXPECT_EQ(runTask(fake.api.createOrder(u"t"_s, 5, u"month_price"_s)),
            (MelvoraOrderCreation { std::nullopt, u"T9"_s }));
        EXPECT_EQ(lastBody(u"/user/order/save"_s), Json::parse(R"({"plan_id":5,"period":"month_price"})"));
        fake.answer(u"/user/order/save"_s, 200, R"({"data":{"trade_no":"T8"}})");
        // The last argument adds confirm_replace to the body. The exact comparison above shows
        // that the field is left out by default.
        EXPECT_EQ(runTask(fake.api.createOrder(u"t"_s, 5, u"year_price"_s, true)).tradeNo, u"T8"_s);
        EXPECT_EQ(
            lastBody(u"/user/order/save"_s), Json::parse(R"({"plan_id":5,"period":"year_price","confirm_replace":1})"));
        // An object without trade_no is no order, even with an id. The panel's message becomes the
        // error, and a fixed text stands in when there is none.
        fake.answer(u"/user/order/save"_s, 200, R"({"data":{"id":1},"message":"replace?"})");
        EXPECT_EQ(
            runTask(fake.api.createOrder(u"t"_s, 5, u"x"_s)), (MelvoraOrderCreation { u"replace?"_s, std::nullopt }));
        fake.answer(u"/user/order/save"_s, 200, R"({"data":{"id":1}})");
        EXPECT_EQ(runTask(fake.api.createOrder(u"t"_s, 5, u"x"_s)).error,
            u"Could not place the order, please try again later"_s);
    }

    TEST_F(MelvoraShopApiTest, checkoutAnswers)
    {
        // The same address is read differently by place: as plain data with type "0" or no type it
        // is a url, but inside a data object without a type it is a QR code, and type 1 there
        // makes it a url again. A bare true means balance, false an error with the panel's
        // message. An empty url gives the fixed error text.
        const std::pair<const char *, MelvoraCheckoutResult> cases[] = {
            { R"({"type":0,"data":"qr-content"})", MelvoraCheckoutResult::qrcode(u"qr-content"_s) },
            { R"({"type":1,"data":"https://pay"})", MelvoraCheckoutResult::url(u"https://pay"_s) },
            { R"({"type":"0","data":"https://pay"})", MelvoraCheckoutResult::url(u"https://pay"_s) },
            { R"({"data":"https://pay"})", MelvoraCheckoutResult::url(u"https://pay"_s) },
            { R"({"data":true})", MelvoraCheckoutResult::balance() },
            { R"({"data":false,"message":"no money"})", MelvoraCheckoutResult::error(u"no money"_s) },
            { R"({"data":{"url":"https://pay"}})", MelvoraCheckoutResult::qrcode(u"https://pay"_s) },
            { R"({"data":{"url":"https://pay","type":1}})", MelvoraCheckoutResult::url(u"https://pay"_s) },
            { R"({"data":{"data":null,"qr_code":"q","type":"0"}})", MelvoraCheckoutResult::qrcode(u"q"_s) },
            { R"({"data":{"url":""}})", MelvoraCheckoutResult::error(u"Could not start the payment"_s) },
        };
        for (const auto &[body, expected] : cases) {
            fake.answer(u"/user/order/checkout"_s, 200, body);
            EXPECT_EQ(runTask(fake.api.checkout(u"t"_s, u"T1"_s, 4)), expected) << body;
        }
        EXPECT_EQ(lastBody(u"/user/order/checkout"_s), Json::parse(R"({"trade_no":"T1","method":4})"));
        // The data alone would pass as a url, so this shows that an error status wins over it.
        fake.answer(u"/user/order/checkout"_s, 422, R"({"data":"https://pay","message":"closed"})");
        EXPECT_EQ(runTask(fake.api.checkout(u"t"_s, u"T1"_s, 4)), MelvoraCheckoutResult::error(u"closed"_s));
    }

    TEST_F(MelvoraShopApiTest, writesAndTheirTexts)
    {
        fake.answer(u"/user/order/cancel"_s, 200, R"({"data":true})");
        EXPECT_TRUE(runTask(fake.api.cancelOrder(u"t"_s, u"T1"_s)));
        // Cancelling accepts only a literal true, whereas the invite call below takes 1 as
        // success.
        fake.answer(u"/user/order/cancel"_s, 200, R"({"data":1})");
        EXPECT_FALSE(runTask(fake.api.cancelOrder(u"t"_s, u"T1"_s)));
        fake.answer(u"/user/invite/save"_s, 200, R"({"data":1})");
        EXPECT_TRUE(runTask(fake.api.generateInviteCode(u"t"_s)));

        fake.answer(u"/user/ticket/withdraw"_s, 200, R"({"data":true})");
        // The account is passed before the method; the two strings could be swapped unnoticed, so
        // the body check below pins each to its field.
        EXPECT_EQ(runTask(fake.api.withdraw(u"t"_s, u"acct"_s, u"usdt"_s)),
            (MelvoraActionResult { true, u"Withdrawal request submitted. Support will process it shortly."_s }));
        EXPECT_EQ(lastBody(u"/user/ticket/withdraw"_s),
            Json::parse(R"({"withdraw_method":"usdt","withdraw_account":"acct"})"));
        fake.answer(u"/user/transfer"_s, 400, R"({})");
        // Without a message from the panel the result falls back to a fixed text.
        EXPECT_EQ(
            runTask(fake.api.transferCommission(u"t"_s, 1500)), (MelvoraActionResult { false, u"Transfer failed"_s }));
        EXPECT_EQ(lastBody(u"/user/transfer"_s), Json::parse(R"({"transfer_amount":1500})"));
        fake.answer(u"/user/ticket/reply"_s, 200, R"({"data":1})");
        EXPECT_EQ(runTask(fake.api.replyTicket(u"t"_s, 3, u"hi"_s)), (MelvoraActionResult { true, u"Sent"_s }));
        fake.answer(u"/user/ticket/close"_s, 200, R"(not json)");
        EXPECT_FALSE(runTask(fake.api.closeTicket(u"t"_s, 3))); // a broken JSON body fails the read
        // The panel's route() takes the full path, unlike answer(). Closing needs no data in the
        // reply, so plain text is enough for success.
        fake.panel.route(u"/api/v1/user/ticket/close"_s, TestHttpResponse::ok("plain"));
        EXPECT_TRUE(runTask(fake.api.closeTicket(u"t"_s, 3)));
    }

    TEST_F(MelvoraShopApiTest, feedbackThatTimesOutWhileReceivingIsMaybeSent)
    {
        // The panel gets the request but never completes its answer, so the ticket may already
        // exist. Sending again could create a second one; hence one request, no retry callback and
        // maybeSent set.
        fake.panel.route(u"/api/v1/user/ticket/save"_s, TestHttpResponse::hanging());
        int retries = 0;
        const MelvoraFeedbackResult result = runTask(fake.api.submitFeedback(
            u"t"_s, u"report"_s, [&](int, int) { ++retries; }, u"Issue"_s));
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.maybeSent);
        EXPECT_TRUE(result.message.startsWith(u"The server responded too slowly"_s));
        EXPECT_EQ(retries, 0);
        EXPECT_EQ(fake.panel.requestCount(u"/api/v1/user/ticket/save"_s), 1);
        // The report text is the message and the last argument the subject; the level is added by
        // the call itself.
        EXPECT_EQ(Json::parse(fake.panel.requests(u"/api/v1/user/ticket/save"_s).first().body.toStdString()),
            Json::parse(R"({"subject":"Issue","level":1,"message":"report"})"));
    }

    TEST(MelvoraFeedbackRetryTest, connectionErrorsAreRetriedAfterThreeSeconds)
    {
        FakeClock clock;
        ScriptedMelvoraTransport transport;
        MelvoraApiRig rig(transport, clock);
        rig.hosts.setBuiltInBasesForTest({ u"https://a.melvora.com"_s });
        int attempt = 0;
        transport.script(u"a.melvora.com"_s, [&](const ScriptedMelvoraTransport::Sent &) {
            // Attempts 1 and 2 fail to connect and attempt 3 is answered, so exactly two waits
            // take place.
            return ++attempt < 3 ? failureOf(HttpErrorKind::Connection) : jsonAnswer(200, R"({"data":1})");
        });
        QList<std::pair<int, int>> retries;
        TaskProbe<MelvoraFeedbackResult> probe(rig.api.submitFeedback(
            u"t"_s, u"m"_s,
            [&](int next, int all) {
                retries.append({ next, all });
            },
            u"s"_s));
        for (int wait = 1; wait <= 2; ++wait) {
            // The clock may move only once the retry timer is pending. Advanced earlier, the timer
            // would start from the later time and the limits below would no longer hold.
            ASSERT_TRUE(TestWait::until([&] { return clock.pendingTimers() > 0; }));
            EXPECT_EQ(transport.sent().size(), wait);
            // One millisecond short of three seconds nothing new may be sent; the next step
            // completes the 3000 ms and releases the retry.
            clock.advance(2999ms);
            EXPECT_EQ(transport.sent().size(), wait);
            clock.advance(1ms);
        }
        ASSERT_TRUE(TestWait::until([&] { return probe.done(); }));
        // Each pair holds the number of the attempt about to start and the total; the first
        // attempt is not reported.
        EXPECT_EQ(retries, (QList<std::pair<int, int>> { { 2, 3 }, { 3, 3 } }));
        EXPECT_EQ(
            *probe.value(), (MelvoraFeedbackResult { true, u"Submitted. Support will follow up shortly."_s, false }));
    }

    TEST(MelvoraFeedbackRetryTest, givesUpAfterThreeAttemptsAndAtOnceOnOtherKinds)
    {
        FakeClock clock;
        ScriptedMelvoraTransport transport;
        MelvoraApiRig rig(transport, clock);
        rig.hosts.setBuiltInBasesForTest({ u"https://a.melvora.com"_s });
        transport.answer(u"a.melvora.com"_s, failureOf(HttpErrorKind::ConnectTimeout));
        // The retry callback may be left empty.
        TaskProbe<MelvoraFeedbackResult> probe(rig.api.submitFeedback(u"t"_s, u"m"_s, {}, u"s"_s));
        while (!probe.done()) {
            // The third failure starts no further timer, so waiting for a timer alone would time
            // out; the finished probe has to end the wait too.
            ASSERT_TRUE(TestWait::until([&] { return clock.pendingTimers() > 0 || probe.done(); }));
            clock.advance(3s);
        }
        EXPECT_EQ(transport.sent().size(), 3);
        // No connection was made, so nothing can have arrived and maybeSent stays false.
        EXPECT_EQ(*probe.value(),
            (MelvoraFeedbackResult {
                false, u"Network error: Connection timed out. Check your network and try again."_s, false }));

        transport.answer(u"a.melvora.com"_s, failureOf(HttpErrorKind::Certificate));
        const auto certificate = runTask(rig.api.submitFeedback(u"t"_s, u"m"_s, {}, u"s"_s));
        // The count goes on from the three attempts above, so this call sent one request. It also
        // ends without the clock being moved, which shows that no retry wait was started.
        EXPECT_EQ(transport.sent().size(), 4);
        EXPECT_FALSE(certificate.maybeSent);
    }
}
