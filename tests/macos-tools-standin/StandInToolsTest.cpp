// The multi-call stand-in executable, run through the client's own runner.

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

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Gives each test its own temporary folder with the linked tools and a JSON model of the machine.
// The tools run as separate processes, so the tests and the tools share state only through that
// file, whose path travels in an environment variable.
class StandInToolsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        toolsDir = dir.filePath(u"tools"_s);
        statePath = dir.filePath(u"mac.json"_s);
        ASSERT_EQ(QProcess::execute(QStringLiteral(MACOS_TOOLS_STANDIN), { u"--link"_s, toolsDir }), 0);
        Json wifi = MacToolsModel::service(u"Wi-Fi"_s, u"en0"_s);
        // The second service is created disabled, which is why the listing test expects an
        // asterisk before its name.
        Json state { { "services", Json::array({ wifi, MacToolsModel::service(u"USB LAN"_s, u"en7"_s, false) }) } };
        QFile file(statePath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(state.dump()));
        file.close();
        // Child processes inherit the environment, so this must be set before the runner starts a
        // tool.
        qputenv("MELVORA_MACOS_STANDIN_STATE", statePath.toUtf8());
    }

    void TearDown() override
    {
        // Ends tools left hanging by a test. TearDown runs before the fixture's members are
        // destroyed, so the folder and the model file still exist here.
        endHangingStandInTools(statePath, QStringLiteral(MACOS_TOOLS_STANDIN));
        qunsetenv("MELVORA_MACOS_STANDIN_STATE");
    }

    // Reads the file anew each time, because the tool processes change it behind the test's back.
    Json state() const
    {
        QFile file(statePath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return Json::parse(file.readAll().toStdString());
    }

    QTemporaryDir dir;
    QString toolsDir;
    QString statePath;
};

TEST_F(StandInToolsTest, LinksEveryToolAndMarksTheFolderForTheRunner)
{
    for (const QString &tool : MacToolsModel::toolNames())
        EXPECT_TRUE(QFileInfo(QDir(toolsDir).filePath(tool)).isSymLink()) << tool.toStdString();
    // The name is defined once in the model and once in the runner; if they drift apart, the
    // runner no longer finds the marker.
    EXPECT_EQ(MacToolsModel::markerFileName(), ProcessCommandRunner::standInMarkerName());
    EXPECT_TRUE(QFile::exists(QDir(toolsDir).filePath(ProcessCommandRunner::standInMarkerName())));
}

TEST_F(StandInToolsTest, AnswersInMacFormsAndKeepsChangesInItsModel)
{
    ProcessCommandRunner runner(ProcessCommandRunner::Options { toolsDir });
    // A full system path and the bare name used below both end up at the tool in toolsDir.
    const CommandResult list = runTask(runner.run(u"/usr/sbin/networksetup"_s, { u"-listallnetworkservices"_s }));
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.standardOutput, u"An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n*USB LAN\n"_s);

    // The closing "off" concerns the proxy's authentication, not the proxy: the reads below expect
    // "Enabled: Yes" with "Authenticated Proxy Enabled: 0".
    EXPECT_EQ(runTask(runner.run(u"networksetup"_s,
                          { u"-setsecurewebproxy"_s, u"Wi-Fi"_s, u"127.0.0.1"_s, u"7890"_s, u"off"_s }))
                  .exitCode,
        0);
    // Three reads at once see the same, whole model.
    auto a = runner.run(u"networksetup"_s, { u"-getsecurewebproxy"_s, u"Wi-Fi"_s });
    auto b = runner.run(u"networksetup"_s, { u"-getsecurewebproxy"_s, u"Wi-Fi"_s });
    auto c = runner.run(u"networksetup"_s, { u"-getwebproxy"_s, u"Wi-Fi"_s });
    const QString expected = u"Enabled: Yes\nServer: 127.0.0.1\nPort: 7890\nAuthenticated Proxy Enabled: 0\n"_s;
    EXPECT_EQ(runTask(std::move(a)).standardOutput, expected);
    EXPECT_EQ(runTask(std::move(b)).standardOutput, expected);
    EXPECT_EQ(
        runTask(std::move(c)).standardOutput, u"Enabled: No\nServer: \nPort: 0\nAuthenticated Proxy Enabled: 0\n"_s);
    EXPECT_EQ(state()["services"][0]["proxies"]["securewebproxy"]["port"], 7890);
    // One listing, one change and three reads make five. A call lost while the three reads overlap
    // would show here.
    EXPECT_EQ(state()["calls"].size(), 5u);

    const CommandResult unknown = runTask(runner.run(u"networksetup"_s, { u"-getwebproxy"_s, u"Nope"_s }));
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_FALSE(unknown.failedToStart);
    EXPECT_EQ(runTask(runner.run(u"networksetup"_s, { u"-getdnsservers"_s, u"Wi-Fi"_s })).standardOutput,
        u"There aren't any DNS Servers set on Wi-Fi.\n"_s);
}

TEST_F(StandInToolsTest, MissingAndHangingToolsLookLikeTheRealFailures)
{
    ASSERT_TRUE(QFile::remove(QDir(toolsDir).filePath(u"route"_s)));
    ProcessCommandRunner runner(ProcessCommandRunner::Options { toolsDir, 300ms });
    const CommandResult missing = runTask(runner.run(u"route"_s, { u"-n"_s, u"get"_s, u"default"_s }));
    // Both failures give exit code -1; failedToStart is what tells a missing tool from one that
    // started and hung.
    EXPECT_TRUE(missing.failedToStart);
    EXPECT_EQ(missing.exitCode, -1);

    // Adds the failure to the current model and writes all of it back, so the services stay in
    // place.
    Json hanging = state();
    hanging["failures"] = Json::array({ Json { { "tool", "scutil" }, { "mode", "hang" } } });
    QFile file(statePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(hanging.dump()));
    file.close();
    const CommandResult hung = runTask(runner.run(u"/usr/sbin/scutil"_s, { u"--proxy"_s }));
    EXPECT_EQ(hung.exitCode, -1);
    EXPECT_FALSE(hung.failedToStart);
}
