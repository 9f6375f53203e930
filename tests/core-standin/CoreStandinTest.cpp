/*
 * Tests the core process end to end: it is started through CoreHarness, sent requests, and judged
 * by its replies, its events and the traffic through its mixed port. The fixture provides a
 * temporary directory, an HTTP server, a listening TCP port and free port numbers, and writes
 * those ports into the profile. The usual path is to start the core, initialise its home, write
 * the files, load the configuration and then start the listener. Environment variables passed at
 * the start switch on faults or shorten limits.
 */
#include "CaseNames.h"
#include "CoreHarness.h"
#include "Loopback.h"

#include "melvora_ipc.h"

#include "TestFiles.h"
#include "TestHttpServer.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "TestPaths.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using ::testing::HasSubstr;
using namespace std::chrono_literals;

namespace
{
    // A fixture that cannot be opened fails the test but does not end it, since ASSERT macros need
    // a void function. The caller then goes on with the empty data returned here.
    QByteArray readFixture(const QString &name)
    {
        QFile file(QStringLiteral(MELVORA_TEST_DATA_DIR "/core-standin/") + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return file.readAll();
    }

    // Gives a string without its JSON quotes and any other value as JSON text. A substring check
    // can thus be made on an answer of an unexpected type, and the failure message shows what
    // came.
    std::string text(const Json &value)
    {
        return value.is_string() ? value.get<std::string>() : value.dump();
    }

    /// Reads from a socket until the predicate holds for everything read so far.
    QByteArray readUntil(QTcpSocket &socket, const std::function<bool(const QByteArray &)> &done,
        std::chrono::milliseconds timeout = 10s)
    {
        QByteArray received;
        (void)TestWait::until(
            [&] {
                // Reading happens inside the polled condition, so the predicate sees everything so
                // far and not only the latest piece. A closed socket ends the wait too, so the
                // caller must have begun to connect: a fresh socket is unconnected and would end
                // it at once.
                received += socket.readAll();
                return done(received) || socket.state() == QAbstractSocket::UnconnectedState;
            },
            timeout);
        // Picks up bytes that came after the last read in the condition. A timeout is not
        // reported, so callers have to check the content of what they get.
        received += socket.readAll();
        return received;
    }
}

class CoreStandinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_home = m_dir.path() + QStringLiteral("/home");
        // Port 0 lets the system choose a free port. The server keeps listening through the whole
        // test, so connects to this port succeed even when nobody takes the pending connection.
        ASSERT_TRUE(m_openServer.listen(QHostAddress::LocalHost, 0));
        m_closedPort = Loopback::freePort();
        m_mixedPort = Loopback::freePort();
        m_http = std::make_unique<TestHttpServer>();
        TestHttpResponse hello;
        hello.body = "hello world";
        m_http->route(QStringLiteral("/hello"), hello);
        TestHttpResponse provider;
        provider.body = readFixture(QStringLiteral("provider-remote.yaml"));
        // SetupConfigLoadsGroupsAndProvidersInOrder expects these numbers back as Upload 1,
        // Download 2, Total 30 and Expire 1700000000 in the provider's subscription info.
        provider.headers = { { "subscription-userinfo", "upload=1; download=2; total=30; expire=1700000000" } };
        m_http->route(QStringLiteral("/provider.yaml"), provider);
        TestHttpResponse geo;
        geo.body = "GEOIP-DATA";
        m_http->route(QStringLiteral("/geo/geoip.dat"), geo);
        m_harness = std::make_unique<CoreHarness>(m_dir.path() + QStringLiteral("/core.sock"));
    }

    // Ends the core and its server while the HTTP server, the open port and the directory with the
    // socket are still there. Left to the members' destruction, this would rest on their order of
    // declaration.
    void TearDown() override { m_harness.reset(); }

    // A failed ASSERT leaves only this helper and not the calling test, which runs on with the
    // failure recorded. The same holds for initCore and startWithProfile.
    void startCore(const QProcessEnvironment &environment = {}) { ASSERT_TRUE(m_harness->start(environment)); }

    void initCore()
    {
        // The parameters travel as JSON text inside the request's data and not as a nested object,
        // hence dump(). Other methods with several parameters are called the same way.
        const Json params { { "home-dir", m_home.toStdString() }, { "version", 14 } };
        ASSERT_EQ(m_harness->call(QStringLiteral("initClash"), params.dump()), Json(true));
    }

    // Reads the ports at the time of the call. A test that changes m_mixedPort and renders again
    // therefore gets a profile for the new port, as the test of occupied ports does.
    QByteArray renderProfile() const
    {
        QByteArray profile = readFixture(QStringLiteral("profile.yaml"));
        profile.replace("@MIXED_PORT@", QByteArray::number(m_mixedPort));
        profile.replace("@OPEN_PORT@", QByteArray::number(m_openServer.serverPort()));
        profile.replace("@CLOSED_PORT@", QByteArray::number(m_closedPort));
        profile.replace("@HTTP_PORT@", QByteArray::number(m_http->port()));
        return profile;
    }

    void writeHomeFiles()
    {
        // This is the file behind the provider named local-file. The side-load test later reads it
        // back from this path to see that the core replaced it.
        TestFiles::writeFile(
            m_home + QStringLiteral("/providers/local.yaml"), readFixture(QStringLiteral("provider-local.yaml")));
        TestFiles::writeFile(
            m_home + QStringLiteral("/rules/blocked.yaml"), readFixture(QStringLiteral("rules-blocked.yaml")));
    }

    /// Starts, initialises and loads the profile fixture.
    void startWithProfile(const Json &selectedMap = Json::object(), const QString &testUrl = QString(),
        const QProcessEnvironment &environment = {})
    {
        // The order is needed: the core must run before it can be initialised, and setupConfig is
        // given no path. It reads config.yaml from the home directory that initClash named, so the
        // files have to be in place before that call.
        startCore(environment);
        initCore();
        writeHomeFiles();
        TestFiles::writeFile(m_home + QStringLiteral("/config.yaml"), renderProfile());
        const Json params { { "selected-map", selectedMap }, { "test-url", testUrl.toStdString() } };
        ASSERT_EQ(m_harness->call(QStringLiteral("setupConfig"), params.dump()), Json(""));
    }

    Json proxies() { return m_harness->call(QStringLiteral("getProxies")); }

    // Asks the core anew each time, so the result is the state at that moment and not a cached
    // one. A name the core does not list gives null.
    Json group(const std::string &name) { return proxies()["proxies"][name]; }

    /// A network manager that goes through the core's mixed port.
    std::unique_ptr<QNetworkAccessManager> proxiedNetwork(QNetworkProxy::ProxyType type)
    {
        auto network = std::make_unique<QNetworkAccessManager>();
        // Takes the port from m_mixedPort now; a manager made earlier keeps the old port when a
        // test moves the listener.
        network->setProxy(QNetworkProxy(type, QStringLiteral("127.0.0.1"), m_mixedPort));
        return network;
    }

    std::unique_ptr<QNetworkReply> get(QNetworkAccessManager &network, const QUrl &url)
    {
        // The manager is the parent of the reply it returns. The reply must therefore be destroyed
        // first, or both the manager and this pointer would delete it; callers get that by
        // declaring the manager before the reply.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
        EXPECT_TRUE(TestWait::until([&] { return reply->isFinished(); }, 15s)) << url.toString().toStdString();
        return reply;
    }

    /// Opens a CONNECT tunnel through the mixed port; returns the status line.
    QByteArray openTunnel(QTcpSocket &socket, const QByteArray &authority)
    {
        socket.connectToHost(QHostAddress::LocalHost, m_mixedPort);
        EXPECT_TRUE(TestWait::until([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        // Waits for the blank line that ends the head. Bytes of the tunnel that arrive together
        // with the head are read here as well and dropped, so a destination that speaks first
        // could lose its opening bytes.
        const QByteArray answer = readUntil(socket, [](const QByteArray &r) { return r.contains("\r\n\r\n"); });
        return answer.left(answer.indexOf("\r\n"));
    }

    QTemporaryDir m_dir;
    QString m_home;
    QTcpServer m_openServer;
    quint16 m_closedPort = 0;
    // The port the core is expected to listen on. Tests that move the listener must update it,
    // because renderProfile, proxiedNetwork and openTunnel all read it.
    quint16 m_mixedPort = 0;
    std::unique_ptr<TestHttpServer> m_http;
    std::unique_ptr<CoreHarness> m_harness;
};

TEST_F(CoreStandinTest, InitialisesItsHomeDirectory)
{
    startCore();
    EXPECT_EQ(m_harness->call(QStringLiteral("getIsInit")), Json(false));
    // A relative path is refused with false, and the refusal leaves the core usable: the proper
    // call that follows succeeds.
    EXPECT_EQ(
        m_harness->call(QStringLiteral("initClash"), Json { { "home-dir", "relative/home" } }.dump()), Json(false));
    initCore();
    // The test only composed this path and never created the directory, so its existence shows
    // that initClash did.
    EXPECT_TRUE(QFileInfo(m_home).isDir());
    EXPECT_EQ(m_harness->call(QStringLiteral("getIsInit")), Json(true));
    // Before a configuration is loaded the core answers with empty state.
    const Json empty = proxies();
    EXPECT_TRUE(empty["all"].is_array());
}

// One configuration text and the answer expected for it; name labels the case in the test output.
struct ValidationCase
{
    const char *name;
    const char *yaml; // "@PROFILE@" stands for the whole profile fixture
    const char *error; // empty: valid
};

// Adds the parameter interface to the existing fixture. TestWithParam would not do as a second
// base, since it derives from testing::Test just as CoreStandinTest does.
class CoreValidationTest : public CoreStandinTest, public ::testing::WithParamInterface<ValidationCase>
{
};

TEST_P(CoreValidationTest, AnswersEmptyForValidConfigurationsAndTheErrorOtherwise)
{
    const ValidationCase &c = GetParam();
    startCore();
    initCore();
    // The table of cases is built before any fixture exists, so it cannot hold the profile with
    // its ports. The marker is replaced here, when the ports are known.
    const QByteArray yaml = QByteArray(c.yaml) == "@PROFILE@" ? renderProfile() : QByteArray(c.yaml);
    const QString path = m_dir.path() + QStringLiteral("/validate.yaml");
    TestFiles::writeFile(path, yaml);
    // The file lies beside the home directory and not in it; validateConfig reads it all the same,
    // whereas provider paths in a configuration have to stay inside home.
    const Json answer = m_harness->call(QStringLiteral("validateConfig"), path.toStdString());
    ASSERT_TRUE(answer.is_string());
    // The two outcomes need different checks: every string contains the empty string, so a
    // substring check would let any error pass for a valid configuration.
    if (*c.error)
        EXPECT_THAT(answer.get<std::string>(), HasSubstr(c.error));
    else
        EXPECT_EQ(answer.get<std::string>(), "");
}

// Each failing case breaks one rule and names a piece of the message it should cause. For example,
// port 70000 lies above 65535, and the loop case leads from A to B and back to A. The type URLTest
// is the form getProxies reports, yet it is refused in a configuration. The last case shows that
// optional group settings may be null.
INSTANTIATE_TEST_SUITE_P(Configurations, CoreValidationTest,
    ::testing::Values(ValidationCase { "profile", "@PROFILE@", "" },
        ValidationCase { "minimal", "mixed-port: 7890\nrules:\n  - MATCH,DIRECT\n", "" },
        ValidationCase { "empty", "", "is empty" },
        ValidationCase { "syntax", "proxies: [\n  - name: a\n", "error at line" },
        ValidationCase { "notMap", "- a\n- b\n", "map of settings" },
        ValidationCase { "missingServer", "proxies:\n  - {name: a, type: ss, port: 1}\n", "missing server" },
        ValidationCase { "badPort", "proxies:\n  - {name: a, type: ss, server: h, port: 70000}\n", "invalid port" },
        ValidationCase {
            "unknownProxyType", "proxies:\n  - {name: a, type: warp, server: h, port: 1}\n", "unsupported proxy type" },
        ValidationCase { "duplicate",
            "proxies:\n  - {name: a, type: ss, server: h, port: 1}\n  - {name: a, type: ss, server: h, port: 2}\n",
            "duplicate name" },
        ValidationCase {
            "unknownMember", "proxy-groups:\n  - {name: G, type: select, proxies: [nope]}\n", "'nope' not found" },
        ValidationCase { "groupTypeName", "proxy-groups:\n  - {name: G, type: URLTest, proxies: [DIRECT]}\n",
            "unsupported group type" },
        ValidationCase { "emptyGroup", "proxy-groups:\n  - {name: G, type: select}\n", "`use` or `proxies` missing" },
        ValidationCase { "loop",
            "proxy-groups:\n  - {name: A, type: select, proxies: [B]}\n  - {name: B, type: select, proxies: [A]}\n",
            "loop is detected" },
        ValidationCase { "unknownTarget", "rules:\n  - DOMAIN,a.com,Nowhere\n", "proxy [Nowhere] not found" },
        ValidationCase { "unknownRuleType", "rules:\n  - DOMAINS,a.com,DIRECT\n", "unsupported rule type" },
        ValidationCase { "unknownRuleSet", "rules:\n  - RULE-SET,none,DIRECT\n", "rule set [none] not found" },
        ValidationCase { "unbalancedLogic", "rules:\n  - AND,((DOMAIN,a.com),DIRECT\n", "unbalanced parentheses" },
        ValidationCase { "providerOutsideHome", "proxy-providers:\n  p: {type: file, path: /etc/passwd}\n",
            "not subpath of home directory" },
        ValidationCase { "providerEscapesHome", "proxy-providers:\n  p: {type: file, path: ../../outside.yaml}\n",
            "not subpath of home directory" },
        ValidationCase {
            "providerFileUrl", "proxy-providers:\n  p: {type: http, url: 'file:///etc/passwd'}\n", "http or https" },
        ValidationCase { "customGroupWithNulls",
            "proxies:\n  - {name: a, type: ss, server: h, port: 1}\nproxy-groups:\n"
            "  - {profileId: 1, id: 2, name: G, type: select, proxies: [a], use: null, interval: null,"
            " lazy: null, hidden: null, icon: null, order: null}\n",
            "" }),
    CaseName());

TEST_F(CoreStandinTest, SetupConfigLoadsGroupsAndProvidersInOrder)
{
    // Balance is no select group and Ghost no group at all, but such entries in the selected map
    // do not make the load fail: startWithProfile checks that it succeeded.
    startWithProfile(Json { { "Proxy", "fast" }, { "Balance", "vm-2" }, { "Ghost", "x" } });
    // The remote provider is fetched after the load and announced.
    ASSERT_TRUE(m_harness->waitForEvent(QStringLiteral("loaded"), [](const Json &d) { return d == "remote"; }));

    const Json all = proxies();
    std::vector<std::string> names = all["all"].get<std::vector<std::string>>();
    // Must stop the test here, because the comparison takes the first seven names by iterator and
    // would run past the end of a shorter list. Names after the seventh are left unchecked.
    ASSERT_GE(names.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 7),
        (std::vector<std::string> { "GLOBAL", "Proxy", "Auto", "Backup", "Balance", "Chain", "FromProviders" }));

    const Json &p = all["proxies"];
    EXPECT_EQ(p["Proxy"]["type"], "Selector");
    EXPECT_EQ(p["Auto"]["type"], "URLTest");
    EXPECT_EQ(p["Backup"]["type"], "Fallback");
    EXPECT_EQ(p["Balance"]["type"], "LoadBalance");
    EXPECT_EQ(p["Chain"]["type"], "Relay");
    EXPECT_EQ(p["GLOBAL"]["type"], "Selector");
    EXPECT_EQ(p["Proxy"]["all"], (Json { "Auto", "fast", "dead", "vm-1", "DIRECT" }));
    EXPECT_EQ(p["Proxy"]["now"], "fast") << "the selected map applies";
    EXPECT_EQ(p["Auto"]["now"], "dead") << "untested url-test groups use their first member";
    EXPECT_EQ(p["Auto"]["testUrl"], "http://www.gstatic.com/generate_204");
    EXPECT_EQ(p["Balance"]["hidden"], true);
    EXPECT_EQ(p["Proxy"]["hidden"], false);
    EXPECT_FALSE(p["Chain"].contains("now"));
    // HK-1 and HK-2 come from the local file and HK-remote from the fetched one, so this needs the
    // wait for the loaded event above. The local file has three entries, as its count below shows,
    // and the filter leaves two of them.
    EXPECT_EQ(p["FromProviders"]["all"], (Json { "HK-1", "HK-2", "HK-remote" })) << "filtered provider members";
    EXPECT_EQ(p["FromProviders"]["icon"], "https://icons.example/hk.png");
    EXPECT_EQ(p["fast"]["type"], "Shadowsocks");
    EXPECT_EQ(p["vm-2"]["type"], "Vmess") << "the merge key supplied the type";
    EXPECT_EQ(p["DIRECT"]["type"], "Direct");
    EXPECT_THAT(p["GLOBAL"]["all"].get<std::vector<std::string>>(), ::testing::Contains("Chain"));

    const Json providers = m_harness->callJsonText(QStringLiteral("getExternalProviders"));
    // The entries are checked by index, so their order is part of the test: the two proxy
    // providers come first, then the rule provider.
    ASSERT_EQ(providers.size(), 3u);
    EXPECT_EQ(providers[0]["name"], "local-file");
    EXPECT_EQ(providers[0]["type"], "Proxy");
    EXPECT_EQ(providers[0]["vehicle-type"], "File");
    EXPECT_EQ(providers[0]["count"], 3);
    EXPECT_TRUE(providers[0]["subscription-info"].is_null());
    EXPECT_EQ(providers[1]["name"], "remote");
    EXPECT_EQ(providers[1]["vehicle-type"], "HTTP");
    EXPECT_EQ(providers[1]["count"], 1);
    EXPECT_EQ(providers[1]["subscription-info"],
        (Json { { "Upload", 1 }, { "Download", 2 }, { "Total", 30 }, { "Expire", 1700000000 } }));
    // An invalid date results when the text is not ISO 8601, so this checks the form of the time
    // and not its value.
    EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(providers[1]["update-at"]), Qt::ISODateWithMs).isValid());
    EXPECT_THAT(text(providers[1]["path"]), HasSubstr(m_home.toStdString())) << "cached inside home";
    EXPECT_EQ(providers[2]["name"], "blocked");
    EXPECT_EQ(providers[2]["type"], "Rule");
    EXPECT_EQ(providers[2]["count"], 1);

    const Json one = m_harness->callJsonText(QStringLiteral("getExternalProvider"), "local-file");
    EXPECT_EQ(one["name"], "local-file");
    EXPECT_EQ(m_harness->call(QStringLiteral("getExternalProvider"), "nope"), Json(""));
}

