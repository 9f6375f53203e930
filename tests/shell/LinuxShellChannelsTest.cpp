/*
 * Exercises the Linux shell's channels with real signals and a real process. Signals raised in
 * this process are seen by a handler that records calls on the window channel, and the replies of
 * the Wi-Fi and helper channels are read together with the lines given to the print callback.
 * Another case starts the application, sends it SIGTERM and reads its output once it has ended.
 * The nmcli parser is fed sample text, so it needs no network.
 */
#include <algorithm>
#include <csignal>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "LinuxShellChannels.h"
#include "NmcliWifiName.h"
#include "RunTask.h"
#include "common/CommonPrint.h"
#include "json/Json.h"

using namespace Qt::StringLiterals;

namespace
{
    // Replaces the channel's handler with one that notes the method and replies with null. It
    // keeps a reference to `calls`, so the list must be alive whenever the channel is called.
    void recordCalls(LocalMethodChannel &channel, QStringList &calls)
    {
        channel.setMethodCallHandler([&calls](QString method, Json) -> QCoro::Task<ChannelReply> {
            calls.append(method);
            co_return Json();
        });
    }

    /// Whether the process has its own handler for `signal` installed yet.
    bool catches(qint64 pid, int signal)
    {
        QFile status(u"/proc/"_s + QString::number(pid) + u"/status"_s);
        // A process that is gone has no status to read; false lets the caller's wait run on to its
        // time limit.
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            // SigCgt is a hexadecimal mask of caught signals, with signal n in bit n - 1. SIGTERM
            // is 15, so a mask of 4000 gives (0x4000 >> 14) & 1 = 1.
            if (line.startsWith("SigCgt:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1U;
        }
        return false;
    }
}

TEST(LinuxShellChannels, TerminationSignalsBecomeShouldTerminate)
{
    for (const int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal);
        CommonPrint print([](const QString &) {});
        LinuxShellChannels shell(print);
        QStringList calls;
        recordCalls(shell.channels().channel(ShellChannelNames::windowExt), calls);
        // The shell must exist by now: without a handler installed, the signal's default action
        // would end the test process.
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(TestWait::until([&] { return !calls.isEmpty(); }));
        EXPECT_EQ(calls, QStringList { u"shouldTerminate"_s });
    }
}

TEST(LinuxShellChannels, AnswersWifiQuestionsAndReportsAMissingHelper)
{
    QStringList lines;
    CommonPrint print([&lines](const QString &line) { lines << line; });
    QTemporaryDir dir;
    LinuxTunwardenChannel::Options helperOptions;
    // The "run" folder is not created, so nothing can be listening there, whatever else runs on
    // the machine.
    helperOptions.socketPath = dir.filePath(u"run/tunwarden.sock"_s);
    LinuxShellChannels shell(print, helperOptions);
    LocalMethodChannel &wifi = shell.channels().channel(ShellChannelNames::wifiSsid);
    EXPECT_EQ(runTask(wifi.invokeMethod(u"checkPermission"_s)).value(), Json(0));
    EXPECT_EQ(runTask(wifi.invokeMethod(u"requestPermission"_s)).value(), Json(0));
    EXPECT_EQ(runTask(wifi.invokeMethod(u"getSsid"_s)).value(), Json());
    EXPECT_TRUE(runTask(wifi.invokeMethod(u"other"_s)).error().isNotImplemented());

    // Nothing listens: the application is told the helper is unsupported,
    // and the shell's log says where it looked.
    const ChannelReply helper
        = runTask(shell.channels().channel(ShellChannelNames::tunwarden).invokeMethod(u"register"_s));
    EXPECT_EQ(helper, ChannelReply(Json("unsupported")));
    const QString channelLine
        = u"[TUN-DIAG] tunwarden linux channel on "_s + helperOptions.socketPath + u" (helper must be uid 0)"_s;
    EXPECT_EQ(lines.count(u"[APP] "_s + channelLine), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &line) {
        return line.contains(
            u"[TUN-DIAG] tunwarden linux register socket="_s + helperOptions.socketPath + u" -> \"unsupported\""_s);
    })) << lines.join(u'\n').toStdString();
}

TEST(LinuxShellChannels, TheApplicationEndsInOrderOnSigterm)
{
    QProcess app;
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(QStringLiteral(MELVORA_SHELL), {});
    ASSERT_TRUE(app.waitForStarted());
    // Before the application has its handler, SIGTERM would simply kill it, so the signal waits
    // until /proc shows one.
    ASSERT_TRUE(TestWait::until([&] { return catches(app.processId(), SIGTERM); }, std::chrono::seconds(60)));
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(60000));
    const QString out = QString::fromUtf8(app.readAll());
    // Death by the signal itself would be reported as CrashExit; a normal exit with code 0 means
    // the application left by its own shutdown.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(out.contains(u"shell: SIGTERM → shouldTerminate"_s)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"shell asked to terminate"_s)) << out.toStdString();
}

TEST(NmcliWifiName, ReadsTheActiveNetworkOfTerseOutput)
{
    // A backslash escapes a colon or a backslash inside a name. The active line reads yes:Home\:
    // 5G\\x once C++ has read the literal, and gives Home: 5G\x.
    EXPECT_EQ(NmcliWifiName::parse("no:Neighbour\nyes:Home\\: 5G\\\\x\nno:Other\n"), u"Home: 5G\\x"_s);
    EXPECT_EQ(NmcliWifiName::parse("no:Neighbour\n"), std::nullopt);
    // An active network with an empty name counts as no name.
    EXPECT_EQ(NmcliWifiName::parse("yes:\n"), std::nullopt);
    EXPECT_EQ(NmcliWifiName::parse(""), std::nullopt);
}
