#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include <sys/types.h>

#include "ActionFakes.h"
#include "FakeCommandRunner.h"
#include "Loopback.h"
#include "RunTask.h"
#include "StandInCore.h"
#include "Wait.h"
#include "actions/CoreAction.h"
#include "actions/CoreManager.h"
#include "actions/CorePort.h"
#include "actions/GlobalState.h"
#include "actions/KeepAlive.h"
#include "common/Clock.h"
#include "common/Debouncer.h"
#include "core/CoreController.h"
#include "core/CoreEventManager.h"
#include "core/CoreService.h"
#include "models/AppState.h"
#include "providers/RuntimeState.h"
#include "providers/StateContainer.h"
#include "providers/StateServices.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace
{
    // Matches a substring of any payload; an empty log list gives false, so it can be polled until
    // the line arrives.
    bool logsHold(StateContainer &container, const QString &text)
    {
        const BoundedList<Log> logs = container.read(logsProvider);
        for (qsizetype i = 0; i < logs.size(); ++i)
            if (logs.at(i).payload.contains(text))
                return true;
        return false;
    }
}

/// The core manager over the real core service and the stand-in core.
class CoreRecoveryIntegrationTest : public testing::Test
{
protected:
    // The callback writes to m_warnings, which is therefore declared ahead of m_global and already
    // exists when the callback is handed over.
    CoreRecoveryIntegrationTest()
        : m_global(m_ui, [this](const QString &text, LogLevel level) {
            if (level >= LogLevel::warning)
                m_warnings.push_back(text);
        })
    {
    }

    void SetUp() override
    {
        // A failed ASSERT inside a helper only leaves the helper. The macro makes SetUp return
        // too, before the next line dereferences a controller that may not exist.
        ASSERT_NO_FATAL_FAILURE(startStandInCore({ m_root, m_commands, m_bus, m_paths, m_service, m_controller }));
        m_port = std::make_unique<ControllerCorePort>(*m_controller);

        m_services.clock = &Clock::system();
        m_container = std::make_unique<StateContainer>(m_services, buildAppStateOverrides(AppState {}));
        m_global.setContainer(*m_container);
        m_coreAction = std::make_unique<CoreAction>(m_global, *m_port, Clock::system());
        // The session counts as running while runTimeProvider holds a value. The zero that
        // applyConfig stores is a value too, so isStart is true after it.
        m_coreAction->setHooks({
            .isStart = [this] { return m_container->read(runTimeProvider).has_value(); },
            .connectAfterRestart = [this]() -> QCoro::Task<> {
                auto applying = applyConfig();
                co_await std::move(applying);
                // Counted after the await, so whoever sees 1 also finds m_lastSetupAnswer already
                // set by that reload.
                ++m_reapplies;
            },
            .reapplyProfile = {},
            .updateGroups = {},
        });
        m_manager = std::make_unique<CoreManager>(CoreManager::Dependencies {
            .global = m_global,
            .bus = m_bus,
            .core = *m_port,
            .clock = Clock::system(),
            .debouncer = m_debouncer,
            .notices = m_notices,
            .testHost = {},
            .hooks = {
                .recoverAfterCoreCrash = [this]() -> QCoro::Task<> {
                    // Cleared before the restart, so isStart answers false until applyConfig
                    // stores a run time again.
                    m_container->notifier(runTimeProvider).setValue(std::nullopt);
                    auto restarting = m_coreAction->restartCore(true);
                    co_await std::move(restarting);
                },
            },
        });
    }

    void TearDown() override
    {
        // The manager goes first because its crash hook uses m_coreAction. The controller may be
        // null here, since TearDown also runs after a SetUp that failed.
        m_manager.reset();
        if (m_controller) {
            EXPECT_TRUE(awaitTask(m_controller->destroy(), 30s));
        }
        m_coreAction.reset();
        m_controller.reset();
        m_service.reset();
    }