TEST_F(CoreStandinTest, ChangeProxySelectsOnlyMembersOfSelectGroups)
{
    startWithProfile();
    EXPECT_EQ(m_harness->call(
                  QStringLiteral("changeProxy"), Json { { "group-name", "Proxy" }, { "proxy-name", "vm-1" } }.dump()),
        Json(""));
    EXPECT_EQ(group("Proxy")["now"], "vm-1");
    // A group can itself be a member: GLOBAL accepts Proxy, which is another group.
    EXPECT_EQ(m_harness->call(
                  QStringLiteral("changeProxy"), Json { { "group-name", "GLOBAL" }, { "proxy-name", "Proxy" } }.dump()),
        Json(""));
    EXPECT_EQ(group("GLOBAL")["now"], "Proxy");

    struct Refusal
    {
        const char *group;
        const char *proxy;
        const char *error;
    };
    // The refusals differ in cause: HK-1 exists but is no member of Proxy, Auto is a url-test
    // group and chooses for itself, and Ghost names no group.
    for (const Refusal &r : { Refusal { "Proxy", "HK-1", "not found in group" },
             Refusal { "Auto", "fast", "not a Selector" }, Refusal { "Ghost", "fast", "group [Ghost] not found" } }) {
        // A refusal is no failed request: call() still demands code 0, and the reason arrives as
        // text in the data.
        const Json answer = m_harness->call(
            QStringLiteral("changeProxy"), Json { { "group-name", r.group }, { "proxy-name", r.proxy } }.dump());
        EXPECT_THAT(text(answer), HasSubstr(r.error)) << r.group << "/" << r.proxy;
    }
    EXPECT_EQ(group("Proxy")["now"], "vm-1") << "refusals change nothing";
}

