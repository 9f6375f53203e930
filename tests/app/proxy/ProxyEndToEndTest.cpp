// The switch and its restore through the stand-in macOS tools as separate
// processes, including a client that is killed between start and stop.

#include <csignal>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "MacToolsModel.h"
#include "RunTask.h"
#include "StandInTools.h"
#include "platform/CommandRunner.h"
#include "system/MacOS.h"
#include "system/SystemProxyReading.h"

using namespace Qt::StringLiterals;

namespace
{
    // `expectSwitchedOn` compares this list whole, so its order counts, and it has to replace
    // Wi-Fi's own `*.corp` entry rather than be added to it.
    const QStringList clientBypass { u"localhost"_s, u"*.local"_s, u"10.0.0.0/8"_s };

    // The user's settings before any switch. Each call builds a fresh copy, so tests can compare
    // against it after the state file has changed. The tests address services by index: 0 Wi-Fi, 1
    // Ethernet, 2 USB, 3 Corp Bridge.
    Json machine()
    {
        Json wifi = MacToolsModel::service(u"Wi-Fi"_s, u"en0"_s);
        // A foreign proxy that is switched on, so a stop that merely turned proxies off would not
        // pass as a restore.
        wifi["proxies"]["webproxy"] = MacToolsModel::endpoint(u"10.0.0.8"_s, 3128, true);
        wifi["bypass"] = { "*.corp" };
        wifi["dns"] = { "192.168.1.1" };
        Json ethernet = MacToolsModel::service(u"Ethernet"_s, u"en5"_s);
        Json usb = MacToolsModel::service(u"USB 10/100/1000 LAN"_s, u"en7"_s);
        usb["proxies"]["socksfirewallproxy"] = MacToolsModel::endpoint(u"10.0.0.9"_s, 1080, false);
        usb["proxies"]["securewebproxy"] = MacToolsModel::endpoint(u"127.0.0.1"_s, 7890, true);
        // The user's own authenticated proxy on a service that is switched off.
        Json bridge = MacToolsModel::service(u"Corp Bridge"_s, u"bridge0"_s, false);
        bridge["proxies"]["webproxy"] = MacToolsModel::endpoint(u"10.1.1.1"_s, 8080, true, true);
        return Json { { "services", Json::array({ wifi, ethernet, usb, bridge }) }, { "defaultInterface", "en0" } };
    }
}

// The test and the client share two things on disk: the JSON state that the tools read and change,
// and the data folder holding the journals. Both outlive a client process, which is what lets a
// second run undo what a killed one left.
class ProxyEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        toolsDir = dir.filePath(u"tools"_s);
        dataDir = dir.filePath(u"data"_s);
        statePath = dir.filePath(u"mac.json"_s);
        ASSERT_TRUE(QDir().mkpath(dataDir));
        ASSERT_EQ(QProcess::execute(QStringLiteral(MACOS_TOOLS_STANDIN), { u"--link"_s, toolsDir }), 0);
        writeState(machine());
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"MELVORA_MACOS_STANDIN_STATE"_s, statePath);
        // The line above reaches the clients, which are given `environment` explicitly. `coverage`
        // starts its tool from this process without passing one, so the variable is needed here as
        // well.
        qputenv("MELVORA_MACOS_STANDIN_STATE", statePath.toUtf8());
    }

    void TearDown() override
    {
        // A tool left hanging by a killed client is ended here.
        endHangingStandInTools(statePath, QStringLiteral(MACOS_TOOLS_STANDIN));
        // The variable belongs to the whole test process and would otherwise point later tests at
        // a deleted folder.
        qunsetenv("MELVORA_MACOS_STANDIN_STATE");
    }

    void writeState(const Json &state)
    {
        QFile file(statePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed when the function returns, so the text is on disk before the next
        // tool starts.
        file.write(QByteArray::fromStdString(state.dump(2)));
    }

    // Gives a null Json when the file cannot be opened; text that is not JSON makes the parse
    // throw.
    Json readState() const
    {
        QFile file(statePath);
        if (!file.open(QIODevice::ReadOnly))
            return Json();
        return Json::parse(file.readAll().toStdString());
    }

    /// Runs the client to its end; its "done" answer.
    bool runClient(const QStringList &arguments)
    {
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(QStringLiteral(PROXY_SWITCH_CLIENT), QStringList { toolsDir, dataDir } + arguments);
        EXPECT_TRUE(client.waitForFinished(60000)) << "client did not finish";
        const QString out = QString::fromUtf8(client.readAllStandardOutput());
        // Two separate outcomes: a client that answers "done false" only makes this return false,
        // while one that never answers fails the test here.
        EXPECT_TRUE(out.contains(u"done "_s)) << out.toStdString() << client.readAllStandardError().toStdString();
        return out.contains(u"done true"_s);
    }

    /// Starts the client, waits until `ready` holds, then kills it with SIGKILL.
    void killClientWhen(const QStringList &arguments, const std::function<bool(const QString &out)> &ready)
    {
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(QStringLiteral(PROXY_SWITCH_CLIENT), QStringList { toolsDir, dataDir } + arguments);
        ASSERT_TRUE(client.waitForStarted());
        QString out;
        EXPECT_TRUE(TestWait::until(
            [&] {
                // Output arrives in pieces, so it is collected; a "done true" split over two reads
                // is still found.
                out += QString::fromUtf8(client.readAllStandardOutput());
                return ready(out);
            },
            std::chrono::seconds(60)));
        ::kill(static_cast<pid_t>(client.processId()), SIGKILL);
        ASSERT_TRUE(client.waitForFinished(10000));
        // A crash exit shows that the signal ended the client, so it had not already left by
        // itself with its work finished.
        EXPECT_EQ(client.exitStatus(), QProcess::CrashExit);
    }

    /// What the system proxy settings read back as, for port 7890.
    ProxyCoverage coverage()
    {
        // Reads through a runner of this process, independent of what the client claims to have
        // done.
        ProcessCommandRunner runner(ProcessCommandRunner::Options { toolsDir });
        const CommandResult result = runTask(runner.run(u"/usr/sbin/scutil"_s, { u"--proxy"_s }));
        EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
        return classifySystemProxyCoverage(parseMacSystemProxyTargets(result.standardOutput), 7890);
    }

    void expectSwitchedOn()
    {
        const Json state = readState();
        // Only the three services that are switched on; the disabled fourth is compared with its
        // untouched original below.
        for (int i = 0; i < 3; ++i) {
            const Json &service = state["services"][i];
            for (const char *word : { "webproxy", "securewebproxy", "socksfirewallproxy" })
                EXPECT_EQ(service["proxies"][word], MacToolsModel::endpoint(u"127.0.0.1"_s, 7890, true))
                    << service["name"] << " " << word;
            EXPECT_EQ(service["bypass"], Json(clientBypass)) << service["name"];
        }
        EXPECT_EQ(state["services"][3], machine()["services"][3]);
        EXPECT_EQ(coverage(), ProxyCoverage::full);
    }

    // Compares whole services, so bypass lists, DNS servers and disabled endpoints count too, not
    // just the proxies in use.
    void expectUsersValues() { EXPECT_EQ(readState()["services"], machine()["services"]); }

    QTemporaryDir dir;
    QString toolsDir;
    QString dataDir;
    QString statePath;
    QProcessEnvironment environment;
};

