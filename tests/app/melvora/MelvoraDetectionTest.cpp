/*
 * Runs the detection service against a fake proxy on this machine and checks its exit address,
 * split routing, latency and unlock results. A test first arranges what the proxy answers for a
 * made-up host, then builds a service on the proxy's port, runs one of its coroutines with runTask
 * and compares the result. Afterwards it can ask the proxy which hosts, tunnels and requests it
 * saw. The certificates are shared by the whole suite, while each test gets its own proxy. The
 * last test covers the text helpers and needs no network.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "FakeDetectionProxy.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "common/Clock.h"
#include "melvora/MelvoraDetection.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Gives the service names under detect.test in place of its real hosts. The lat-1 to lat-8
    // names are also used directly by the latency tests, which build them from a number.
    DetectionHosts testHosts()
    {
        DetectionHosts hosts;
        // The explicit return type makes the result a QString of its own, whatever type the
        // concatenation yields.
        const auto name = [](const char *what) -> QString { return QString::fromLatin1(what) + u".detect.test"_s; };
        hosts.ipInfoA = name("geo-a");
        hosts.ipInfoB = name("geo-b");
        hosts.ipInfoC = name("geo-c");
        hosts.cdnSite = name("cdn");
        hosts.aiChatSite = name("chat");
        hosts.aiChatApi = name("chat-api");
        hosts.aiAssistantSite = name("assistant");
        hosts.videoPlatformApi = name("video-api");
        hosts.searchDomestic = name("lat-1");
        hosts.shopping = name("lat-2");
        hosts.videoPlatformSite = name("lat-3");
        hosts.messengerStatic = name("lat-4");
        hosts.shortVideoDomestic = name("lat-5");
        hosts.searchEngine = name("lat-6");
        hosts.videoImages = name("lat-7");
        hosts.packageCdn = name("lat-8");
        hosts.videoService = name("video");
        // Not a host to contact but a text looked for in the premium page, which is why it is
        // missing from certificateNames().
        hosts.mainlandSearchMarker = u"www.search-mainland.test"_s;
        hosts.streamingSpeedTest = name("speed");
        hosts.streaming = name("stream");
        hosts.streamingSecond = name("stream-two");
        hosts.music = name("music");
        hosts.shortVideo = name("short");
        return hosts;
    }

    // Has to list each host that is reached over TLS. A host added to testHosts() but not here
    // would have no matching certificate name, and its checks would fail in the handshake.
    QStringList certificateNames()
    {
        const DetectionHosts hosts = testHosts();
        return { hosts.ipInfoA, hosts.ipInfoB, hosts.ipInfoC, hosts.cdnSite, hosts.aiChatSite, hosts.aiChatApi,
            hosts.aiAssistantSite, hosts.videoPlatformApi, hosts.searchDomestic, hosts.shopping,
            hosts.videoPlatformSite, hosts.messengerStatic, hosts.shortVideoDomestic, hosts.searchEngine,
            hosts.videoImages, hosts.packageCdn, hosts.videoService, hosts.streamingSpeedTest, hosts.streaming,
            hosts.streamingSecond, hosts.music, hosts.shortVideo };
    }

    TestHttpResponse json(int status, const QByteArray &body)
    {
        return TestHttpResponse::withStatus(status, body).withHeader("Content-Type", "application/json");
    }

    // Common ground for the network tests: certificates for the suite, a fresh proxy for each
    // test, and builders for services that talk to it.
    class MelvoraDetectionTest : public ::testing::Test
    {
    protected:
        // Done once because the certificates do not change between tests, and each proxy is then
        // built from the same set.
        static void SetUpTestSuite() { certificates = std::make_unique<TestCertificates>(certificateNames()); }
        static void TearDownTestSuite() { certificates.reset(); }

        void SetUp() override
        {
            // A fatal failure here keeps the test body from running, so a certificate problem is
            // reported as such and not as a row of odd detection results.
            ASSERT_TRUE(certificates->isValid()) << certificates->error().toStdString();
            proxy = std::make_unique<FakeDetectionProxy>(*certificates);
        }

        // Provider numbers 0, 1 and 2 stand for ipInfoA, ipInfoB and ipInfoC; `order` is the
        // sequence in which exitIp() tries them.
        DetectionSettings settings(QList<int> order = { 0, 1, 2 }) const
        {
            DetectionSettings settings;
            settings.hosts = testHosts();
            // Lets the service accept the certificates of this suite, which no system store knows.
            settings.extraCaCertificates = { certificates->ca() };
            settings.streamingSpeedTestToken = u"TESTTOKENTESTTOKENTESTTOKENTESTT"_s;
            // The play-URL check at the end of the unlock test repeats this value in its expected
            // query, so both have to change together.
            settings.videoPlatformSession = u"0123456789abcdef0123456789abcdef"_s;
            // Short limits keep the rows that hang or never answer from holding up the suite, yet
            // leave ample room for local replies.
            settings.stepTimeout = 1500ms;
            settings.plainLatencyTimeout = 1500ms;
            settings.streamReceiveTimeout = 1500ms;
            // Overwrites the list with a fixed order in place of shuffling it, so a test knows
            // which provider is asked first.
            settings.shuffle = [order](QList<int> &providers) { providers = order; };
            return settings;
        }

        // Reads the proxy's port when called, so a service has to be built after the proxy it is
        // meant to use.
        std::unique_ptr<DetectionService> service(QList<int> order = { 0, 1, 2 }) const
        {
            return std::make_unique<DetectionService>(proxy->port(), settings(order), Clock::system());
        }

        static inline std::unique_ptr<TestCertificates> certificates;
        // Replaced for each row of the unlock table as well, so that answers and recorded requests
        // do not carry over.
        std::unique_ptr<FakeDetectionProxy> proxy;
        const DetectionHosts hosts = testHosts();
    };
}

// Providers are tried one after another until one gives a usable record. Later answer() calls for
// the same host and path replace the earlier ones, which lets one proxy serve all four rounds.
TEST_F(MelvoraDetectionTest, ExitIpTakesTheFirstProviderWithAnAddress)
{
    proxy->answer(hosts.ipInfoA, u"/geoip"_s, json(200, R"({"ip":"","country_code":"JP"})"));
    proxy->answer(hosts.ipInfoB, u"/json/"_s,
        json(200, R"({"ip":"203.0.113.7","country_code":"JP","country_name":"Japan","city":7,"org":"AS1 Example"})"));
    // A list at the top level, which is no usable record even though it contains an address.
    proxy->answer(hosts.ipInfoC, u"/"_s, json(200, R"([{"ip":"198.51.100.1"}])"));

    // A gives an empty address, B a full record with a number as city.
    auto first = service({ 0, 1, 2 });
    // A is skipped for its empty address and B ends the search.
    const auto found = runTask(first->exitIp());
    ASSERT_TRUE(found.has_value());
    // The numeric city 7 comes back as the text "7".
    EXPECT_EQ(*found, (ExitIpInfo { u"203.0.113.7"_s, u"JP"_s, u"Japan"_s, u"7"_s, u"AS1 Example"_s }));
    // C was next in line but is not asked once B has answered.
    EXPECT_EQ(proxy->requestCount(hosts.ipInfoC, u"/"_s), 0);

    // A list is no answer; A's "organization" stands in for its ISP.
    proxy->answer(hosts.ipInfoA, u"/geoip"_s,
        json(200, R"({"ip":"192.0.2.9","country_code":"DE","country":"Germany","city":"","organization":"Org"})"));
    // C still returns its list and comes first here, so the result has to come from A. Its
    // "country" fills the country name, since it sends no "country_name".
    auto second = service({ 2, 0, 1 });
    EXPECT_EQ(runTask(second->exitIp()), (ExitIpInfo { u"192.0.2.9"_s, u"DE"_s, u"Germany"_s, QString(), u"Org"_s }));

    // C reads the ISP inside "connection"; one that is no object yields nothing.
    proxy->answer(hosts.ipInfoC, u"/"_s, json(200, R"({"ip":"198.51.100.1","connection":{"isp":"C-ISP"}})"));
    auto third = service({ 2, 0, 1 });
    EXPECT_EQ(runTask(third->exitIp())->isp, u"C-ISP"_s);

    // Three ways to fail in one round: an error status, a body that is not JSON, and an address
    // next to a "connection" that is no object. The last shows that an unusable ISP part discards
    // the whole answer, address included.
    proxy->answer(hosts.ipInfoA, u"/geoip"_s, json(503, "{}"));
    proxy->answer(hosts.ipInfoB, u"/json/"_s, json(200, "not json"));
    proxy->answer(hosts.ipInfoC, u"/"_s, json(200, R"({"ip":"198.51.100.1","connection":"x"})"));
    auto none = service();
    EXPECT_FALSE(runTask(none->exitIp()).has_value());
}

// Expects four rows in a fixed order. The first three are foreign exits judged by a trace page,
// the last is the domestic one judged by a country name in JSON.
TEST_F(MelvoraDetectionTest, SplitRowsKeepTheirOrderAndJudgeEachExit)
{
    struct Case
    {
        const char *what;
        // Only the domestic answer varies between rows; the three trace answers stay the same for
        // the whole test.
        QByteArray domesticBody;
        SplitRouteResult domestic;
    };
    // The location is found among other lines of the trace.
    proxy->answer(hosts.cdnSite, u"/cdn-cgi/trace"_s, TestHttpResponse::ok("h=x\nip=1.2.3.4\nloc=US\n"));
    // An answer that arrives but names CN is kept as the region and still judged as not good for a
    // foreign exit.
    proxy->answer(hosts.aiChatSite, u"/cdn-cgi/trace"_s, TestHttpResponse::ok("loc=CN\n"));
    // The body names US, yet the expected region is empty: with status 500 the text is not used.
    proxy->answer(hosts.aiAssistantSite, u"/cdn-cgi/trace"_s, TestHttpResponse::withStatus(500, "loc=US"));
    // The domestic row turns the name 中国 into CN and passes. Another country is reported as XX and
    // fails, and without a country key the region stays empty.
    const std::vector<Case> cases {
        { "mainland with a region", R"({"data":{"country":"中国 北京"}})", { u"Bilibili"_s, true, u"CN"_s, true } },
        { "no country key", R"({"data":{}})", { u"Bilibili"_s, true, QString(), false } },
        { "another country", R"({"data":{"country" : "United States"}})", { u"Bilibili"_s, true, u"XX"_s, false } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        proxy->answer(hosts.videoPlatformApi, u"/x/web-interface/zone"_s, json(200, c.domesticBody));
        auto detection = service();
        const QList<SplitRouteResult> rows = runTask(detection->splitTest());
        // Guards the at() calls below.
        ASSERT_EQ(rows.size(), 4);
        EXPECT_EQ(rows.at(0), (SplitRouteResult { u"General sites"_s, false, u"US"_s, true }));
        EXPECT_EQ(rows.at(1), (SplitRouteResult { u"ChatGPT"_s, false, u"CN"_s, false }));
        EXPECT_EQ(rows.at(2), (SplitRouteResult { u"Claude"_s, false, QString(), false }));
        EXPECT_EQ(rows.at(3), c.domestic);
    }
}

// warmRtt() needs its HEAD requests answered over a single tunnel, while ping() can still produce
// a figure in another way when that fails.
TEST_F(MelvoraDetectionTest, WarmRoundTripsUseOneTunnelAndFallBackToPlainRequests)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &host)> arrange;
        // Whether warmRtt() is expected to return a time.
        bool warm;
        // Whether ping() is expected to return a time. In the second and fifth kind of trouble the
        // two differ: the warm way fails and the fallback works.
        bool figure;
    };
    const std::vector<Case> cases {
        { "three HEADs answered", [this](const QString &host) { proxy->answerHeads(host, {}); }, true, true },
        { "header split over reads", [this](const QString &host) { proxy->answerHeads(host, { .splitHeader = true }); },
            true, true },
        { "CONNECT refused with 403",
            [this](const QString &host) {
                // The refusal covers the fallback too, because a GET over https needs the same
                // CONNECT. The 204 arranged below is therefore never reached, and no figure is
                // expected.
                proxy->refuseConnect(host);
                proxy->answer(host, u"/generate_204"_s, TestHttpResponse::withStatus(204));
            },
            false, false },
        { "closed after the first HEAD",
            [this](const QString &host) { proxy->answerHeads(host, { .closeAfterFirst = true }); }, false, true },
        { "third HEAD times out", [this](const QString &host) { proxy->answerHeads(host, { .hangOnThird = true }); },
            false, true },
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The index is raised before use, so the five rows get lat-1 to lat-5. A host per row
        // keeps the arranged behaviours apart, and these names are all in the certificate.
        const QString host = u"lat-%1.detect.test"_s.arg(++index);
        c.arrange(host);
        auto detection = service();
        const QUrl url(u"https://"_s + host + u"/generate_204"_s);
        // The time itself is not checked, only whether there is one, since it depends on the
        // machine.
        EXPECT_EQ(runTask(detection->warmRtt(url)).has_value(), c.warm);
        // ping falls back to timed GETs, which reach the origin (or the
        // hand-made HEAD answers) through the proxy's ordinary tunnels.
        const std::optional<int> figure = runTask(detection->ping(url));
        // A warm result is already a figure, so ping() must have one whenever warmRtt() does.
        EXPECT_EQ(figure.has_value(), c.warm || c.figure);
    }

    // The tunnel keeps an explicit port, else 443; an empty path asks for
    // "/", a query follows a question mark.
    proxy->answerHeads(u"lat-6.detect.test"_s, {});
    // Uses lat-6, which the five rows above have not touched.
    auto detection = service();
    (void)runTask(detection->warmRtt(QUrl(u"https://lat-6.detect.test:8443"_s)));
    (void)runTask(detection->warmRtt(QUrl(u"https://lat-6.detect.test/p?a=1&b=2"_s)));
    // The results of both calls were dropped, because only what the proxy recorded matters here.
    EXPECT_TRUE(proxy->connectAuthorities().contains(u"lat-6.detect.test:8443"_s));
    EXPECT_TRUE(proxy->connectAuthorities().contains(u"lat-6.detect.test:443"_s));
    EXPECT_TRUE(proxy->headTargets().contains(u"HEAD /"_s));
    // The query goes to the server unchanged behind the path.
    EXPECT_TRUE(proxy->headTargets().contains(u"HEAD /p?a=1&b=2"_s));
}

// Results have to come back in the order of the table, whatever finishes first, with no more than
// two measurements running together.
TEST_F(MelvoraDetectionTest, LatencyTablesRunTwoAtATimeInTableOrder)
{
    QList<std::pair<QString, QUrl>> targets;
    for (int i = 1; i <= 5; ++i) {
        const QString host = u"lat-%1.detect.test"_s.arg(i);
        // The delay keeps each tunnel open long enough for two of them to overlap, without which
        // the count of simultaneous tunnels would say little.
        proxy->answerHeads(host, { .delay = 30ms });
        targets.append({ u"T%1"_s.arg(i), QUrl(u"https://"_s + host + u"/favicon.ico"_s) });
    }
    // No answer is arranged for this host, so its row has to stay in the list without a time.
    targets.append({ u"dead"_s, QUrl(u"https://nowhere.detect.test/x"_s) });
    auto detection = service();
    const QList<LatencyResult> rows = runTask(detection->pingBounded(targets));
    // Five live targets and the dead one: a failed target keeps its row.
    ASSERT_EQ(rows.size(), 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rows.at(i).name, u"T%1"_s.arg(i + 1));
        EXPECT_TRUE(rows.at(i).ms.has_value());
    }
    EXPECT_FALSE(rows.at(5).ms.has_value());
    // Exactly two shows both that the limit holds and that the work is not done one by one.
    EXPECT_EQ(proxy->mostHeadTunnelsAtOnce(), 2);

    // Without a port, GETs go direct and the proxy sees nothing.
    TestHttpServer direct;
    direct.route(u"/ping"_s, TestHttpResponse::ok("pong"));
    // Port 0 means no proxy. The same settings are used otherwise.
    DetectionService portless(0, settings(), Clock::system());
    // Counted before the call, because the proxy already saw the hosts of the first part. The cast
    // gives the comparison below a plain int.
    const int before = static_cast<int>(proxy->hostsAsked().size());
    EXPECT_TRUE(runTask(portless.ping(direct.url(u"/ping"_s))).has_value());
    // One ping() without a proxy sends three GETs.
    EXPECT_EQ(direct.requestCount(u"/ping"_s), 3);
    EXPECT_EQ(proxy->hostsAsked().size(), before);
}

// Each row arranges the answers for one service, runs its check and compares name, status, region
// and note as a whole.
TEST_F(MelvoraDetectionTest, UnlockChecksClassifyEveryAnswer)
{
    using Run = std::function<QCoro::Task<UnlockResult>(DetectionService &)>;
    // These wrappers let a table row choose its check. They only pass on the task of the service,
    // so the service has to live until that task is done.
    const Run youtube = [](DetectionService &s) { return s.youtubePremium(); };
    const Run netflix = [](DetectionService &s) { return s.netflix(); };
    const Run disney = [](DetectionService &s) { return s.disney(); };
    const Run chatgpt = [](DetectionService &s) { return s.chatgpt(); };
    const Run claude = [](DetectionService &s) { return s.claude(); };
    const Run spotify = [](DetectionService &s) { return s.spotify(); };
    const Run tiktok = [](DetectionService &s) { return s.tiktok(); };
    const Run mainland = [](DetectionService &s) { return s.biliMainland(); };
    // Asks the same path as the mainland check, but the same refusal code -10403 gives `na` here
    // and `no` there.
    const Run hkMoTw = [](DetectionService &s) { return s.biliHkMoTw(); };
    const QString premium = u"/premium"_s;
    const QString trace = u"/cdn-cgi/trace"_s;
    const QString playUrl = u"/pgc/player/web/playurl"_s;
    struct Case
    {
        const char *what;
        // Runs after the proxy has been replaced. The lambdas reach it through the fixture, so
        // they arrange answers on the new one.
        std::function<void()> arrange;
        Run run;
        UnlockResult expected;
        // For the row that has to run without a speed-test token; the loop then clears the token
        // and arranges the title answer itself.
        bool noToken = false;
    };
    // Status, region and note are separate: a check can know the region and still say no, or say
    // yes without a region. Premium pages are read for markers, and one that has none, whether it
    // ends or runs past 120,000 characters, gives an error and not a no.
    const std::vector<Case> cases {
        { "premium page names the mainland search host first",
            [&] {
                proxy->answer(hosts.videoService, premium,
                    TestHttpResponse::ok("<a href=//www.search-mainland.test>").flooding());
            },
            youtube, { u"YouTube Premium"_s, UnlockStatus::no, u"CN"_s, u"Not available in this region"_s } },
        { "premium page says it is not available",
            [&] {
                proxy->answer(hosts.videoService, premium,
                    TestHttpResponse::ok("YouTube Premium is not available in your country."));
            },
            youtube, { u"YouTube Premium"_s, UnlockStatus::no, QString(), u"Not available in this region"_s } },
        { "region marker split across pieces",
            [&] {
                // The body arrives in small pieces, so the marker has to be found across their
                // borders. It also has spaces around its colon, and JP must still be read.
                proxy->answer(hosts.videoService, premium,
                    TestHttpResponse::ok(R"(xx "INNERTUBE_CONTEXT_GL" : "JP", yy)").trickled(2ms));
            },
            youtube, { u"YouTube Premium"_s, UnlockStatus::yes, u"JP"_s, QString() } },
        { "short GL marker",
            [&] { proxy->answer(hosts.videoService, premium, TestHttpResponse::ok(R"({"GL":"SG"})")); }, youtube,
            { u"YouTube Premium"_s, UnlockStatus::yes, u"SG"_s, QString() } },
        { "more than 120,000 characters without a marker",
            [&] { proxy->answer(hosts.videoService, premium, TestHttpResponse::ok(QByteArray(4096, 'x')).flooding()); },
            youtube, { u"YouTube Premium"_s, UnlockStatus::error, QString(), u"Check failed"_s } },
        { "premium page ends without a marker",
            [&] { proxy->answer(hosts.videoService, premium, TestHttpResponse::ok("<html></html>")); }, youtube,
            { u"YouTube Premium"_s, UnlockStatus::error, QString(), u"Check failed"_s } },
        { "title 404 with the speed-test region",
            [&] {
                // The region comes from the country inside client.location; the city next to it
                // plays no part in the result.
                proxy->answer(hosts.streamingSpeedTest, u"/netflix/speedtest/v2"_s,
                    json(200, R"({"client":{"location":{"city":"Tokyo","country":"JP"}}})"));
                // A 404 for this title still counts as unlocked, with the note that only originals
                // are available.
                proxy->answer(hosts.streaming, u"/title/81280792"_s, TestHttpResponse::withStatus(404));
            },
            netflix, { u"Netflix"_s, UnlockStatus::yes, u"JP"_s, u"Originals only"_s } },
        { "title 404 without a token", [] {}, netflix,
            { u"Netflix"_s, UnlockStatus::yes, QString(), u"Originals only"_s }, true },
        { "speed test fails, title 200",
            [&] {
                // A failed speed test costs only the region. The status comes from the title page,
                // so its 200 still gives yes.
                proxy->answer(hosts.streamingSpeedTest, u"/netflix/speedtest/v2"_s, json(500, "{}"));
                proxy->answer(hosts.streaming, u"/title/81280792"_s, TestHttpResponse::ok());
            },
            netflix, { u"Netflix"_s, UnlockStatus::yes, QString(), QString() } },
        { "title 403", [&] { proxy->answer(hosts.streaming, u"/title/81280792"_s, TestHttpResponse::withStatus(403)); },
            netflix, { u"Netflix"_s, UnlockStatus::no, QString(), u"Region blocked"_s } },
        { "title 500", [&] { proxy->answer(hosts.streaming, u"/title/81280792"_s, TestHttpResponse::withStatus(500)); },
            netflix, { u"Netflix"_s, UnlockStatus::no, QString(), QString() } },
        { "streaming root 302 to an unavailable page",
            [&] {
                // The word is in capitals here, so it has to be found in the redirect target
                // regardless of case.
                proxy->answer(hosts.streamingSecond, u"/"_s,
                    TestHttpResponse::withStatus(302).withHeader(
                        "Location", "https://x.detect.test/Region/UNAVAILABLE"));
            },
            disney, { u"Disney+"_s, UnlockStatus::no, QString(), u"Region restricted"_s } },
        { "streaming root 302 elsewhere",
            [&] {
                // A redirect to some other page proves nothing either way, so the result is an
                // error and not a yes.
                proxy->answer(hosts.streamingSecond, u"/"_s,
                    TestHttpResponse::withStatus(302).withHeader("Location", "https://x.detect.test/home"));
            },
            disney, { u"Disney+"_s, UnlockStatus::error, QString(), u"Check failed"_s } },
        { "streaming root 200", [&] { proxy->answer(hosts.streamingSecond, u"/"_s, TestHttpResponse::ok()); }, disney,
            { u"Disney+"_s, UnlockStatus::yes, QString(), QString() } },
        { "streaming root 503",
            [&] { proxy->answer(hosts.streamingSecond, u"/"_s, TestHttpResponse::withStatus(503)); }, disney,
            { u"Disney+"_s, UnlockStatus::error, QString(), u"Check failed"_s } },
        { "AI chat trace HK, compliance silent",
            [&] {
                // The location HK is enough for a no. The dropped second request must not turn the
                // result into an error.
                proxy->answer(hosts.aiChatSite, trace, TestHttpResponse::ok("loc=HK\n"));
                proxy->answer(hosts.aiChatApi, u"/compliance/cookie_requirements"_s, TestHttpResponse::dropping());
            },
            chatgpt, { u"ChatGPT"_s, UnlockStatus::no, u"HK"_s, u"Not available in this region"_s } },
        { "AI chat unsupported country",
            [&] {
                // The location alone would pass, but the second answer overrules it. Its code is
                // in mixed case, so the comparison has to ignore case.
                proxy->answer(hosts.aiChatSite, trace, TestHttpResponse::ok("loc=US\n"));
                proxy->answer(hosts.aiChatApi, u"/compliance/cookie_requirements"_s,
                    json(403, R"({"error":{"code":"Unsupported_Country"}})"));
            },
            chatgpt, { u"ChatGPT"_s, UnlockStatus::no, u"US"_s, u"Not available in this region"_s } },
        { "AI chat MO is fine",
            [&] {
                // MO is accepted by this check while the assistant check further down refuses it,
                // so the two need separate region lists.
                proxy->answer(hosts.aiChatSite, trace, TestHttpResponse::ok("loc=MO\n"));
                proxy->answer(hosts.aiChatApi, u"/compliance/cookie_requirements"_s, json(200, "{}"));
            },
            chatgpt, { u"ChatGPT"_s, UnlockStatus::yes, u"MO"_s, QString() } },
        { "AI chat trace fails", [&] { proxy->answer(hosts.aiChatSite, trace, TestHttpResponse::withStatus(502)); },
            chatgpt, { u"ChatGPT"_s, UnlockStatus::no, QString(), QString() } },
        { "AI assistant MO", [&] { proxy->answer(hosts.aiAssistantSite, trace, TestHttpResponse::ok("loc=MO\n")); },
            claude, { u"Claude"_s, UnlockStatus::no, u"MO"_s, u"Region restricted"_s } },
        { "AI assistant trace without location",
            [&] { proxy->answer(hosts.aiAssistantSite, trace, TestHttpResponse::ok("h=x\n")); }, claude,
            { u"Claude"_s, UnlockStatus::yes, QString(), QString() } },
        { "music 451",
            [&] {
                // Both 451 and 404 mean no, but only 451 says that the region is the reason; the
                // 404 row expects an empty note.
                proxy->answer(hosts.music, u"/api/content/v1/country-selector"_s, TestHttpResponse::withStatus(451));
            },
            spotify, { u"Spotify"_s, UnlockStatus::no, QString(), u"Region restricted"_s } },
        { "music 404",
            [&] {
                proxy->answer(hosts.music, u"/api/content/v1/country-selector"_s, TestHttpResponse::withStatus(404));
            },
            spotify, { u"Spotify"_s, UnlockStatus::no, QString(), QString() } },
        { "music 200 with its country",
            [&] {
                proxy->answer(
                    hosts.music, u"/api/content/v1/country-selector"_s, json(200, R"({"countryCode": "SE"})"));
            },
            spotify, { u"Spotify"_s, UnlockStatus::yes, u"SE"_s, QString() } },
        { "short video 403 without region",
            [&] { proxy->answer(hosts.shortVideo, u"/"_s, TestHttpResponse::withStatus(403, "denied")); }, tiktok,
            { u"TikTok"_s, UnlockStatus::yes, QString(), QString() } },
        { "short video region",
            [&] { proxy->answer(hosts.shortVideo, u"/"_s, TestHttpResponse::ok(R"({"region":"TW"})")); }, tiktok,
            { u"TikTok"_s, UnlockStatus::yes, u"TW"_s, QString() } },
        { "short video unreachable", [&] { proxy->answer(hosts.shortVideo, u"/"_s, TestHttpResponse::dropping()); },
            tiktok, { u"TikTok"_s, UnlockStatus::no, QString(), QString() } },
        { "mainland episode refused",
            [&] { proxy->answer(hosts.videoPlatformApi, playUrl, json(200, R"({"code": -10403})")); }, mainland,
            { u"Bilibili (Mainland)"_s, UnlockStatus::no, QString(), u"Region restricted"_s } },
        { "HK/MO/TW episode refused",
            [&] { proxy->answer(hosts.videoPlatformApi, playUrl, json(200, R"({"code":-10403})")); }, hkMoTw,
            { u"Bilibili (HK/MO/TW)"_s, UnlockStatus::na, QString(), u"Bilibili goes direct (mainland)"_s } },
        { "episode plays", [&] { proxy->answer(hosts.videoPlatformApi, playUrl, json(200, R"({"code":0})")); }, hkMoTw,
            { u"Bilibili (HK/MO/TW)"_s, UnlockStatus::yes, QString(), QString() } },
        { "other code", [&] { proxy->answer(hosts.videoPlatformApi, playUrl, json(200, R"({"code":-404})")); },
            mainland, { u"Bilibili (Mainland)"_s, UnlockStatus::error, QString(), u"Check failed"_s } },
        { "platform unreachable", [&] { proxy->answer(hosts.videoPlatformApi, playUrl, TestHttpResponse::dropping()); },
            mainland, { u"Bilibili (Mainland)"_s, UnlockStatus::error, QString(), u"Check failed"_s } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new proxy for each row, so an answer arranged for one service cannot help a later row,
        // and the recorded hosts belong to this row alone.
        proxy = std::make_unique<FakeDetectionProxy>(*certificates);
        c.arrange();
        DetectionSettings given = settings();
        if (c.noToken) {
            given.streamingSpeedTestToken.clear();
            // Arranged here because the row's own arrange step is empty.
            proxy->answer(hosts.streaming, u"/title/81280792"_s, TestHttpResponse::withStatus(404));
        }
        // Built after the proxy was replaced and the token settled, since it takes the port and
        // the settings at construction.
        DetectionService detection(proxy->port(), given, Clock::system());
        EXPECT_EQ(runTask(c.run(detection)), c.expected);
        if (c.noToken) {
            // Without a token there is no point in asking the speed test, so its host must not
            // show up at the proxy.
            EXPECT_FALSE(proxy->hostsAsked().contains(hosts.streamingSpeedTest));
        }
    }
    // The play-URL query keeps its order, with the session value.
    const QList<TestHttpRequest> asked = proxy->requests(hosts.videoPlatformApi);
    // The proxy is the one from the last row, so that row has to stay one that asks for the play
    // URL. Its answer drops the connection, but the request is recorded all the same.
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last().query,
        u"qn=0&otype=json&ep_id=307247&fnval=16&fourk=1&session=0123456789abcdef0123456789abcdef&module=bangumi"_s);
}

TEST(DetectionTextTest, TwoLetterValuesAndTraceLocations)
{
    // The first "region" has three letters and is passed over; the search goes on to the second,
    // which also has spaces around its colon.
    EXPECT_EQ(DetectionText::twoLetterValue(uR"({"region":"usa","region" : "US"})"_s, u"region"_s), u"US"_s);
    // Two characters are not enough: "u1" contains a digit, so there is no value.
    EXPECT_EQ(DetectionText::twoLetterValue(uR"({"region":"u1"})"_s, u"region"_s), QString());
    // The location may stand between other lines of the trace.
    EXPECT_EQ(DetectionText::traceLocation(u"fl=1\nloc=GB\nwarp=off"_s), u"GB"_s);
    // Lower case is not accepted as a location and is not converted either.
    EXPECT_EQ(DetectionText::traceLocation(u"loc=gb"_s), QString());
}