TEST_F(CoreStandinTest, BadOrEmptyConfigurationIsReportedAndTheLoadedOneStays)
{
    startWithProfile();
    TestFiles::writeFile(
        m_home + QStringLiteral("/config.yaml"), "proxy-groups:\n  - {name: G, type: select, proxies: [nope]}\n");
    // Used for both loads below, since setupConfig takes its configuration from the file and only
    // the selections and test URL from here.
    const Json params { { "selected-map", Json::object() }, { "test-url", "" } };
    EXPECT_THAT(text(m_harness->call(QStringLiteral("setupConfig"), params.dump())), HasSubstr("'nope' not found"));
    // A new configuration therefore has to be checked in full before it replaces the one in force;
    // a load that changed the groups step by step would fail here.
    EXPECT_EQ(group("Proxy")["type"], "Selector") << "the earlier configuration is still in force";

    TestFiles::writeFile(m_home + QStringLiteral("/config.yaml"), "");
    const std::string empty = text(m_harness->call(QStringLiteral("setupConfig"), params.dump()));
    EXPECT_TRUE(QString::fromStdString(empty).endsWith(QStringLiteral("is empty"))) << empty;
}

TEST_F(CoreStandinTest, GetConfigReportsTheProfileWithItsRulesUnderRule)
{
    startCore();
    initCore();
    const QString path = m_dir.path() + QStringLiteral("/profile.yaml");
    TestFiles::writeFile(path, renderProfile());
    // Uses request() in place of call() to see the reply's code: it is 0 here, and -1 with the
    // reason as data for the missing file below.
    const auto answer = m_harness->request(QStringLiteral("getConfig"), path.toStdString());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ((*answer)["code"], 0);
    const Json &document = (*answer)["data"];
    ASSERT_TRUE(document.is_object());
    // The core returns the list under "rule" and drops the "rules" key it has in the file, so a
    // reader must not look for the old name.
    EXPECT_FALSE(document.contains("rules"));
    ASSERT_TRUE(document["rule"].is_array());
    EXPECT_EQ(document["rule"].front(), "DOMAIN,blocked.test,REJECT");
    EXPECT_EQ(document["rule"].back(), "MATCH,DIRECT");
    // Json is the ordered variant of the library's type, so items() follows the order of the
    // reply. A sorted map would give log-level, mixed-port, mode and fail the comparison.
    std::vector<std::string> keys;
    for (const auto &[key, value] : document.items())
        keys.push_back(key);
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
        (std::vector<std::string> { "mixed-port", "mode", "log-level" }))
        << "document order is kept";
    EXPECT_EQ(document["proxies"][3]["name"], "vm-2");
    EXPECT_EQ(document["proxies"][3]["server"], "127.0.0.1");
    EXPECT_EQ(document["mixed-port"], m_mixedPort) << "numbers stay numbers";

    const auto missing = m_harness->request(
        QStringLiteral("getConfig"), QString(m_dir.path() + QStringLiteral("/none.yaml")).toStdString());
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ((*missing)["code"], -1);
    EXPECT_THAT(text((*missing)["data"]), HasSubstr("cannot read configuration file"));
}

TEST_F(CoreStandinTest, AsyncTestDelayMeasuresATcpConnectAndSendsTheDelayEvent)
{
    startWithProfile();
    // Names under .invalid never resolve, so a delay measured with this URL cannot come from
    // fetching it. The reply still repeats the URL it was given.
    auto testDelay = [&](const char *name) {
        const Json params { { "proxy-name", name }, { "timeout", 8000 },
            { "test-url", "http://probe.invalid/generate_204" } };
        return m_harness->callJsonText(QStringLiteral("asyncTestDelay"), params.dump());
    };

    const Json fast = testDelay("fast");
    EXPECT_EQ(fast["name"], "fast");
    EXPECT_EQ(fast["url"], "http://probe.invalid/generate_204");
    EXPECT_GE(fast["value"].get<int>(), 1) << "a loopback connect still counts as at least 1 ms";
    // waitForEvent searches the events already stored as well, so it makes no difference whether
    // the event came before or after the reply.
    EXPECT_TRUE(m_harness->waitForEvent(QStringLiteral("delay"), [](const Json &d) { return d["name"] == "fast"; }));

    const Json dead = testDelay("dead");
    EXPECT_EQ(dead["value"], -1);
    // An unknown name is reported like a proxy that does not answer, with -1 and not with an
    // error.
    EXPECT_EQ(testDelay("nobody")["value"], -1);

    // The url-test group now prefers the member that answered.
    EXPECT_EQ(group("Auto")["now"], "fast");
    // A group is measured through the member it currently uses, but the result carries the name
    // that was asked for.
    const Json viaGroup = testDelay("Auto");
    EXPECT_EQ(viaGroup["name"], "Auto");
    EXPECT_GE(viaGroup["value"].get<int>(), 1);

    const Json deadEntry = group("dead");
    EXPECT_EQ(deadEntry["alive"], false);
    ASSERT_FALSE(deadEntry["history"].empty());
    // The same failure has two forms: the reply to the delay test gives -1, while the history
    // records it as 0.
    EXPECT_EQ(deadEntry["history"].back()["delay"], 0);
    EXPECT_EQ(group("Backup")["now"], "vm-2") << "fallback skips the member that failed";
}

TEST_F(CoreStandinTest, MixedPortCarriesHttpSocksAndConnectRequests)
{
    startWithProfile();
    EXPECT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));
    EXPECT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true)) << "starting twice is harmless";

    // One port serves both protocols, so the core has to tell them apart from what the client
    // sends.
    for (auto type : { QNetworkProxy::HttpProxy, QNetworkProxy::Socks5Proxy }) {
        // Empties the log of the previous round, so that the count of one below concerns this
        // proxy type alone.
        m_http->clearLog();
        auto network = proxiedNetwork(type);
        auto reply = get(*network, m_http->url(QStringLiteral("/hello?x=1")));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
        EXPECT_EQ(reply->readAll(), QByteArray("hello world"));
        ASSERT_EQ(m_http->requests(QStringLiteral("/hello")).size(), 1);
        const TestHttpRequest seen = m_http->requests(QStringLiteral("/hello")).first();
        EXPECT_FALSE(seen.proxied) << "the core forwards to the destination itself";
        EXPECT_EQ(seen.query, QStringLiteral("x=1"));
        // This header is addressed to the proxy, so it must not travel on to the destination.
        EXPECT_FALSE(seen.hasHeader("Proxy-Connection"));
    }

    QTcpSocket tunnel;
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(m_http->port());
    EXPECT_EQ(openTunnel(tunnel, authority), QByteArray("HTTP/1.1 200 Connection established"));
    // Sent through the open tunnel in plain form, with only the path in the request line, since
    // the HTTP server is now the direct partner.
    tunnel.write("GET /hello HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n");
    const QByteArray response = readUntil(tunnel, [](const QByteArray &r) { return r.contains("hello world"); });
    EXPECT_THAT(response.toStdString(), HasSubstr("hello world"));

    EXPECT_EQ(m_harness->call(QStringLiteral("stopListener")), Json(true));
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, m_mixedPort);
    // connectToHost leaves the unconnected state at once, so coming back to it means that the
    // attempt has ended and the port no longer serves.
    EXPECT_TRUE(TestWait::until([&] { return refused.state() == QAbstractSocket::UnconnectedState; }));
}

TEST_F(CoreStandinTest, TestUrlAndConnectivityChecksAreAnsweredLocally)
{
    startWithProfile(Json::object(), QStringLiteral("http://probe.invalid/check"));
    ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));
    auto network = proxiedNetwork(QNetworkProxy::HttpProxy);

    // Neither host can be resolved, so a 204 can come only from the core itself. The third address
    // has the same kind of host and gets 502, which shows that the 204 is not given for every name
    // that cannot be resolved.
    for (const char *url : { "http://probe.invalid/check", "http://connectivity.invalid/generate_204" }) {
        auto reply = get(*network, QUrl(QString::fromLatin1(url)));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204) << url;
    }
    auto unreachable = get(*network, QUrl(QStringLiteral("http://nowhere.invalid/page")));
    EXPECT_EQ(unreachable->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 502);
}

