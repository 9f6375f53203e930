/*
 * Checks the public IP lookup against seven routes on a loopback server: which answer wins, what
 * failing sources yield, and when time limits or cancelling end the check. The fixture keeps the
 * real parsers but swaps in local addresses and a fake clock. A test sets its routes first, then
 * builds the lookup from options() and reads the outcome from the result, the captured log and the
 * server's request list.
 */
#include "network/PublicIpLookup.h"

#include "FakeClock.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "TestHttpServer.h"

#include <QElapsedTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class PublicIpLookupTest : public testing::Test
    {
    protected:
        // Seven sources on the loopback server, /s1 to /s7, with the parsers of
        // the real ones. Two host names, so that the client's limit of six
        // connections per host never queues a request.
        PublicIpLookup::Options options()
        {
            PublicIpLookup::Options result;
            const QList<IpInfoSource> real = PublicIpLookup::defaultSources();
            result.sources.clear();
            for (qsizetype i = 0; i < real.size(); ++i) {
                // Indexes 0 to 3 use one name and 4 to 6 the other, so the hosts carry four and
                // three requests. Index 4, for example, becomes /s5 on localhost with the fifth
                // real parser.
                const QString host = i < 4 ? u"127.0.0.1"_s : u"localhost"_s;
                result.sources.append({ server.url(u"/s%1"_s.arg(i + 1), host), real.at(i).parse });
            }
            result.clock = &clock;
            return result;
        }

        // Gives the same answer on seven paths. Tests call it first and then replace single paths
        // with route(), so the order matters.
        void routeAll(const TestHttpResponse &response)
        {
            for (int i = 1; i <= 7; ++i)
                server.route(u"/s%1"_s.arg(i), response);
        }

        TestHttpServer server;
        HttpClient client;
        FakeClock clock;
        LogCapture log { capturingAppLog };
    };

    TEST_F(PublicIpLookupTest, TheDefaultTableHasSevenServicesOneOfThemPlainHttp)
    {
        const QList<IpInfoSource> sources = PublicIpLookup::defaultSources();
        ASSERT_EQ(sources.size(), 7);
        EXPECT_EQ(sources.at(4).url.scheme(), u"http"_s);
        // The /s5 answer in the next test uses the keys of this parser, so moving the entry in the
        // table breaks that test too.
        EXPECT_EQ(sources.at(4).parse, &IpInfo::fromQueryCountryCodeJson);
        EXPECT_EQ(sources.at(5).url.path(), u"/geoip"_s);
    }

    TEST_F(PublicIpLookupTest, FirstAnswerWinsWhileTheOthersHang)
    {
        routeAll(TestHttpResponse::hanging());
        server.route(u"/s5"_s, TestHttpResponse::ok(R"({"query":"203.0.113.9","countryCode":"JP"})"));
        PublicIpLookup lookup(client, options());
        CancelToken cancel;

        const auto result = awaitTask(lookup.checkIp(cancel), 5s);

        // The hanging sources would only give up at their time limit, which never comes.
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, Result<IpInfo>::success(IpInfo { u"203.0.113.9"_s, u"JP"_s }));
        // The test never cancels this token itself: checkIp does so once it has a winner. The six
        // losers then end without a log line.
        EXPECT_TRUE(cancel.isCancelled());
        EXPECT_EQ(server.requests().size(), 7);
        EXPECT_TRUE(log.textsStartingWith(u"checkIp"_s).isEmpty());
    }

    TEST_F(PublicIpLookupTest, EverySourceFailingGivesSuccessWithNothing)
    {
        server.route(u"/s1"_s, TestHttpResponse::withStatus(500));
        server.route(u"/s2"_s, TestHttpResponse::withStatus(204));
        server.route(u"/s3"_s, TestHttpResponse::ok("not json"));
        server.route(u"/s4"_s, TestHttpResponse::ok(R"({"ip":"198.51.100.1"})"));
        server.route(u"/s5"_s, TestHttpResponse::dropping());
        server.route(u"/s6"_s, TestHttpResponse::ok());
        server.route(u"/s7"_s, TestHttpResponse::withStatus(404));
        PublicIpLookup lookup(client, options());

        const auto result = awaitTask(lookup.checkIp(CancelToken()));

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, Result<IpInfo>::success(std::nullopt));
        // The 204 and the bodiless 200 succeed without data, and the other five answers are
        // errors. That makes one log line per source.
        EXPECT_EQ(log.textsStartingWith(u"checkIp data empty"_s).size(), 2);
        EXPECT_EQ(log.textsStartingWith(u"checkIp error "_s).size(), 5);
    }

    TEST_F(PublicIpLookupTest, DeeplyNestedOrOversizedAnswersFailTheirSourceOnly)
    {
        routeAll(TestHttpResponse::withStatus(500));
        // The brackets balance, so the nesting depth is what fails here and not the syntax.
        const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
        server.route(u"/s1"_s, TestHttpResponse::ok(deep));
        server.route(
            u"/s2"_s, TestHttpResponse::ok(R"({"ip":"198.51.100.1","pad":")" + QByteArray(100 * 1024, 'x') + R"("})"));
        PublicIpLookup lookup(client, options());

        const auto result = awaitTask(lookup.checkIp(CancelToken()));

        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, Result<IpInfo>::success(std::nullopt));
        EXPECT_EQ(log.textsStartingWith(u"checkIp error invalid json: JSON nested deeper"_s).size(), 1);
        EXPECT_EQ(log.textsStartingWith(u"checkIp error TooLargeError: answer larger than"_s).size(), 1);
    }

    TEST_F(PublicIpLookupTest, EverySourceTimingOutGivesSuccessWithNothing)
    {
        routeAll(TestHttpResponse::hanging());
        PublicIpLookup lookup(client, options());
        TaskProbe<Result<IpInfo>> done(lookup.checkIp(CancelToken()));
        // The clock may move only after seven requests have arrived; a source that started later
        // would reach its limit later.
        ASSERT_TRUE(TestWait::until([&] { return server.requests().size() == 7; }));

        clock.advance(9999ms);
        // The 100 ms are real time, in which a limit that fired too early would show. The next
        // millisecond completes 10,000 ms.
        EXPECT_FALSE(TestWait::until([&] { return done.done(); }, 100ms));
        clock.advance(1ms);

        ASSERT_TRUE(TestWait::until([&] { return done.done(); }));
        EXPECT_EQ(done.result(), Result<IpInfo>::success(std::nullopt));
        EXPECT_EQ(log.textsStartingWith(u"checkIp error "_s).size(), 7);
    }

    TEST_F(PublicIpLookupTest, CancellingTheCheckGivesCancelled)
    {
        routeAll(TestHttpResponse::hanging());
        PublicIpLookup lookup(client, options());
        CancelToken cancel;
        TaskProbe<Result<IpInfo>> done(lookup.checkIp(cancel));
        ASSERT_TRUE(TestWait::until([&] { return server.requests().size() == 7; }));

        cancel.cancel();

        ASSERT_TRUE(TestWait::until([&] { return done.done(); }));
        // Cancelling by the caller is an error, unlike a check in which no source had an answer:
        // that is a success with nothing.
        EXPECT_EQ(done.result(), Result<IpInfo>::error(u"cancelled"_s));
        EXPECT_TRUE(log.textsStartingWith(u"checkIp error"_s).isEmpty());
    }
}
