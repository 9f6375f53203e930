#include "CaseNames.h"
#include "common/NetworkInterfaceExt.h"
#include "network/HttpClient.h"
#include "network/ProxyChoice.h"
#include "network/TorvaneHttpOverrides.h"

#include "LogCapture.h"
#include "RunTask.h"
#include "TestHttpServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{
    struct RuleCase
    {
        const char *name;
        // In order: connected, suspended, local proxy port. A proxy is chosen only when connected
        // and not suspended.
        ProxyRuleInputs inputs;
        QString url;
        QString choice;
        /// The lookup's log line, or empty when none is expected.
        QString logged;
    };

    class ProxyRuleTest : public testing::TestWithParam<RuleCase>
    {
    };

    TEST_P(ProxyRuleTest, ChoosesAndLogs)
    {
        const RuleCase &param = GetParam();
        // Counts how often the rule asks for its inputs, to show below that a loopback address is
        // settled without them.
        int reads = 0;
        TorvaneHttpOverrides rule([&] {
            ++reads;
            return param.inputs;
        });
        // Has to exist before the rule is called, or the log line would be missed.
        LogCapture log { capturingAppLog };

        EXPECT_EQ(rule.handleFindProxy(QUrl(param.url)), param.choice);

        // An empty log text marks an address that the rule answers at once, with neither a log
        // line nor a read of the inputs.
        if (param.logged.isEmpty()) {
            EXPECT_THAT(log.texts(), IsEmpty());
            EXPECT_EQ(reads, 0);
        } else {
            EXPECT_THAT(log.texts(), ElementsAre(param.logged));
        }
    }

    // The flag at the end of a log line repeats the connected input, not the outcome:
    // ConnectedSuspended logs true and still goes DIRECT. The numeric loopback address is exempt
    // on any port, but the name localhost is not. In the log, the token's value and the user info
    // become asterisks, while harmless parameters such as flag=1 stay readable.
    INSTANTIATE_TEST_SUITE_P(Cases, ProxyRuleTest,
        testing::Values(RuleCase { "Disconnected", { false, false, 27890 }, u"https://example.com/sub"_s, u"DIRECT"_s,
                            u"find https://example.com/sub proxy: false"_s },
            RuleCase { "Connected", { true, false, 27890 }, u"https://example.com/sub"_s, u"PROXY localhost:27890"_s,
                u"find https://example.com/sub proxy: true"_s },
            RuleCase { "ConnectedSuspended", { true, true, 27890 }, u"https://example.com/"_s, u"DIRECT"_s,
                u"find https://example.com/ proxy: true"_s },
            RuleCase {
                "LoopbackAddressAnyPort", { true, false, 27890 }, u"http://127.0.0.1:9090/version"_s, u"DIRECT"_s, {} },
            RuleCase { "LocalhostNameIsNotExempt", { true, false, 7890 }, u"http://localhost:9090/"_s,
                u"PROXY localhost:7890"_s, u"find http://localhost:9090/ proxy: true"_s },
            RuleCase { "TokenInQueryMasked", { false, false, 1 }, u"https://sub.example.com/api?token=s3cr3t&flag=1"_s,
                u"DIRECT"_s, u"find https://sub.example.com/api?token=***&flag=1 proxy: false"_s },
            RuleCase { "UserInfoMasked", { false, false, 1 }, u"https://bob:pw@sub.example.com/x"_s, u"DIRECT"_s,
                u"find https://***@sub.example.com/x proxy: false"_s }),
        CaseName());

    // Here origin is the server being asked for, and core takes the place of the local proxy and
    // counts what passes through it.
    class InstalledProxyRuleTest : public testing::Test
    {
    protected:
        InstalledProxyRuleTest()
        {
            origin.route(u"/ip"_s, TestHttpResponse::ok("1.2.3.4"));
            // The function reads the members at each call, so a test can flip the connected flag
            // and see the next request take another path.
            TorvaneHttpOverrides::install([this] { return ProxyRuleInputs { connected, false, int(core.port()) }; });
        }
        // The installed function refers to this fixture. The destructor body runs before the
        // members are destroyed, so the rule is gone before they are.
        ~InstalledProxyRuleTest() override { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }

        TestHttpServer origin;
        TestHttpServer core;
        bool connected = true;
    };

    // Clients without a proxy function of their own follow the installed
    // rule, which is read again for each new request.
    TEST_F(InstalledProxyRuleTest, AppliesToClientsPerRequest)
    {
        HttpClient client;
        // Uses the name localhost because the numeric address would bypass the proxy and leave
        // nothing to count.
        const QUrl url = origin.url(u"/ip"_s, u"localhost"_s);

        ASSERT_TRUE(awaitTask(client.get(url)).value().has_value());
        EXPECT_EQ(core.proxiedCount(), 1);

        connected = false;
        ASSERT_TRUE(awaitTask(client.get(url)).value().has_value());
        // Still 1: the second request went straight to the origin, whose own count of 2 covers the
        // proxied request and the direct one.
        EXPECT_EQ(core.proxiedCount(), 1);
        EXPECT_EQ(origin.requestCount(u"/ip"_s), 2);

        connected = true;
        // Without a host argument the address is the numeric loopback one, so this request goes
        // direct although the rule is connected again.
        ASSERT_TRUE(awaitTask(client.get(origin.url(u"/ip"_s))).value().has_value());
        EXPECT_EQ(core.proxiedCount(), 1) << "127.0.0.1 always goes direct";
        EXPECT_EQ(origin.requestCount(u"/ip"_s), 3);
    }

    // Any other network code of the process (a bare QNetworkAccessManager)
    // asks the rule too.
    TEST_F(InstalledProxyRuleTest, IsTheProcessProxyFactory)
    {
        ASSERT_NE(TorvaneHttpOverrides::installed(), nullptr);
        QNetworkAccessManager manager;
        // The core stand-in cannot reach this host and answers 502, but it
        // proves that the request went to it.
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(QUrl(u"http://melvora.invalid/ip"_s))));
        // Only the end of the request matters here; whether it succeeded is not checked.
        ASSERT_TRUE(TestWait::until([&] { return reply->isFinished(); }));
        EXPECT_EQ(core.proxiedCount(), 1);

        // Taking the factory away also clears the installed rule, and lookups then fall back to
        // DIRECT. The fixture's destructor repeats this call, which then has nothing left to
        // remove.
        QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
        EXPECT_EQ(TorvaneHttpOverrides::installed(), nullptr);
        EXPECT_EQ(TorvaneHttpOverrides::findProxy(QUrl(u"http://melvora.invalid/"_s)), u"DIRECT"_s);
    }

    TEST(ProxyChoiceTest, TextToProxies)
    {
        EXPECT_THAT(ProxyChoice::toNetworkProxies(u"DIRECT"), ElementsAre(QNetworkProxy(QNetworkProxy::NoProxy)));
        // Empty text means the same as DIRECT, so the list holds one entry and is not empty.
        EXPECT_THAT(ProxyChoice::toNetworkProxies(u""), ElementsAre(QNetworkProxy(QNetworkProxy::NoProxy)));
        EXPECT_THAT(ProxyChoice::toNetworkProxies(u"PROXY localhost:7890"),
            ElementsAre(QNetworkProxy(QNetworkProxy::HttpProxy, u"localhost"_s, 7890)));
        // Entries are separated by semicolons and keep their order. The brackets only set the IPv6
        // address apart from its port and are not part of the host name.
        EXPECT_THAT(ProxyChoice::toNetworkProxies(u"PROXY [::1]:8080; DIRECT"),
            ElementsAre(
                QNetworkProxy(QNetworkProxy::HttpProxy, u"::1"_s, 8080), QNetworkProxy(QNetworkProxy::NoProxy)));
        // An entry that cannot be used, here for want of a port and below for a port above 65535,
        // leads to a direct connection.
        EXPECT_THAT(ProxyChoice::toNetworkProxies(u"PROXY nohost"), ElementsAre(QNetworkProxy(QNetworkProxy::NoProxy)));
        EXPECT_THAT(
            ProxyChoice::toNetworkProxies(u"PROXY host:99999"), ElementsAre(QNetworkProxy(QNetworkProxy::NoProxy)));
    }

    struct EnvironmentCase
    {
        const char *name;
        // Entries are written as NAME=value.
        QStringList environment;
        QString url;
        QString choice;
    };

    class ProxyFromEnvironmentTest : public testing::TestWithParam<EnvironmentCase>
    {
    };

    TEST_P(ProxyFromEnvironmentTest, Chooses)
    {
        QProcessEnvironment environment(QProcessEnvironment::InheritFromParent);
        environment.clear();
        // Splits at the first equals sign only, so a value may contain further ones.
        for (const QString &entry : GetParam().environment)
            environment.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
        EXPECT_EQ(ProxyChoice::fromEnvironment(QUrl(GetParam().url), environment), GetParam().choice);
    }

    // The variable must match the scheme of the address, so http_proxy does nothing for an https
    // one. Lower case wins over upper case: low:1 is taken and up:2 ignored. A proxy without a
    // port gets 1080, and a user name and password are left out of the choice. An exemption
    // matches at a domain boundary, so .example covers sub.example, but example does not cover
    // notexample; a star exempts every host.
    INSTANTIATE_TEST_SUITE_P(Cases, ProxyFromEnvironmentTest,
        testing::Values(EnvironmentCase { "Nothing", {}, u"https://a.example/"_s, u"DIRECT"_s },
            EnvironmentCase { "HttpsProxy", { u"https_proxy=http://10.0.0.1:3128/"_s }, u"https://a.example/"_s,
                u"PROXY 10.0.0.1:3128"_s },
            EnvironmentCase {
                "UpperCase", { u"HTTP_PROXY=proxy.lan:8080"_s }, u"http://a.example/"_s, u"PROXY proxy.lan:8080"_s },
            EnvironmentCase { "LowerCaseFirst", { u"http_proxy=low:1"_s, u"HTTP_PROXY=up:2"_s }, u"http://a.example/"_s,
                u"PROXY low:1"_s },
            EnvironmentCase { "SchemeMismatch", { u"http_proxy=p:1"_s }, u"https://a.example/"_s, u"DIRECT"_s },
            EnvironmentCase { "DefaultPort", { u"http_proxy=p.lan"_s }, u"http://a.example/"_s, u"PROXY p.lan:1080"_s },
            EnvironmentCase { "CredentialsDropped", { u"http_proxy=http://u:pw@p.lan:3128"_s }, u"http://a.example/"_s,
                u"PROXY p.lan:3128"_s },
            EnvironmentCase { "NoProxyDomain", { u"http_proxy=p:1"_s, u"no_proxy=localhost,.example"_s },
                u"http://sub.example/"_s, u"DIRECT"_s },
            EnvironmentCase { "NoProxyNeedsDomainBoundary", { u"http_proxy=p:1"_s, u"no_proxy=example"_s },
                u"http://notexample/"_s, u"PROXY p:1"_s },
            EnvironmentCase {
                "NoProxyStar", { u"https_proxy=p:1"_s, u"NO_PROXY=*"_s }, u"https://a.example/"_s, u"DIRECT"_s }),
        CaseName());

    TEST(NetworkInterfaceExtTest, WifiNames)
    {
        // Letter case is ignored, as WLAN0 and EN0 show. Of the en and eth names only number 0 is
        // accepted, whereas wlan1 passes too.
        for (const QString &name : { u"WLAN0"_s, u"wlan1"_s, u"Wi-Fi"_s, u"en0"_s, u"eth0"_s, u"EN0"_s })
            EXPECT_TRUE(NetworkInterfaceExt::isWifiName(name)) << name.toStdString();
        // The hyphen matters: Wi-Fi is accepted above, but wifi is not.
        for (const QString &name : { u"en1"_s, u"eth1"_s, u"lo"_s, u"utun3"_s, u"wifi"_s })
            EXPECT_FALSE(NetworkInterfaceExt::isWifiName(name)) << name.toStdString();
    }
}