TEST_F(CoreStandinTest, ConnectionsFollowTheRulesAndCanBeListedAndClosed)
{
    startWithProfile();
    // Sent without waiting for the reply; the log line is awaited further down, after the
    // connections have been made.
    m_harness->send(QStringLiteral("startLog"));
    ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));

    // 127.0.0.1:<http port> meets the sub-rule, which sends it to Balance.
    QTcpSocket toHttp;
    const QByteArray httpAuthority = "127.0.0.1:" + QByteArray::number(m_http->port());
    ASSERT_EQ(openTunnel(toHttp, httpAuthority), QByteArray("HTTP/1.1 200 Connection established"));
    // Any other loopback port falls to the IP-CIDR rule: Proxy -> Auto -> dead.
    QTcpSocket toOpen;
    ASSERT_EQ(openTunnel(toOpen, "127.0.0.1:" + QByteArray::number(m_openServer.serverPort())),
        QByteArray("HTTP/1.1 200 Connection established"));
    // Waits until the core has announced the second connection, so that the listing below holds
    // both. The port is compared as text because the metadata carries it as a string.
    ASSERT_TRUE(m_harness->waitForEvent(QStringLiteral("request"),
        [&](const Json &d) { return d["metadata"]["destinationPort"] == std::to_string(m_openServer.serverPort()); }));

    // Moves bytes both ways through the first tunnel, without which its upload and download
    // counters could not be above zero. There is no Connection: close, as the tunnel must still be
    // open for the listing.
    toHttp.write("GET /hello HTTP/1.1\r\nHost: " + httpAuthority + "\r\n\r\n");
    (void)readUntil(toHttp, [](const QByteArray &r) { return r.contains("hello world"); });

    const Json listing = m_harness->callJsonText(QStringLiteral("getConnections"));
    // The connections are listed in the order they were opened, so index 0 is the tunnel to the
    // HTTP server and index 1 the one to the open port.
    ASSERT_EQ(listing["connections"].size(), 2u);
    const Json &viaSubRule = listing["connections"][0];
    EXPECT_EQ(viaSubRule["chains"], (Json { "vm-1", "Balance" }));
    EXPECT_EQ(viaSubRule["rule"], "DstPort");
    EXPECT_EQ(viaSubRule["rulePayload"], std::to_string(m_http->port()));
    EXPECT_EQ(viaSubRule["metadata"]["destinationIP"], "127.0.0.1");
    EXPECT_EQ(viaSubRule["metadata"]["type"], "HTTPS");
    EXPECT_EQ(viaSubRule["metadata"]["network"], "tcp");
    EXPECT_GT(viaSubRule["upload"].get<int>(), 0);
    EXPECT_GT(viaSubRule["download"].get<int>(), 0);
    EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(viaSubRule["start"]), Qt::ISODateWithMs).isValid());
    const Json &viaCidr = listing["connections"][1];
    // The chain starts at the proxy used and ends at the group the rule named: Proxy chose Auto
    // and Auto chose dead, listed in reverse. The tunnel opens although dead fails its delay
    // tests, so the chain tells which way was chosen and not that this proxy's server was reached.
    EXPECT_EQ(viaCidr["chains"], (Json { "dead", "Auto", "Proxy" }));
    EXPECT_EQ(viaCidr["rule"], "IPCIDR");

    const Json total = m_harness->callJsonText(QStringLiteral("getTotalTraffic"), false);
    EXPECT_GT(total["up"].get<int>(), 0);
    EXPECT_GT(total["down"].get<int>(), 0);
    // The two answers can be equal only while no bytes move between the calls; both tunnels are
    // quiet by now.
    EXPECT_EQ(m_harness->callJsonText(QStringLiteral("getTotalTraffic"), true), total) << "both went through proxies";
    EXPECT_TRUE(m_harness->waitForEvent(QStringLiteral("log"), [](const Json &d) {
        return d["LogLevel"] == "info" && QString::fromStdString(d["Payload"]).startsWith(QStringLiteral("[TCP] "));
    }));

    // Uses the id from the earlier listing. Closing by id must reach the client's socket and not
    // only remove the entry, which the next line checks.
    EXPECT_EQ(m_harness->call(QStringLiteral("closeConnection"), text(viaSubRule["id"])), Json(true));
    EXPECT_TRUE(TestWait::until([&] { return toHttp.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(m_harness->call(QStringLiteral("closeConnection"), "no-such-id"), Json(false));
    EXPECT_EQ(m_harness->callJsonText(QStringLiteral("getConnections"))["connections"].size(), 1u);
    EXPECT_EQ(m_harness->call(QStringLiteral("closeConnections")), Json(true));
    EXPECT_TRUE(TestWait::until([&] { return toOpen.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(m_harness->callJsonText(QStringLiteral("getConnections"))["connections"].empty());

    // Rejected by a rule and by a rule set, before any lookup.
    for (const QByteArray &blocked : { QByteArray("blocked.test:443"), QByteArray("x.ads.test:443") }) {
        QTcpSocket rejected;
        EXPECT_EQ(openTunnel(rejected, blocked), QByteArray("HTTP/1.1 403 Forbidden")) << blocked.toStdString();
    }

    // In direct mode every connection goes straight out.
    EXPECT_EQ(m_harness->call(QStringLiteral("updateConfig"), Json { { "mode", "direct" } }.dump()), Json(""));
    // The same destination went through vm-1 and Balance above. In direct mode its chain has the
    // single entry DIRECT, so the rules were not applied to it.
    QTcpSocket direct;
    ASSERT_EQ(openTunnel(direct, httpAuthority), QByteArray("HTTP/1.1 200 Connection established"));
    const Json directListing = m_harness->callJsonText(QStringLiteral("getConnections"));
    ASSERT_EQ(directListing["connections"].size(), 1u);
    EXPECT_EQ(directListing["connections"][0]["chains"], (Json { "DIRECT" }));
}

TEST_F(CoreStandinTest, LogEventsFlowOnlyAfterStartLogAndFollowTheLevel)
{
    startWithProfile();
    const Json select { { "group-name", "Proxy" }, { "proxy-name", "fast" } };
    ASSERT_EQ(m_harness->call(QStringLiteral("changeProxy"), select.dump()), Json(""));
    // The same call does produce a line once startLog has been given, as the next step shows; here
    // the line must not be sent.
    EXPECT_TRUE(m_harness->events(QStringLiteral("log")).isEmpty());

    ASSERT_EQ(m_harness->call(QStringLiteral("startLog")), Json(true));
    ASSERT_EQ(m_harness->call(QStringLiteral("changeProxy"), select.dump()), Json(""));
    ASSERT_TRUE(m_harness->waitForEvent(QStringLiteral("log"),
        [](const Json &d) { return d["LogLevel"] == "info" && d["Payload"] == "[Proxy] Proxy selected fast"; }));

    ASSERT_EQ(m_harness->call(QStringLiteral("updateConfig"), Json { { "log-level", "warning" } }.dump()), Json(""));
    // Counted after the level was changed, so lines sent up to then do not disturb the comparison.
    const qsizetype before = m_harness->events(QStringLiteral("log")).size();
    ASSERT_EQ(m_harness->call(QStringLiteral("changeProxy"), select.dump()), Json(""));
    // Also serves as a marker: the link keeps its order, so a line sent before this reply would
    // already be in the count below.
    ASSERT_EQ(m_harness->call(QStringLiteral("stopLog")), Json(true));
    EXPECT_EQ(m_harness->events(QStringLiteral("log")).size(), before) << "info lines are below the level";
}

TEST_F(CoreStandinTest, DeleteFileStaysInsideTheHomeDirectory)
{
    startCore();
    initCore();
    const QString inside = m_home + QStringLiteral("/profiles/1.yaml");
    const QString folder = m_home + QStringLiteral("/providers/9");
    const QString outside = m_dir.path() + QStringLiteral("/outside.txt");
    TestFiles::writeFile(inside, "x");
    // Lies two levels below the folder that is deleted, so the deletion has to be recursive to
    // succeed.
    TestFiles::writeFile(folder + QStringLiteral("/a/b.yaml"), "x");
    TestFiles::writeFile(outside, "keep");
    // The first argument is the target and the second the link. The link lies inside home and
    // points outside it, so following it would delete the wrong file.
    ASSERT_TRUE(QFile::link(outside, m_home + QStringLiteral("/link")));

    EXPECT_EQ(m_harness->call(QStringLiteral("deleteFile"), inside.toStdString()), Json(""));
    EXPECT_FALSE(QFileInfo::exists(inside));
    EXPECT_EQ(m_harness->call(QStringLiteral("deleteFile"), folder.toStdString()), Json(""));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Nothing exists at this path; deleting it counts as done and not as an error.
    EXPECT_EQ(m_harness->call(QStringLiteral("deleteFile"), QString(m_home + QStringLiteral("/never")).toStdString()),
        Json(""));

    // The link itself goes; what it points at stays.
    EXPECT_EQ(m_harness->call(QStringLiteral("deleteFile"), QString(m_home + QStringLiteral("/link")).toStdString()),
        Json(""));
    // isSymLink looks at the entry itself, where exists() would follow the link to its target.
    EXPECT_FALSE(QFileInfo(m_home + QStringLiteral("/link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside));

    // These leave home in different ways: by an absolute path, by climbing out of home, and by a
    // relative path. Home itself is refused too, so only what lies below it can be deleted.
    for (const QString &path : QStringList { outside, m_home + QStringLiteral("/../outside.txt"),
             QStringLiteral("../outside.txt"), m_home, QStringLiteral("/") }) {
        EXPECT_THAT(text(m_harness->call(QStringLiteral("deleteFile"), path.toStdString())),
            HasSubstr("not subpath of home directory"))
            << path.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo(m_home).isDir());
}

TEST_F(CoreStandinTest, ProvidersUpdateAndSideLoadIntoTheirFiles)
{
    startWithProfile();
    ASSERT_TRUE(m_harness->waitForEvent(QStringLiteral("loaded"), [](const Json &d) { return d == "remote"; }));
    // Taken after the loaded event, when the first fetch is over; otherwise that fetch could be
    // counted as the one requested next.
    const int fetches = m_http->requestCount(QStringLiteral("/provider.yaml"));
    EXPECT_EQ(m_harness->call(QStringLiteral("updateExternalProvider"), "remote"), Json(""));
    EXPECT_EQ(m_http->requestCount(QStringLiteral("/provider.yaml")), fetches + 1);
    EXPECT_EQ(
        m_http->requests(QStringLiteral("/provider.yaml")).last().header("User-Agent"), QByteArray("TorvaneCore/1.0"));
    // A provider that is a file can be updated too, though it has nothing to fetch.
    EXPECT_EQ(m_harness->call(QStringLiteral("updateExternalProvider"), "local-file"), Json(""));
    EXPECT_THAT(text(m_harness->call(QStringLiteral("updateExternalProvider"), "nope")), HasSubstr("not found"));

    const QByteArray replacement
        = "proxies:\n  - {name: HK-9, type: ss, server: 127.0.0.1, port: 9, cipher: x, password: y}\n";
    const Json sideLoad { { "providerName", "local-file" }, { "data", replacement.toStdString() } };
    EXPECT_EQ(m_harness->call(QStringLiteral("sideLoadExternalProvider"), sideLoad.dump()), Json(""));
    // The three entries of the fixture have been replaced and not added to, so one remains.
    EXPECT_EQ(m_harness->callJsonText(QStringLiteral("getExternalProvider"), "local-file")["count"], 1);
    QFile stored(m_home + QStringLiteral("/providers/local.yaml"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), replacement);
    // The group follows at once without a new load: HK-1 and HK-2 are gone, and HK-9 passes the
    // group's filter.
    EXPECT_EQ(group("FromProviders")["all"], (Json { "HK-9", "HK-remote" }));

    // This is well-formed YAML, but proxies is a number and not a list. The refusal must come
    // before the stored provider is touched, so its count stays at 1.
    const Json broken { { "providerName", "local-file" }, { "data", "proxies: 3" } };
    EXPECT_THAT(text(m_harness->call(QStringLiteral("sideLoadExternalProvider"), broken.dump())), HasSubstr("proxies"));
    EXPECT_EQ(m_harness->callJsonText(QStringLiteral("getExternalProvider"), "local-file")["count"], 1)
        << "nothing lost";
}

TEST_F(CoreStandinTest, UpdateGeoDataDownloadsIntoTheHomeDirectory)
{
    startWithProfile();
    // The file is saved under geo-name and not under the name it is served by, which is geoip.dat
    // here.
    const Json geoip { { "geo-type", "GEOIP" }, { "geo-name", "GEOIP.dat" } };
    EXPECT_EQ(m_harness->call(QStringLiteral("updateGeoData"), geoip.dump()), Json(""));
    QFile file(m_home + QStringLiteral("/GEOIP.dat"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("GEOIP-DATA"));

    // Joined to home, this name would end up in the directory above it, which is where the test
    // then looks for the file.
    const Json escape { { "geo-type", "GEOIP" }, { "geo-name", "../evil.dat" } };
    EXPECT_THAT(
        text(m_harness->call(QStringLiteral("updateGeoData"), escape.dump())), HasSubstr("invalid geo file name"));
    EXPECT_FALSE(QFileInfo::exists(m_dir.path() + QStringLiteral("/evil.dat")));
    const Json noAddress { { "geo-type", "ASN" }, { "geo-name", "ASN.mmdb" } };
    EXPECT_THAT(
        text(m_harness->call(QStringLiteral("updateGeoData"), noAddress.dump())), HasSubstr("no download address"));
    // Differs from the case before it: an address is known for this type, but the download from it
    // fails, so the message is another one.
    const Json notServed { { "geo-type", "MMDB" }, { "geo-name", "GEOIP.metadb" } };
    EXPECT_THAT(text(m_harness->call(QStringLiteral("updateGeoData"), notServed.dump())), HasSubstr("can't download"));
}

TEST_F(CoreStandinTest, TrafficMemoryAndRunTimeAnswerInTheirForms)
{
    startWithProfile();
    const Json rate = m_harness->callJsonText(QStringLiteral("getTraffic"), true);
    EXPECT_TRUE(rate.contains("up") && rate.contains("down"));
    const std::string memory = text(m_harness->call(QStringLiteral("getMemory")));
    bool ok = false;
    // The figure arrives as text, so it is converted first; ok tells a failed conversion apart
    // from a real zero.
    EXPECT_GT(QString::fromStdString(memory).toLongLong(&ok), 0);
    EXPECT_TRUE(ok) << memory;
    EXPECT_EQ(m_harness->call(QStringLiteral("getRunTime")), Json("0"));
    EXPECT_EQ(m_harness->call(QStringLiteral("resetTraffic")), Json(true));
    EXPECT_EQ(m_harness->call(QStringLiteral("forceGc")), Json(true));
    // Unknown methods get an error the client can read.
    const auto unknown = m_harness->request(QStringLiteral("fly"));
    // The reply names the method "message" and not "fly", but it keeps the request's id, or
    // request() would not have found it.
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ((*unknown)["method"], "message");
    EXPECT_EQ((*unknown)["code"], -1);
}

TEST_F(CoreStandinTest, UpdateConfigMovesTheMixedPortWhileListening)
{
    startWithProfile();
    ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));
    const quint16 newPort = Loopback::freePort();
    ASSERT_EQ(m_harness->call(
                  QStringLiteral("updateConfig"), Json { { "mixed-port", newPort }, { "mode", "global" } }.dump()),
        Json(""));
    // The helpers must follow the move: proxiedNetwork reads this member, and with the old number
    // the request below would go to a port the core has left.
    m_mixedPort = newPort;
    auto network = proxiedNetwork(QNetworkProxy::HttpProxy);
    auto reply = get(*network, m_http->url(QStringLiteral("/hello")));
    EXPECT_EQ(reply->readAll(), QByteArray("hello world"));
    EXPECT_THAT(text(m_harness->call(QStringLiteral("updateConfig"), Json { { "mode", "fast" } }.dump())),
        HasSubstr("unsupported mode"));
}

TEST_F(CoreStandinTest, AMixedPortHeldByAnotherProgramIsReportedInEveryWayItIsOpened)
{
    startWithProfile();
    QTcpServer other;
    // Takes the port before the core opens it. The core has loaded the profile by now, but it
    // listens only once startListener is called.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, m_mixedPort));
    EXPECT_EQ(m_harness->call(QStringLiteral("startListener")), Json(false));
    other.close();
    ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));

    // While listening, a new port that is taken is refused by each path that
    // moves the listener, and nothing is served any more.
    struct Case
    {
        const char *name;
        bool throughSetup; // a loaded configuration, or the parameters
    };
    for (const Case &entry : { Case { "parameters", false }, Case { "configuration", true } }) {
        SCOPED_TRACE(entry.name);
        // Makes both rounds begin with a listening core. In the second round it already listens
        // from the end of the first, and a repeated start still answers true.
        ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));
        QTcpServer holder;
        ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
        const quint16 taken = holder.serverPort();
        Json answer;
        if (entry.throughSetup) {
            // Set before rendering, because renderProfile writes this member into the
            // configuration.
            m_mixedPort = taken;
            TestFiles::writeFile(m_home + QStringLiteral("/config.yaml"), renderProfile());
            answer = m_harness->call(QStringLiteral("setupConfig"), Json { { "selected-map", Json::object() } }.dump());
        } else {
            answer = m_harness->call(QStringLiteral("updateConfig"), Json { { "mixed-port", taken } }.dump());
        }
        EXPECT_THAT(text(answer), HasSubstr("cannot listen on mixed-port " + std::to_string(taken)));
        // The core keeps the new port as its setting although it could not open it: the start is
        // tried on the occupied port again and fails while holder has it.
        EXPECT_FALSE(m_harness->call(QStringLiteral("startListener")).get<bool>());
        holder.close();
        // Brings the fixture into line with the port the core now uses; in the parameters round
        // nothing else has done so.
        m_mixedPort = taken;
        EXPECT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true)) << "the freed port is taken up";
    }
}

// Test switches.

TEST_F(CoreStandinTest, IgnoreSigtermKeepsTheCoreServing)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TORVANE_STANDIN_IGNORE_SIGTERM"), QStringLiteral("1"));
    startCore(environment);
    // On Unix this sends SIGTERM, which the switch above tells the core to ignore.
    m_harness->process().terminate();
    // Still answering after the signal was delivered.
    EXPECT_EQ(m_harness->call(QStringLiteral("getIsInit")), Json(false));
    EXPECT_EQ(m_harness->process().state(), QProcess::Running);
    EXPECT_EQ(m_harness->disconnectedCount(), 0);
}

