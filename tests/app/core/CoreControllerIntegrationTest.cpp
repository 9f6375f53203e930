#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

#include "FakeCommandRunner.h"
#include "Loopback.h"
#include "RunTask.h"
#include "StandInCore.h"
#include "TestHttpServer.h"
#include "core/CoreController.h"
#include "core/CoreEventManager.h"
#include "core/CoreService.h"
#include "core/NativeIpcLib.h"
#include "models/Log.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    class LogListener final : public CoreEventListener
    {
    public:
        void onLog(const Log &log) override { payloads.append(log.payload); }
        QStringList payloads;
    };

    // Strips the two layers of an answer: the optional is empty when the task did not finish, the
    // expected holds an error when the call failed. Either is reported as a test failure, but the
    // caller goes on with T {}, so a failed getMemory gives 0 and the check after it fails too.
    template <class T> T valueOf(const std::optional<tl::expected<T, QString>> &outcome)
    {
        EXPECT_TRUE(outcome.has_value()) << "task did not finish";
        // EXPECT_TRUE does not leave the function, so the empty case has to return before outcome
        // is read.
        if (!outcome)
            return T {};
        EXPECT_TRUE(outcome->has_value()) << outcome->error().toStdString();
        return outcome->value_or(T {});
    }

    QStringList memberNames(const Group &group)
    {
        QStringList names;
        for (const Proxy &proxy : group.all)
            names.append(proxy.name);
        return names;
    }
}

class CoreControllerIntegrationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure inside the helper leaves only the helper; the macro makes SetUp stop as
        // well. The paths, service and controller pointers are empty until this call fills them.
        ASSERT_NO_FATAL_FAILURE(startStandInCore({ m_root, m_commands, m_bus, m_paths, m_service, m_controller }));
        m_bus.addListener(&m_listener);
        ASSERT_TRUE(m_openPort.listen(QHostAddress::LocalHost, 0));
    }

    void TearDown() override
    {
        m_bus.removeListener(&m_listener);
        // TearDown also runs after a failed SetUp, when there may be no controller.
        if (m_controller) {
            EXPECT_TRUE(awaitTask(m_controller->destroy(), 30s));
        }
        // The controller goes before the service, the order in which the members would also be
        // destroyed.
        m_controller.reset();
        m_service.reset();
    }

    QString profileYaml() const
    {
        const QString autoUrl = m_http.url(u"/generate_204"_s).toString();
        // The first arg fills %1 and so on, so node-b gets the closed port and node-a the open
        // one. The URL goes in last, where no later arg can take a percent sign in it for a
        // marker. Choose lists its members out of name order, which makes the sorting in the test
        // visible.
        return uR"(mixed-port: %1
mode: rule
log-level: info
proxies:
  - {name: node-b, type: socks5, server: 127.0.0.1, port: %2}
  - {name: node-a, type: socks5, server: 127.0.0.1, port: %3}
  - {name: local, type: direct}
proxy-providers:
  extra:
    type: inline
    payload:
      - {name: extra-1, type: direct}
proxy-groups:
  - {name: Choose, type: select, proxies: [node-b, Auto, local, node-a]}
  - {name: Auto, type: url-test, proxies: [node-a, node-b], url: "%4", interval: 300}
rules:
  - DOMAIN,blocked.test,REJECT
  - MATCH,DIRECT
)"_s.arg(m_mixedPort)
            .arg(m_closedPort)
            .arg(m_openPort.serverPort())
            .arg(autoUrl);
    }

    void startConnectAndSetUp()
    {
        // Empty text means no error here; a task that does not finish in time gives nullopt and
        // fails as well.
        ASSERT_EQ(awaitTask(m_controller->preload(), 30s), std::optional(QString()));
        ASSERT_TRUE(m_controller->isCompleted());
        const auto initialised = awaitTask(m_controller->init(14));
        ASSERT_EQ(valueOf(initialised), true);
        ASSERT_EQ(awaitTask(m_controller->isInit()), std::optional(true));

        QFile config(QDir(m_paths->homeDirPath()).filePath(u"config.yaml"_s));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(profileYaml().toUtf8());
        // The parameters below carry no profile, so the file has to be complete on disk before
        // setupConfig runs.
        config.close();
        // Selects node-a although node-b comes first in the group, so a selection that got lost
        // would show.
        const SetupParams params { TextMap { { u"Choose"_s, u"node-a"_s } },
            m_http.url(u"/generate_204"_s).toString() };
        ASSERT_EQ(awaitTask(m_controller->setupConfig(params)), std::optional(std::optional(QString())));
    }

    // Members are destroyed in reverse order, so the directory outlives what is declared after it.
    QTemporaryDir m_root;
    std::unique_ptr<AppPath> m_paths;
    FakeCommandRunner m_commands { CommandResult { 0, QStringLiteral("root:wheel -rwsr-xr-x\n"), {} } };
    CoreEventManager m_bus;
    LogListener m_listener;
    std::unique_ptr<CoreService> m_service;
    std::unique_ptr<CoreController> m_controller;
    TestHttpServer m_http;
    QTcpServer m_openPort;
    Loopback::ClosedPort m_closed;
    // Reads m_closed, so it must be declared after it.
    quint16 m_closedPort = m_closed.port();
    quint16 m_mixedPort = Loopback::freePort();
};