    /// Writes the profile and loads it, as the session's start does.
    QCoro::Task<> applyConfig()
    {
        QFile config(QDir(m_paths->homeDirPath()).filePath(u"config.yaml"_s));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(uR"(mixed-port: %1
mode: rule
log-level: info
proxies:
  - {name: node-a, type: direct}
  - {name: node-b, type: direct}
proxy-groups:
  - {name: Choose, type: select, proxies: [node-a, node-b]}
rules:
  - MATCH,DIRECT
)"_s.arg(m_mixedPort)
                             .toUtf8());
            // Closed before setupConfig, so that the buffered text is on disk when the file is
            // read.
            config.close();
        }
        auto loading = m_controller->setupConfig(SetupParams { TextMap {}, u"http://127.0.0.1:1/generate_204"_s });
        const auto answer = co_await std::move(loading);
        // Keeps a missing answer apart from the empty string, which the tests expect of a good
        // setup.
        m_lastSetupAnswer = answer.value_or(u"no answer"_s);
        m_container->notifier(runTimeProvider).setValue(qint64(0));
    }

    /// Picks a member and waits for the core's log line about it.
    bool choose(const QString &proxy)
    {
        const auto answer = awaitTask(m_controller->changeProxy(ChangeProxyParams { u"Choose"_s, proxy }));
        // The outer optional belongs to awaitTask and the inner one to the controller; only an
        // empty string inside both passes.
        EXPECT_EQ(answer, std::optional(std::optional(QString())));
        return TestWait::until([&] { return logsHold(*m_container, u"Choose selected "_s + proxy); });
    }

    QTemporaryDir m_root;
    std::unique_ptr<AppPath> m_paths;
    // The canned output describes a file owned by root:wheel with the setuid bit, the s in rws.
    FakeCommandRunner m_commands { CommandResult { 0, QStringLiteral("root:wheel -rwsr-xr-x\n"), {} } };
    CoreEventManager m_bus;
    std::unique_ptr<CoreService> m_service;
    std::unique_ptr<CoreController> m_controller;
    std::unique_ptr<ControllerCorePort> m_port;
    RecordingUiHost m_ui;
    QStringList m_warnings;
    GlobalState m_global;
    StateServices m_services;
    std::unique_ptr<StateContainer> m_container;
    Debouncer m_debouncer { Clock::system() };
    CoreNoticeMemory m_notices;
    std::unique_ptr<CoreAction> m_coreAction;
    std::unique_ptr<CoreManager> m_manager;
    // Chosen once per fixture, so the profile written again after a crash names the same port as
    // the first.
    quint16 m_mixedPort = Loopback::freePort();
    QString m_lastSetupAnswer;
    int m_reapplies = 0;
};

TEST_F(CoreRecoveryIntegrationTest, KilledCoreIsRestartedAndReappliedAndLogsKeepStreaming)
{
    ASSERT_TRUE(awaitTask(m_coreAction->connectCore(), 30s));
    ASSERT_EQ(m_container->read(coreStatusProvider), CoreStatus::connected);
    ASSERT_TRUE(awaitTask(m_coreAction->initCore(), 30s));
    ASSERT_TRUE(awaitTask(applyConfig(), 30s));
    ASSERT_EQ(m_lastSetupAnswer, QString());
    // Started after the first applyConfig, which the test calls directly, so m_reapplies is still
    // 0 and counts recoveries alone.
    m_manager->start();
    ASSERT_TRUE(choose(u"node-b"_s));

    const qint64 killed = m_service->processId();
    // A pid of 0 or below would make kill signal a whole process group or more, the test itself
    // included.
    ASSERT_GT(killed, 0);
    // SIGKILL cannot be caught, so the core gets no chance to end in an orderly way.
    ASSERT_EQ(::kill(static_cast<pid_t>(killed), SIGKILL), 0);

    ASSERT_TRUE(TestWait::until([&] { return m_reapplies == 1; }, 60s)) << m_warnings.join(u'\n').toStdString();
    EXPECT_EQ(m_lastSetupAnswer, QString());
    EXPECT_EQ(m_container->read(coreStatusProvider), CoreStatus::connected);
    // A different pid shows that the connected status belongs to a new process and is not left
    // over from the old one.
    EXPECT_NE(m_service->processId(), killed);
    EXPECT_EQ(m_manager->recentRestarts().size(), 1);
    EXPECT_TRUE(std::any_of(m_warnings.cbegin(), m_warnings.cend(), [](const QString &line) {
        return line.startsWith(u"[CORE-RECOVER] 核心意外退出"_s);
    })) << m_warnings.join(u'\n').toStdString();

    // The new core has the profile and streams its logs.
    EXPECT_TRUE(choose(u"node-a"_s));
}

TEST_F(CoreRecoveryIntegrationTest, KeepAliveProbeGoesThroughTheMixedPort)
{
    ASSERT_TRUE(awaitTask(m_coreAction->connectCore(), 30s));
    ASSERT_TRUE(awaitTask(m_coreAction->initCore(), 30s));
    ASSERT_TRUE(awaitTask(applyConfig(), 30s));
    ASSERT_EQ(awaitTask(m_controller->startListener()), std::optional(true));
    EXPECT_EQ(awaitTask(KeepAlive::probeThroughProxy(m_mixedPort), 30s), std::optional(true));
    ASSERT_EQ(awaitTask(m_controller->stopListener()), std::optional(true));
    // The same probe must fail once the listener is stopped, which shows that the earlier success
    // really depended on the mixed port.
    EXPECT_EQ(awaitTask(KeepAlive::probeThroughProxy(m_mixedPort), 30s), std::optional(false));
}