TEST_F(CoreStandinTest, SigtermEndsTheCoreAndItsConnection)
{
    startCore();
    m_harness->process().terminate();
    EXPECT_TRUE(m_harness->waitExited());
    // The disconnect is reported by the server's own frame, which may be handled after the process
    // has been seen to end, so it is waited for.
    EXPECT_TRUE(TestWait::until([&] { return m_harness->disconnectedCount() == 1; }));
}

TEST_F(CoreStandinTest, ExitsWhenTheClientStopsServing)
{
    startCore();
    // Closes the core's connection from the client's side. The harness calls this function again
    // when it is destroyed.
    melvora_ipc_stop_server();
    EXPECT_TRUE(m_harness->waitExited());
    // Shows that the process ended by itself and not through a signal; only then does the exit
    // code say anything.
    EXPECT_EQ(m_harness->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_harness->process().exitCode(), 0);
}

TEST_F(CoreStandinTest, FailedDroppedMalformedAndPaddedReplies)
{
    QProcessEnvironment environment;
    // Each switch names the method it applies to, so one core can show several faults and still
    // answer other requests normally. The padding is not tied to a method.
    environment.insert(QStringLiteral("TORVANE_STANDIN_FAIL_METHODS"), QStringLiteral("getIsInit"));
    environment.insert(QStringLiteral("TORVANE_STANDIN_DROP_METHODS"), QStringLiteral("forceGc"));
    environment.insert(QStringLiteral("TORVANE_STANDIN_MALFORMED_METHODS"), QStringLiteral("getMemory"));
    environment.insert(QStringLiteral("TORVANE_STANDIN_REPLY_PADDING"), QStringLiteral("60000"));
    startCore(environment);

    const auto failed = m_harness->request(QStringLiteral("getIsInit"));
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ((*failed)["code"], -1);
    EXPECT_THAT(text((*failed)["data"]), HasSubstr("forced failure"));
    // The padding is a member of its own beside the data, so a long reply can still be read in the
    // usual way.
    EXPECT_EQ((*failed)["padding"].get<std::string>().size(), 60000u);

    const QString dropped = m_harness->send(QStringLiteral("forceGc"));
    EXPECT_EQ(m_harness->call(QStringLiteral("getProxies"))["all"].is_array(), true);
    EXPECT_FALSE(m_harness->reply(dropped).has_value()) << "a later reply came, the dropped one never does";

    // Uses send() because this reply can never be matched: without readable JSON there is no id,
    // and the payload ends up in unreadable().
    m_harness->send(QStringLiteral("getMemory"));
    EXPECT_TRUE(TestWait::until([&] { return m_harness->unreadable().size() == 1; }));
    EXPECT_TRUE(m_harness->isConnected()) << "a malformed reply does not break the link";
}