TEST_F(CoreControllerIntegrationTest, ProfileLifecycleGroupsAndDelays)
{
    startConnectAndSetUp();
    for (const QString &name : CoreController::geoFileNames())
        EXPECT_TRUE(QFileInfo::exists(QDir(m_paths->homeDirPath()).filePath(name))) << name.toStdString();

    // The profile as the core reads it: "rule" comes back as "rules".
    const QString profilePath = m_paths->getProfilePath(7);
    QDir().mkpath(QFileInfo(profilePath).path());
    QFile profile(profilePath);
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("proxies: []\nrule:\n  - MATCH,DIRECT\n");
    profile.close();
    const Json config = valueOf(awaitTask(m_controller->getConfig(ProfileId(7))));
    EXPECT_FALSE(config.contains("rule"));
    EXPECT_EQ(config.value("rules", Json()), Json({ "MATCH,DIRECT" }));

    EXPECT_EQ(awaitTask(m_controller->validateConfig(QDir(m_paths->homeDirPath()).filePath(u"config.yaml"_s))),
        std::optional(std::optional(QString())));
    // The group names a member that does not exist. That comes back as an answer with a text, not
    // as a failed call, which valueOf would report.
    const auto invalid = valueOf(awaitTask(
        m_controller->validateConfigWithData(u"proxy-groups:\n  - {name: G, type: select, proxies: [missing]}\n"_s)));
    ASSERT_TRUE(invalid.has_value());
    EXPECT_FALSE(invalid->isEmpty());

    auto groups = valueOf(awaitTask(
        m_controller->getProxiesGroups(m_http.url(u"/generate_204"_s).toString(), {}, {}, ProxiesSortType::name)));
    const auto choose = GroupsExt::getGroup(groups, u"Choose"_s);
    ASSERT_TRUE(choose.has_value());
    EXPECT_EQ(memberNames(*choose), (QStringList { u"Auto"_s, u"local"_s, u"node-a"_s, u"node-b"_s }));
    EXPECT_EQ(choose->now, u"node-a"_s);
    const auto autoGroup = GroupsExt::getGroup(groups, u"Auto"_s);
    ASSERT_TRUE(autoGroup.has_value());
    EXPECT_EQ(autoGroup->type, GroupType::URLTest);

    EXPECT_EQ(awaitTask(m_controller->changeProxy(ChangeProxyParams { u"Choose"_s, u"node-b"_s })),
        std::optional(std::optional(QString())));
    const ProxiesData raw = valueOf(awaitTask(m_controller->getProxiesRaw()));
    EXPECT_EQ((*raw.proxies)["Choose"].value("now", ""), "node-b");
    const auto refused = awaitTask(m_controller->changeProxy(ChangeProxyParams { u"Choose"_s, u"nope"_s }));
    // Both layers are checked first, since reading through an empty one is undefined.
    ASSERT_TRUE(refused.has_value() && refused->has_value());
    EXPECT_FALSE((*refused)->isEmpty());

    // node-a points at a port this test listens on; node-b at a closed one.
    const QString testUrl = m_http.url(u"/generate_204"_s).toString();
    const Delay reachable = valueOf(awaitTask(m_controller->getDelay(testUrl, u"node-a"_s)));
    EXPECT_EQ(reachable.name, u"node-a"_s);
    EXPECT_EQ(reachable.url, testUrl);
    // A missing value turns into -1 and fails the check.
    EXPECT_GT(reachable.value.value_or(-1), 0);
    const Delay unreachable = valueOf(awaitTask(m_controller->getDelay(testUrl, u"node-b"_s)));
    EXPECT_EQ(unreachable.value, -1);

    const auto providers = valueOf(awaitTask(m_controller->getExternalProviders()));
    ASSERT_EQ(providers.size(), 1);
    EXPECT_EQ(providers.first().name, u"extra"_s);
    const auto one = valueOf(awaitTask(m_controller->getExternalProvider(u"extra"_s)));
    ASSERT_TRUE(one.has_value());
    EXPECT_EQ(one->name, u"extra"_s);
    // An unknown name is no error: the call succeeds with nullopt.
    EXPECT_EQ(valueOf(awaitTask(m_controller->getExternalProvider(u"absent"_s))), std::nullopt);

    EXPECT_GT(valueOf(awaitTask(m_controller->getMemory())), 0);
}

