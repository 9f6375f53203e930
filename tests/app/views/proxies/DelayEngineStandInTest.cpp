/*
 * Runs the DelayTestEngine through a CoreService and CoreController to see that a group test
 * limits its parallel requests and records a delay for each proxy. The engine asks the controller
 * for delays and passes results to setDelay, which puts them in the container; the core's own
 * delay events take a second path, over the bus and the listener. SetUp builds the chain from the
 * service up to the engine, startWithNodes then gives the core its config, and TearDown takes the
 * chain down from the listener back to the service.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

#include "FakeCommandRunner.h"
#include "Loopback.h"
#include "RealIpcLibrary.h"
#include "RunTask.h"
#include "TestHttpServer.h"
#include "common/Clock.h"
#include "core/CoreController.h"
#include "core/CoreEventManager.h"
#include "core/CoreService.h"
#include "models/AppState.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"
#include "views/proxies/DelayTestEngine.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    /// Hands the core's latency events to the engine, as the core manager does.
    class EngineDelayListener final : public CoreEventListener
    {
    public:
        void onDelay(const Delay &delay) override
        {
            events.append(delay.name);
            // engine stays null until the last line of SetUp, so an event that comes earlier is
            // noted but not passed on.
            if (engine)
                engine->onCoreDelayEvent(delay);
        }
        DelayTestEngine *engine = nullptr;
        QStringList events;
    };
}

class DelayEngineStandInTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir().mkpath(m_root.filePath(u"tmp"_s));
        m_paths = std::make_unique<AppPath>(AppPath::Locations { m_root.filePath(u"home"_s),
            m_root.filePath(u"downloads"_s), m_root.filePath(u"tmp"_s), m_root.filePath(u"bin"_s) });
        m_service = std::make_unique<CoreService>(CoreService::Dependencies {
            realIpcLibrary(), m_root.filePath(u"core.sock"_s), standinCorePath(), &m_commands, nullptr, &m_bus });
        // The transport has to be ready before a controller is built on the service.
        ASSERT_TRUE(TestWait::until([&] { return m_service->transport().readySignal().isCompleted(); }));
        m_controller = std::make_unique<CoreController>(*m_service, *m_service, *m_paths);
        m_bus.addListener(&m_listener);
        // Port 0 lets the system choose a free port. The nodes in the config all point at this
        // listener.
        ASSERT_TRUE(m_openPort.listen(QHostAddress::LocalHost, 0));
        m_container = std::make_unique<StateContainer>(m_services, buildAppStateOverrides(AppState {}));
        m_engine = std::make_unique<DelayTestEngine>(DelayTestEngine::Dependencies {
            .container = *m_container,
            .clock = Clock::system(),
            .getDelay =
                [this](QString url, QString name) {
                    ++m_asked;
                    // The peak is sampled as each request goes out. The callback uses m_engine
                    // itself, so it must not run before SetUp has assigned that pointer.
                    m_maxInFlight = std::max(m_maxInFlight, m_engine->inFlight());
                    return m_controller->getDelay(std::move(url), std::move(name));
                },
            .setDelay = [this](const Delay &delay) { m_container->notifier(delayDataSourceProvider).setDelay(delay); },
        });
        m_listener.engine = m_engine.get();
    }

    void TearDown() override
    {
        // The listener holds a raw pointer to the engine, so it leaves the bus before the engine
        // is destroyed.
        m_bus.removeListener(&m_listener);
        m_engine.reset();
        // GoogleTest runs TearDown even after a failed ASSERT in SetUp, when there may be no
        // controller yet.
        if (m_controller) {
            EXPECT_TRUE(awaitTask(m_controller->destroy(), 30s));
        }
        // The controller was built on references to the service, so it goes first.
        m_controller.reset();
        m_service.reset();
    }

    // Returns void because the ASSERT macros used in it require that.
    void startWithNodes(int count)
    {
        QString proxies;
        QString names;
        for (int i = 0; i < count; ++i) {
            proxies += u"  - {name: n%1, type: socks5, server: 127.0.0.1, port: %2}\n"_s.arg(i).arg(
                m_openPort.serverPort());
            // The comma comes before each name except the first, so a count of 2 gives "n0, n1".
            names += (i ? u", n"_s : u"n"_s) + QString::number(i);
        }
        const QString yaml
            = u"mixed-port: %1\nmode: rule\nproxies:\n%2proxy-groups:\n"
              u"  - {name: All, type: select, proxies: [%3]}\nrules:\n  - MATCH,DIRECT\n"_s.arg(m_mixedPort)
                  .arg(proxies, names);
        ASSERT_EQ(awaitTask(m_controller->preload(), 30s), std::optional(QString()));
        ASSERT_TRUE(awaitTask(m_controller->init(14)).has_value());
        QFile config(QDir(m_paths->homeDirPath()).filePath(u"config.yaml"_s));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The config is written and closed before setupConfig is called, so the core finds the
        // complete text.
        config.write(yaml.toUtf8());
        config.close();
        const SetupParams params { TextMap {}, m_url };
        ASSERT_EQ(awaitTask(m_controller->setupConfig(params)), std::optional(std::optional(QString())));
    }

    QTemporaryDir m_root;
    std::unique_ptr<AppPath> m_paths;
    FakeCommandRunner m_commands { CommandResult { 0, QStringLiteral("root:wheel -rwsr-xr-x\n"), {} } };
    // Declared above the service, which is given its address, so that the bus is destroyed after
    // it.
    CoreEventManager m_bus;
    EngineDelayListener m_listener;
    std::unique_ptr<CoreService> m_service;
    std::unique_ptr<CoreController> m_controller;
    TestHttpServer m_http;
    // Initialised from m_http, so it has to stay below it. The same URL is the key under which the
    // delays are looked up.
    QString m_url = m_http.url(u"/generate_204"_s).toString();
    QTcpServer m_openPort;
    quint16 m_mixedPort = Loopback::freePort();
    StateServices m_services;
    std::unique_ptr<StateContainer> m_container;
    std::unique_ptr<DelayTestEngine> m_engine;
    int m_asked = 0;
    int m_maxInFlight = 0;
};

TEST_F(DelayEngineStandInTest, GroupTestThroughTheCoreKeepsTwelveInFlight)
{
    startWithNodes(30);
    // The names have to match n0 to n29 as startWithNodes writes them to the config.
    QList<Proxy> proxies;
    for (int i = 0; i < 30; ++i)
        proxies.append(Proxy { u"n%1"_s.arg(i), u"Socks5"_s, std::nullopt });
    const auto tested = awaitTask(m_engine->delayTest(proxies, m_url), 60s);
    ASSERT_TRUE(tested.has_value());
    EXPECT_TRUE(tested->has_value());
    EXPECT_EQ(m_asked, 30) << "each proxy once";
    EXPECT_LE(m_maxInFlight, 12);
    // The number stands at 1 after 30 proxies, so it moves once for the whole group and not once
    // per proxy.
    EXPECT_EQ(m_container->read(sortNumProvider), 1);
    const DelayMap delays = m_container->read(delayDataSourceProvider);
    ASSERT_TRUE(delays->contains(m_url));
    // A proxy without a result falls back to -1 and fails the check, so all 30 need a positive
    // delay.
    for (int i = 0; i < 30; ++i)
        EXPECT_GT(delays->value(m_url)->value(u"n%1"_s.arg(i)).value_or(-1), 0) << i;

    // The core's own events arrived meanwhile; one for a proxy nobody tests
    // changes nothing.
    EXPECT_TRUE(TestWait::until([&] { return m_listener.events.size() >= 30; }));
    m_engine->onCoreDelayEvent(Delay { u"n0"_s, u"http://elsewhere.test/"_s, 5 });
    EXPECT_FALSE(m_container->read(delayDataSourceProvider)->contains(u"http://elsewhere.test/"_s));
}