TEST_F(CoreStandinTest, SlowRepliesOvertakenByQuickOnes)
{
    QProcessEnvironment environment;
    // The delay applies to the methods named in the next variable, so forceGc is still answered at
    // once.
    environment.insert(QStringLiteral("TORVANE_STANDIN_REPLY_DELAY_MS"), QStringLiteral("400"));
    environment.insert(QStringLiteral("TORVANE_STANDIN_DELAY_METHODS"), QStringLiteral("getIsInit"));
    startCore(environment);
    const QString slow = m_harness->send(QStringLiteral("getIsInit"));
    EXPECT_EQ(m_harness->call(QStringLiteral("forceGc")), Json(true));
    // The later request has its answer while the first still waits. Replies therefore have to be
    // matched by id and not by order.
    EXPECT_FALSE(m_harness->reply(slow).has_value());
    EXPECT_TRUE(TestWait::until([&] { return m_harness->reply(slow).has_value(); }));
}

TEST_F(CoreStandinTest, OversizedReplyMakesTheServerDropTheCore)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TORVANE_STANDIN_OVERSIZED_METHODS"), QStringLiteral("getIsInit"));
    startCore(environment);
    m_harness->send(QStringLiteral("getIsInit"));
    ASSERT_TRUE(TestWait::until([&] { return m_harness->disconnectedCount() == 1; }));
    // Checked without a further wait, so the error frame has to arrive no later than the
    // disconnect.
    ASSERT_EQ(m_harness->errors().size(), 1);
    EXPECT_THAT(m_harness->errors().first().toStdString(), HasSubstr("exceeds the limit"));
    EXPECT_TRUE(m_harness->waitExited()) << "the core ends with its connection";
}

TEST_F(CoreStandinTest, EventFloodArrivesWholeAndInOrder)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TORVANE_STANDIN_EVENT_FLOOD"), QStringLiteral("3000"));
    environment.insert(QStringLiteral("TORVANE_STANDIN_EVENT_FLOOD_TYPE"), QStringLiteral("delay"));
    startCore(environment);
    // Polls for the exact number, so a surplus event seen in the same poll makes the wait fail
    // just as a missing one does.
    ASSERT_TRUE(TestWait::until([&] { return m_harness->events(QStringLiteral("delay")).size() == 3000; }));
    // events() builds a new list on each call, so it is taken once and not again for each of the
    // 3000 steps. The values run from 0 to 2999.
    const QList<Json> delays = m_harness->events(QStringLiteral("delay"));
    for (int i = 0; i < delays.size(); ++i)
        ASSERT_EQ(delays.at(i)["value"], i);
}

TEST_F(CoreStandinTest, NeverConnectLeavesTheSocketAlone)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TORVANE_STANDIN_NEVER_CONNECT"), QStringLiteral("1"));
    // With the default second argument, start() would wait for a connection that never comes and
    // return false.
    ASSERT_TRUE(m_harness->start(environment, false));
    // That something does not happen can only be shown by letting time pass, so this test takes
    // the full 1.5 seconds when it succeeds.
    EXPECT_FALSE(TestWait::until([&] { return m_harness->connectedCount() > 0; }, 1500ms));
    EXPECT_EQ(m_harness->process().state(), QProcess::Running);
}

TEST_F(CoreStandinTest, CrashRepliesThenSendsTheCrashEventAndDies)
{
    startCore();
    // The core answers first and dies afterwards, so this call still gets its reply.
    EXPECT_EQ(m_harness->call(QStringLiteral("crash")), Json(true));
    EXPECT_TRUE(m_harness->waitForEvent(QStringLiteral("crash"), [](const Json &d) { return d.is_string(); }));
    EXPECT_TRUE(m_harness->waitExited());
    EXPECT_NE(m_harness->process().exitCode(), 0);
    EXPECT_TRUE(TestWait::until([&] { return m_harness->disconnectedCount() == 1; }));
}

TEST_F(CoreStandinTest, ScheduledCrash)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TORVANE_STANDIN_CRASH_AFTER_MS"), QStringLiteral("50"));
    startCore(environment);
    // The crash may come soon after the connection is made, but events are stored as they arrive,
    // so one that was early is still found.
    EXPECT_TRUE(m_harness->waitForEvent(QStringLiteral("crash"), [](const Json &d) { return d == "scheduled crash"; }));
    EXPECT_TRUE(m_harness->waitExited());
}

// Robustness: inputs too deep, too large or too slow for a naive core.

namespace
{
    /// "AND,((AND,((... DOMAIN,a.test ...),(NETWORK,tcp))),(NETWORK,tcp))" nested levels deep.
    QByteArray nestedCondition(int levels)
    {
        // Every level adds the same opening and closing text, 22 characters together. One level
        // gives AND,((DOMAIN,a.test),(NETWORK,tcp)), and 3500 levels give 77,013 characters.
        return QByteArray("AND,((").repeated(levels) + "DOMAIN,a.test"
            + QByteArray("),(NETWORK,tcp))").repeated(levels);
    }

    /// A YAML text of well under 1 KB whose aliases expand to about 100 MB.
    QByteArray aliasBomb()
    {
        // Builds a YAML list of references to one anchor: alias "a" and count 3 give [*a, *a, *a].
        auto list = [](const char *alias, int count) -> QByteArray {
            QByteArray out = "[";
            for (int i = 0; i < count; ++i)
                out += QByteArray(i ? ", *" : "*") + alias;
            return out + "]";
        };
        // Each step multiplies the one before: 1,000 characters, times 100 in x-b, times 100 in
        // x-c, times 10 in x-d make 100,000,000 once written out.
        return "x-a: &a \"" + QByteArray(1000, 'x') + "\"\nx-b: &b " + list("a", 100) + "\nx-c: &c " + list("b", 100)
            + "\nx-d: " + list("c", 10) + "\nrules:\n  - MATCH,DIRECT\n";
    }

    /// A TCP port that accepts connections into its backlog but never reads.
    class SilentSink
    {
    public:
        SilentSink()
        {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            EXPECT_GE(m_fd, 0);
            // A small window, inherited by every connection, keeps the kernel
            // from soaking up much on the sink's behalf.
            const int window = 64 * 1024;
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The address was zeroed, so its port is 0 and the system chooses one; getsockname
            // below reads which.
            EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
            // The class never calls accept. The kernel completes the handshake for connections in
            // the backlog, so a connect succeeds although nobody will read from it.
            EXPECT_EQ(::listen(m_fd, 4), 0);
            socklen_t length = sizeof address;
            EXPECT_EQ(::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
            m_port = ntohs(address.sin_port);
        }
        ~SilentSink() { ::close(m_fd); }
        // A copy would hold the same descriptor, and both destructors would close it.
        SilentSink(const SilentSink &) = delete;
        SilentSink &operator=(const SilentSink &) = delete;

        [[nodiscard]] quint16 port() const { return m_port; }

    private:
        int m_fd = -1;
        quint16 m_port = 0;
    };