TEST_F(CoreControllerIntegrationTest, TrafficConnectionsAndLogsThroughMixedPort)
{
    startConnectAndSetUp();
    m_controller->startLog();
    ASSERT_EQ(awaitTask(m_controller->startListener()), std::optional(true));

    m_http.route(u"/hello"_s, TestHttpResponse::ok("hello through the core"));
    m_http.route(u"/hang"_s, TestHttpResponse::hanging());
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_mixedPort));

    // Declared after the manager, so the reply is freed first.
    std::unique_ptr<QNetworkReply> hello(network.get(QNetworkRequest(m_http.url(u"/hello"_s))));
    ASSERT_TRUE(TestWait::until([&] { return hello->isFinished(); }));
    ASSERT_EQ(hello->error(), QNetworkReply::NoError) << hello->errorString().toStdString();
    EXPECT_EQ(hello->readAll(), "hello through the core");
    EXPECT_EQ(m_http.requestCount(u"/hello"_s), 1);

    Traffic total;
    // The counters may lag behind the finished reply, so they are polled until both directions
    // show bytes.
    ASSERT_TRUE(TestWait::until([&] {
        total = valueOf(awaitTask(m_controller->getTotalTraffic(false)));
        return total.up > 0 && total.down > 0;
    }));
    EXPECT_TRUE(awaitTask(m_controller->getTraffic(false)).value().has_value());

    // A request that stays open shows up as a connection until it is closed.
    std::unique_ptr<QNetworkReply> hanging(network.get(QNetworkRequest(m_http.url(u"/hang"_s))));
    QList<TrackerInfo> connections;
    ASSERT_TRUE(TestWait::until([&] {
        connections = valueOf(awaitTask(m_controller->getConnections()));
        return !connections.isEmpty();
    }));
    // Taken before the close: if a was open and the client comes back as b, a list with just b
    // passes.
    QSet<QString> openIds;
    for (const TrackerInfo &connection : connections)
        openIds.insert(connection.id);
    EXPECT_TRUE(awaitTask(m_controller->closeConnections()));
    // The client may open new connections; the ones seen before must be gone.
    ASSERT_TRUE(TestWait::until([&] {
        for (const TrackerInfo &connection : valueOf(awaitTask(m_controller->getConnections()))) {
            if (openIds.contains(connection.id))
                return false;
        }
        return true;
    }));
    hanging->abort();

    // Logs after startLog reach the listeners of the event bus.
    ASSERT_EQ(
        awaitTask(m_controller->changeProxy(ChangeProxyParams { u"Choose"_s, u"local"_s })), std::optional(QString()));
    // The line arrives as an event of its own, so it may come later than the answer to
    // changeProxy.
    EXPECT_TRUE(TestWait::until([&] {
        return std::any_of(m_listener.payloads.cbegin(), m_listener.payloads.cend(),
            [](const QString &line) { return line.contains(u"Choose selected local"_s); });
    })) << m_listener.payloads.join(u'\n').toStdString();

    EXPECT_EQ(awaitTask(m_controller->stopListener()), std::optional(true));
}