TEST_F(ProxyEndToEndTest, StartVerifyStopRestoresTheUsersValues)
{
    ASSERT_TRUE(runClient(QStringList { u"start"_s, u"7890"_s } + clientBypass));
    expectSwitchedOn();
    ASSERT_TRUE(runClient({ u"stop"_s }));
    expectUsersValues();
    EXPECT_EQ(coverage(), ProxyCoverage::none);
    EXPECT_FALSE(QFile::exists(QDir(dataDir).filePath(u"system_proxy_journal.json"_s)));
}

TEST_F(ProxyEndToEndTest, AClientKilledAfterStartIsUndoneByTheNextRun)
{
    killClientWhen(QStringList { u"start-and-wait"_s, u"7890"_s } + clientBypass,
        [](const QString &out) { return out.contains(u"done true"_s); });
    expectSwitchedOn();
    EXPECT_TRUE(QFile::exists(QDir(dataDir).filePath(u"system_proxy_journal.json"_s)));

    // The next run starts again (as connecting does), then stops.
    ASSERT_TRUE(runClient(QStringList { u"start"_s, u"7890"_s } + clientBypass));
    expectSwitchedOn();
    ASSERT_TRUE(runClient({ u"stop"_s }));
    expectUsersValues();
}

TEST_F(ProxyEndToEndTest, AClientKilledInTheMiddleOfStartIsUndoneByTheNextStop)
{
    Json state = machine();
    // The tool call that sets Ethernet's secure web proxy never returns, which stops the client at
    // a known point between two services.
    state["failures"] = Json::array(
        { Json { { "tool", "networksetup" }, { "args", { "-setsecurewebproxy", "Ethernet" } }, { "mode", "hang" } } });
    writeState(state);
    // The marker file is the signal here, since the client prints nothing before its start has
    // ended.
    killClientWhen(QStringList { u"start-and-wait"_s, u"7890"_s } + clientBypass,
        [&](const QString &) { return QFile::exists(statePath + u".hanging"_s); });

    // Half switched: Wi-Fi is on the client's port, Ethernet only partly.
    const Json half = readState();
    EXPECT_EQ(half["services"][0]["proxies"]["webproxy"], MacToolsModel::endpoint(u"127.0.0.1"_s, 7890, true));
    EXPECT_EQ(half["services"][1]["proxies"]["securewebproxy"], MacToolsModel::endpoint({}, 0, false));

    Json healed = half;
    // Without this, a matching call during the stop could hang again. The half-switched services
    // are written back as they were.
    healed.erase("failures");
    writeState(healed);
    ASSERT_TRUE(runClient({ u"stop"_s }));
    expectUsersValues();
}

TEST_F(ProxyEndToEndTest, DnsApplyKilledThenRestoredByTheNextRun)
{
    const QString resolver = MacOS::builtInDnsResolver();
    ASSERT_TRUE(runClient({ u"dns-apply"_s }));
    // The resolver is added after the user's server, not put in its place.
    EXPECT_EQ(readState()["services"][0]["dns"], Json::array({ "192.168.1.1", resolver }));
    ASSERT_TRUE(runClient({ u"dns-restore"_s }));
    EXPECT_EQ(readState()["services"][0]["dns"], Json::array({ "192.168.1.1" }));

    killClientWhen({ u"dns-apply-and-wait"_s }, [](const QString &out) { return out.contains(u"done"_s); });
    EXPECT_EQ(readState()["services"][0]["dns"], Json::array({ "192.168.1.1", resolver }));
    ASSERT_TRUE(runClient({ u"dns-restore"_s }));
    EXPECT_EQ(readState()["services"][0]["dns"], Json::array({ "192.168.1.1" }));
    EXPECT_FALSE(QFile::exists(QDir(dataDir).filePath(u"dns_journal.json"_s)));
    EXPECT_EQ(readState()["services"], machine()["services"]);
}