    // Builds the extra environment for a start from name and value pairs. It holds only these
    // entries, since CoreHarness::start adds them to the system environment itself.
    QProcessEnvironment switches(std::initializer_list<std::pair<const char *, const char *>> values)
    {
        QProcessEnvironment environment;
        for (const auto &[name, value] : values)
            environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        return environment;
    }
}

TEST_F(CoreStandinTest, ALongChainOfGroupsLoadsAndAnswers)
{
    // On a 256 KB stack 10,000 groups weigh as 100,000 do on the usual 8 MB.
    m_harness->limitStack(256 * 1024);
    // Comes after limitStack, because the limit is taken over when the process is launched and has
    // no effect on one already running.
    startCore();
    initCore();
    constexpr int kGroups = 10'000;
    QByteArray yaml = "proxies:\n  - {name: fast, type: ss, server: 127.0.0.1, port: "
        + QByteArray::number(m_openServer.serverPort()) + ", cipher: x, password: y}\nproxy-groups:\n";
    for (int i = 0; i < kGroups; ++i) {
        // Links each group to the next: G0 leads to G1 and so on up to G9999, whose only member is
        // the proxy fast.
        const QByteArray next = i + 1 < kGroups ? "G" + QByteArray::number(i + 1) : QByteArray("fast");
        yaml += "  - {name: G" + QByteArray::number(i) + ", type: fallback, proxies: [" + next + "]}\n";
    }
    yaml += "rules:\n  - MATCH,G0\n";
    const QString path = m_home + QStringLiteral("/config.yaml");
    TestFiles::writeFile(path, yaml);

    EXPECT_EQ(m_harness->call(QStringLiteral("validateConfig"), path.toStdString()), Json(""));
    const Json params { { "selected-map", Json::object() }, { "test-url", "" } };
    ASSERT_EQ(m_harness->call(QStringLiteral("setupConfig"), params.dump()), Json(""));
    auto testDelay = [&](const std::string &name) {
        const Json delay { { "proxy-name", name }, { "timeout", 8000 }, { "test-url", "http://probe.invalid/" } };
        return m_harness->callJsonText(QStringLiteral("asyncTestDelay"), delay.dump());
    };
    // kGroups - 5 is G9995, so the way leads through G9995 to G9999 and then to fast, which points
    // at the open port.
    EXPECT_GE(testDelay("G" + std::to_string(kGroups - 5))["value"].get<int>(), 1)
        << "five groups down to a working proxy";
    EXPECT_EQ(testDelay("G0")["value"], -1) << "a chain longer than is followed has no proxy at its end";
    EXPECT_EQ(m_harness->process().state(), QProcess::Running);
}

TEST_F(CoreStandinTest, DeeplyNestedRulesAreRefusedAtOnce)
{
    startCore();
    initCore();
    // About 77 KB of nesting, as a rule of the profile.
    const QString path = m_dir.path() + QStringLiteral("/nested.yaml");
    TestFiles::writeFile(path, "rules:\n  - \"" + nestedCondition(3500) + ",DIRECT\"\n  - MATCH,DIRECT\n");
    EXPECT_THAT(
        text(m_harness->call(QStringLiteral("validateConfig"), path.toStdString())), HasSubstr("nested deeper than"));

    // Three levels of the same construction are accepted, so the refusal above concerns the depth
    // and not nesting as such.
    TestFiles::writeFile(path, "rules:\n  - \"" + nestedCondition(3) + ",DIRECT\"\n  - MATCH,DIRECT\n");
    EXPECT_EQ(m_harness->call(QStringLiteral("validateConfig"), path.toStdString()), Json(""));
}

TEST_F(CoreStandinTest, ClassicalRuleSetsAreParsedOnceNotPerConnection)
{
    startCore();
    initCore();
    // A hostile entry no connection can afford to parse, beside a plain one.
    TestFiles::writeFile(m_home + QStringLiteral("/rules/classical.yaml"),
        "payload:\n  - \"" + nestedCondition(3500) + "\"\n  - \"DOMAIN-SUFFIX,ads.test\"\n");
    TestFiles::writeFile(m_home + QStringLiteral("/config.yaml"),
        "mixed-port: " + QByteArray::number(m_mixedPort)
            + "\nrule-providers:\n  classical: {type: file, behavior: classical, path: ./rules/classical.yaml}\n"
              "rules:\n  - RULE-SET,classical,REJECT\n  - MATCH,DIRECT\n");
    const Json params { { "selected-map", Json::object() }, { "test-url", "" } };
    // The load succeeds in spite of the deeply nested entry. In a profile's own rules the same
    // nesting is an error, but in a rule set it does not spoil the rest.
    ASSERT_EQ(m_harness->call(QStringLiteral("setupConfig"), params.dump()), Json(""));
    ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));

    // Several at once: a core that parsed the set per connection would
    // answer the last one only after parsing it for each of the others.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, m_mixedPort);
        // Written before the connection is up: the socket buffers the request and sends it once
        // connected, so all four clients are on their way before the first answer is read.
        clients.back()->write("CONNECT x.ads.test:443 HTTP/1.1\r\nHost: x.ads.test:443\r\n\r\n");
    }
    for (const auto &client : clients) {
        const QByteArray answer = readUntil(*client, [](const QByteArray &r) { return r.contains("\r\n\r\n"); });
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 403 Forbidden")) << answer.toStdString();
    }
    // An address outside the set must still get through by the MATCH rule, which shows that the
    // set does not reject everything.
    QTcpSocket passed;
    EXPECT_EQ(openTunnel(passed, "127.0.0.1:" + QByteArray::number(m_openServer.serverPort())),
        QByteArray("HTTP/1.1 200 Connection established"));
}

TEST_F(CoreStandinTest, AliasesThatExpandPastAFrameGetAnErrorAndTheLinkStays)
{
    startCore();
    initCore();
    const QString path = m_dir.path() + QStringLiteral("/bomb.yaml");
    const QByteArray bomb = aliasBomb();
    // Guards the test's own input: the text must stay small, so that only the expansion of its
    // aliases can be the cause of the refusal.
    ASSERT_LT(bomb.size(), 2000);
    TestFiles::writeFile(path, bomb);

    const auto answer = m_harness->request(QStringLiteral("getConfig"), path.toStdString());
    ASSERT_TRUE(answer.has_value()) << "no reply";
    EXPECT_EQ((*answer)["code"], -1);
    EXPECT_THAT(text((*answer)["data"]), HasSubstr("aliases repeat too much"));
    // Both methods refuse the text, but in different forms: getConfig with code -1, validateConfig
    // with code 0 and the reason as its data.
    EXPECT_THAT(
        text(m_harness->call(QStringLiteral("validateConfig"), path.toStdString())), HasSubstr("aliases repeat"));
    // A further answer on the same connection shows that the core lived through both attempts.
    EXPECT_EQ(m_harness->call(QStringLiteral("getIsInit")), Json(true));
    EXPECT_EQ(m_harness->disconnectedCount(), 0);
    EXPECT_TRUE(m_harness->errors().isEmpty());
}

TEST_F(CoreStandinTest, AReplyLargerThanAFrameBecomesAnError)
{
    // A lowered frame limit stands in for 64 MiB.
    startCore(switches({ { "TORVANE_STANDIN_FRAME_LIMIT", "100000" }, { "TORVANE_STANDIN_REPLY_PADDING", "200000" } }));
    const auto answer = m_harness->request(QStringLiteral("getIsInit"));
    ASSERT_TRUE(answer.has_value()) << "no reply";
    EXPECT_EQ((*answer)["code"], -1);
    // The error that replaces the long reply keeps the method and the id, so the waiting request
    // gets an answer and does not run into its timeout.
    EXPECT_EQ((*answer)["method"], "getIsInit");
    EXPECT_THAT(text((*answer)["data"]), HasSubstr("exceeds the frame limit of 100000 bytes"));
    // The 200,000 characters of padding must be left out here, or the error itself would be over
    // the limit of 100,000 bytes.
    EXPECT_FALSE(answer->contains("padding"));
    EXPECT_TRUE(m_harness->isConnected());
}

TEST_F(CoreStandinTest, OddDelayTestTimeoutsFallBackToTheDefault)
{
    startWithProfile();
    // The two large integers are chosen for their low 32 bits: 4294967297 is 2^32 + 1 and
    // -4294967295 is 1 - 2^32, so cutting either to 32 bits would give a timeout of 1. The others
    // are beyond any integer type, a fraction, a text and null.
    const Json timeouts = Json::array({ 1e300, -1e300, 4294967297ULL, -4294967295LL, 1.5, "8000", nullptr });
    for (const Json &timeout : timeouts) {
        const Json params { { "proxy-name", "fast" }, { "timeout", timeout },
            { "test-url", "http://probe.invalid/generate_204" } };
        const Json delay = m_harness->callJsonText(QStringLiteral("asyncTestDelay"), params.dump());
        EXPECT_GE(delay["value"].get<int>(), 1) << timeout.dump();
    }
}

TEST_F(CoreStandinTest, MixedPortAcceptsBareLineFeeds)
{
    startWithProfile();
    ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(m_http->port());

    QTcpSocket tunnel;
    tunnel.connectToHost(QHostAddress::LocalHost, m_mixedPort);
    tunnel.write("CONNECT " + authority + " HTTP/1.1\nHost: " + authority + "\n\n");
    // The client used bare line feeds, but the core answers with the standard CRLF line ends, so
    // that is what is waited for.
    const QByteArray established = readUntil(tunnel, [](const QByteArray &r) { return r.contains("\r\n\r\n"); });
    EXPECT_TRUE(established.startsWith("HTTP/1.1 200 Connection established")) << established.toStdString();

    // The second form ends the last header with CRLF and follows it with a bare line feed as the
    // empty line, so the two kinds are mixed within one head.
    for (const QByteArray &breaks : { QByteArray("\n\n"), QByteArray("\r\n\n") }) {
        QTcpSocket plain;
        plain.connectToHost(QHostAddress::LocalHost, m_mixedPort);
        // Carries the full address in the request line, as a client does when it asks a proxy for
        // a plain HTTP page.
        plain.write("GET http://" + authority + "/hello HTTP/1.1\nHost: " + authority + breaks);
        const QByteArray response = readUntil(plain, [](const QByteArray &r) { return r.contains("hello world"); });
        EXPECT_THAT(response.toStdString(), HasSubstr("hello world")) << breaks.toStdString();
    }
}

TEST_F(CoreStandinTest, MixedPortClosesClientsThatNeverFinishTheirRequest)
{
    startWithProfile(Json::object(), QString(), switches({ { "TORVANE_STANDIN_MIXED_HEADER_TIMEOUT_MS", "200" } }));
    ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));

    // One unfinished request and the start of the answer expected before the core closes the
    // connection.
    struct Case
    {
        const char *name;
        QByteArray sent;
        QByteArray answer;
    };
    const QByteArray target = "http://127.0.0.1:" + QByteArray::number(m_http->port()) + "/hello";
    // The HTTP head lacks the empty line that would end it and is answered with 408. The SOCKS
    // greeting announces two methods but carries one; its length is given because the zero byte
    // would otherwise end the text. The last client sends nothing.
    const std::vector<Case> cases { { "httpHead", "GET " + target + " HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 408" },
        { "socksGreeting", QByteArray("\x05\x02\x00", 3), QByteArray() }, { "silent", QByteArray(), QByteArray() } };
    // All at once, so the time-outs run side by side.
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (const Case &c : cases) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(QHostAddress::LocalHost, m_mixedPort);
        clients.back()->write(c.sent);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        QTcpSocket &client = *clients[i];
        // The predicate never holds, so reading goes on until the core closes the connection, or
        // until readUntil's own limit of 10 seconds. The state check that follows tells these two
        // apart.
        const QByteArray received = readUntil(client, [](const QByteArray &) { return false; });
        EXPECT_EQ(client.state(), QAbstractSocket::UnconnectedState) << cases[i].name;
        // Every array starts with an empty one, so for the cases without an expected answer only
        // the closing is really tested.
        EXPECT_TRUE(received.startsWith(cases[i].answer)) << cases[i].name << ": " << received.toStdString();
    }

    // A client that does finish is served as before.
    QTcpSocket prompt;
    EXPECT_EQ(openTunnel(prompt, "127.0.0.1:" + QByteArray::number(m_http->port())),
        QByteArray("HTTP/1.1 200 Connection established"));
}

TEST_F(CoreStandinTest, MixedPortClosesIdleTunnels)
{
    startWithProfile(Json::object(), QString(), switches({ { "TORVANE_STANDIN_MIXED_IDLE_TIMEOUT_MS", "200" } }));
    ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));
    QTcpSocket tunnel;
    ASSERT_EQ(openTunnel(tunnel, "127.0.0.1:" + QByteArray::number(m_openServer.serverPort())),
        QByteArray("HTTP/1.1 200 Connection established"));
    ASSERT_TRUE(TestWait::until([&] { return m_openServer.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> destination(m_openServer.nextPendingConnection());
    // Passes data through first, so the tunnel is known to work before it falls idle and the later
    // closing is not mistaken for a failed connection.
    tunnel.write("ping");
    ASSERT_TRUE(TestWait::until([&] { return destination->bytesAvailable() == 4; }));

    EXPECT_TRUE(TestWait::until([&] {
        return tunnel.state() == QAbstractSocket::UnconnectedState
            && destination->state() == QAbstractSocket::UnconnectedState;
    })) << "both ends are closed once the tunnel is idle";
    // Polled, since the entry may leave the list a little after the sockets have closed. Each poll
    // is a full request to the core.
    EXPECT_TRUE(TestWait::until(
        [&] { return m_harness->callJsonText(QStringLiteral("getConnections"))["connections"].empty(); }));
}

TEST_F(CoreStandinTest, MixedPortServesALimitedNumberOfClientsAtOnce)
{
    startWithProfile(Json::object(), QString(), switches({ { "TORVANE_STANDIN_MIXED_MAX_SESSIONS", "2" } }));
    ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 2; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, m_mixedPort);
        // Waits for each client in turn, so both have connected before the third one tries.
        ASSERT_TRUE(TestWait::until([&] { return idle.back()->state() == QAbstractSocket::ConnectedState; }));
    }
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, m_mixedPort);
    // The third connection may well be made at first, since the kernel accepts it before the core
    // decides. What counts is that it ends unconnected.
    EXPECT_TRUE(TestWait::until([&] { return third.state() == QAbstractSocket::UnconnectedState; }))
        << "one more than allowed is closed at once";
    for (const auto &socket : idle)
        EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);

    // A place that frees up is served again (once the core has seen it free).
    idle.front()->abort();
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(m_openServer.serverPort());
    bool served = false;
    // The core learns of the aborted client only after a while, and until then a new one is closed
    // like the third above. A closed socket ends readUntil early, so refused attempts pass
    // quickly, and the count keeps the loop finite.
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        QTcpSocket next;
        next.connectToHost(QHostAddress::LocalHost, m_mixedPort);
        next.write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        served = readUntil(next, [](const QByteArray &r) { return r.contains("\r\n\r\n"); }).startsWith("HTTP/1.1 200");
    }
    EXPECT_TRUE(served);
}

// One direction of a tunnel in which the receiving side does not read.
struct FlowCase
{
    const char *name;
    bool upload; // the client sends to a destination that does not read
    const char *waiting; // the log line's last words
};

class CoreFlowControlTest : public CoreStandinTest, public ::testing::WithParamInterface<FlowCase>
{
};

TEST_P(CoreFlowControlTest, ASideThatDoesNotReadHoldsTheOtherBack)
{
    const FlowCase &c = GetParam();
    // Far more than socket buffers are expected to take, so the data cannot simply disappear into
    // them. The core may take less than half of it.
    constexpr qint64 kOffered = 32 * 1024 * 1024;
    constexpr quint64 kMostHeldBack = 16 * 1024 * 1024;
    startWithProfile();
    // Set before the log is started and the tunnel opened, so that the line about the waiting side
    // can reach the test.
    ASSERT_EQ(m_harness->call(QStringLiteral("updateConfig"), Json { { "log-level", "debug" } }.dump()), Json(""));
    ASSERT_EQ(m_harness->call(QStringLiteral("startLog")), Json(true));
    ASSERT_EQ(m_harness->call(QStringLiteral("startListener")), Json(true));

    SilentSink sink;
    QTcpSocket tunnel;
    std::unique_ptr<QTcpSocket> destination;
    if (c.upload) {
        ASSERT_EQ(openTunnel(tunnel, "127.0.0.1:" + QByteArray::number(sink.port())),
            QByteArray("HTTP/1.1 200 Connection established"));
        // The socket keeps what it cannot send in its own buffer, so write() takes all 32 MiB at
        // once and bytesToWrite() later tells how much is left.
        tunnel.write(QByteArray(kOffered, 'u'));
    } else {
        // The client keeps only a little and reads nothing.
        tunnel.setReadBufferSize(64 * 1024);
        // openTunnel reads the head of the answer and nothing reads from this socket afterwards.
        // Once its 64 KiB buffer is full, Qt stops taking data from the system and the connection
        // backs up towards the core.
        ASSERT_EQ(openTunnel(tunnel, "127.0.0.1:" + QByteArray::number(m_openServer.serverPort())),
            QByteArray("HTTP/1.1 200 Connection established"));
        ASSERT_TRUE(TestWait::until([&] { return m_openServer.hasPendingConnections(); }));
        destination.reset(m_openServer.nextPendingConnection());
        destination->write(QByteArray(kOffered, 'd'));
    }

    // The end of the line names the side that does not read, so the wait is satisfied only by the
    // direction under test.
    ASSERT_TRUE(m_harness->waitForEvent(QStringLiteral("log"), [&](const Json &d) {
        return QString::fromStdString(d["Payload"]).endsWith(QString::fromLatin1(c.waiting));
    })) << "the core never held the sender back";
    const Json listing = m_harness->callJsonText(QStringLiteral("getConnections"));
    ASSERT_EQ(listing["connections"].size(), 1u);
    const quint64 moved = listing["connections"][0][c.upload ? "upload" : "download"].get<quint64>();
    EXPECT_LT(moved, kMostHeldBack) << "the core took far more than the receiver did";
    const qint64 stillWithSender = c.upload ? tunnel.bytesToWrite() : destination->bytesToWrite();
    // Of the 32 MiB offered, less than 16 may have passed the core, and more than 8 must still be
    // in the sender's own socket. The range between leaves room for what the kernel holds in its
    // buffers.
    EXPECT_GT(stillWithSender, kOffered / 4) << "the sender was not held back";
}

INSTANTIATE_TEST_SUITE_P(Directions, CoreFlowControlTest,
    ::testing::Values(FlowCase { "toDestination", true, "the destination is not reading" },
        FlowCase { "toClient", false, "the client is not reading" }),
    CaseName());

TEST_F(CoreStandinTest, SideLoadNeverWritesThroughALinkOutOfHome)
{
    startCore();
    initCore();
    const QString outside = m_dir.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(QDir().mkpath(m_home + QStringLiteral("/providers")));
    const QByteArray proxies = "proxies:\n  - {name: HK-9, type: ss, server: 127.0.0.1, port: 9}\n";

    // A provider path that is a dangling link out of home is refused with the profile.
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/planted.yaml"), m_home + QStringLiteral("/providers/link.yaml")));
    // The link's target does not exist, so a check that resolved only existing files would miss
    // it. The path has to be refused for where the link leads.
    const QString profile = m_dir.path() + QStringLiteral("/linked.yaml");
    TestFiles::writeFile(
        profile, "proxy-providers:\n  p: {type: file, path: ./providers/link.yaml}\nrules:\n  - MATCH,DIRECT\n");
    EXPECT_THAT(text(m_harness->call(QStringLiteral("validateConfig"), profile.toStdString())),
        HasSubstr("not subpath of home directory"));

    // A link planted after the profile was loaded is not followed either.
    TestFiles::writeFile(m_home + QStringLiteral("/providers/late.yaml"), proxies);
    TestFiles::writeFile(m_home + QStringLiteral("/config.yaml"),
        "proxy-providers:\n  late: {type: file, path: ./providers/late.yaml}\nrules:\n  - MATCH,DIRECT\n");
    const Json params { { "selected-map", Json::object() }, { "test-url", "" } };
    // Loads while late.yaml is still an ordinary file inside home, so the path passes the check
    // made at this point.
    ASSERT_EQ(m_harness->call(QStringLiteral("setupConfig"), params.dump()), Json(""));
    // The file is swapped for a link of the same name, so the path has to be checked again at the
    // time of writing; the result from the load no longer holds.
    ASSERT_TRUE(QFile::remove(m_home + QStringLiteral("/providers/late.yaml")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/late.yaml"), m_home + QStringLiteral("/providers/late.yaml")));
    const Json sideLoad { { "providerName", "late" }, { "data", proxies.toStdString() } };
    EXPECT_THAT(text(m_harness->call(QStringLiteral("sideLoadExternalProvider"), sideLoad.dump())),
        HasSubstr("not subpath of home directory"));

    // Writing through either link would have created planted.yaml or late.yaml here, so an empty
    // directory covers both attempts.
    EXPECT_TRUE(QDir(outside).isEmpty()) << "nothing was written outside home";
}
