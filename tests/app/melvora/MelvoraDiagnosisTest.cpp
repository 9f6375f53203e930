#include "melvora/MelvoraDiagnosis.h"

#include "l10n/Locale.h"

#include "FakeCommandRunner.h"
#include "RunTask.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing::ElementsAre;

namespace
{
    // Outputs as macOS prints them.
    const QString psOutput = u"/sbin/launchd\n/Applications/Melvora.app/Contents/MacOS/Melvora\n"
                             u"/Users/u/Library/Application Support/com.melvora.app/TorvaneCore\n"
                             u"/Applications/Clash Verge.app/Contents/MacOS/clash-verge\n"
                             u"/Applications/Clash Verge.app/Contents/MacOS/verge-mihomo\n"
                             u"/Applications/Surge.app/Contents/MacOS/Surge\n"_s;
    QString routeOutput(const QString &interface)
    {
        return u"   route to: 1.1.1.1\ndestination: default\n       mask: default\n    gateway: 198.18.0.1\n  interface: "_s
            + interface + u"\n      flags: <UP,GATEWAY,DONE,STATIC,PRCLONING>\n"_s;
    }
    QString ifconfigOutput(const QString &address)
    {
        return u"utun4: flags=8051<UP,POINTOPOINT,RUNNING,MULTICAST> mtu 9000\n\tinet "_s + address + u" --> "_s
            + address + u" netmask 0xfffffffc\n"_s;
    }
    QString lsofOutput(const QString &command)
    {
        return u"COMMAND     PID USER   FD   TYPE             DEVICE SIZE/OFF NODE NAME\n"_s + command
            + u" 4242 user    9u  IPv4 0x1234567890abcdef      0t0  TCP 127.0.0.1:7890 (LISTEN)\n"_s;
    }

    struct Machine
    {
        QString ps;
        QString routeInterface;
        QString tunAddress;
        QString listener;
        SystemProxyReadResult proxy;
    };

    SystemProxyReadResult proxyAt(int port)
    {
        SystemProxyReadResult read;
        read.status = SystemProxyReadStatus::ok;
        read.entries = {
            { u"http"_s, ProxyEntryState::valid, u"127.0.0.1"_s, port },
            { u"https"_s, ProxyEntryState::valid, u"127.0.0.1"_s, port },
        };
        return read;
    }

    struct Diagnosed
    {
        LocalDiagnosis result;
        QList<QStringList> calls;
    };

    Diagnosed diagnose(const Machine &machine, bool connected, int port, bool tun, bool portAccepts = false)
    {
        FakeCommandRunner tools([&machine](const QString &program, const QStringList &arguments) {
            CommandResult result { 0, {}, {}, false };
            if (program == u"/bin/ps"_s)
                result.standardOutput = machine.ps;
            else if (program == u"/sbin/route"_s)
                result.standardOutput
                    = machine.routeInterface.isEmpty() ? QString() : routeOutput(machine.routeInterface);
            else if (program == u"/sbin/ifconfig"_s)
                result.standardOutput
                    = arguments.value(0) == machine.routeInterface ? ifconfigOutput(machine.tunAddress) : QString();
            else if (program == u"/usr/sbin/lsof"_s)
                result.standardOutput = machine.listener.isEmpty() ? QString() : lsofOutput(machine.listener);
            return result;
        });
        LocalDiagnoser diagnoser({
            .commands = tools,
            .readSystemProxy = [&machine]() -> QCoro::Task<SystemProxyReadResult> { co_return machine.proxy; },
            .portAccepts
            = [portAccepts](int, std::chrono::milliseconds) -> QCoro::Task<bool> { co_return portAccepts; },
            .logDebug = {},
        });
        Diagnosed run { runTask(diagnoser.diagnoseLocal(connected, port, tun)), tools.calls() };
        return run;
    }

    class DiagnosisTest : public testing::Test
    {
    protected:
        DiagnosisTest() { AppLocalizations::load(Locale(u"en"_s)); }
        AppLocalizations texts = AppLocalizations::load(Locale(u"en"_s));
    };

    TEST_F(DiagnosisTest, NotConnectedRunsNothing)
    {
        const Diagnosed run = diagnose({}, false, 7890, true);
        EXPECT_TRUE(run.result.items.isEmpty());
        EXPECT_EQ(run.result.verdict, texts.mvNotConnectedTapCircle());
        EXPECT_EQ(run.result.level, DiagLevel::info);
        EXPECT_TRUE(run.calls.isEmpty());
    }

    TEST_F(DiagnosisTest, VerdictTable)
    {
        SystemProxyReadResult failedRead = SystemProxyReadResult::failure();
        SystemProxyReadResult none;
        none.status = SystemProxyReadStatus::ok;
        struct Case
        {
            const char *name;
            Machine machine;
            bool tun;
            QString verdict;
            DiagLevel level;
        };
        const Case cases[] = {
            { "port held by another", { psOutput, u"utun4"_s, u"198.18.0.1"_s, u"nginx"_s, proxyAt(7890) }, true,
                texts.mvLocalPortHeldSuggestChange(u"nginx"_s), DiagLevel::bad },
            { "other VPN took the route", { psOutput, u"utun7"_s, u"10.8.0.2"_s, u"TorvaneCore"_s, proxyAt(7890) },
                true, texts.mvTunTakenByOtherVpn(u"utun7"_s), DiagLevel::bad },
            { "no path carries traffic", { QString(), QString(), QString(), u"TorvaneCore"_s, none }, false,
                texts.mvNoPathCarryingTraffic(), DiagLevel::bad },
            { "proxy unreadable", { QString(), u"utun4"_s, u"198.18.0.1"_s, u"TorvaneCore"_s, failedRead }, true,
                texts.mvSystemProxyUnconfirmedVerdict(), DiagLevel::warn },
            { "proxy taken under own TUN", { QString(), u"utun4"_s, u"198.18.0.1"_s, u"TorvaneCore"_s, proxyAt(8888) },
                true, texts.mvOnlineViaTunProxyTaken(), DiagLevel::warn },
            { "all well through TUN", { QString(), u"utun4"_s, u"198.18.0.1"_s, u"TorvaneCore"_s, proxyAt(7890) },
                false, texts.mvLocalEnvOkInControl(texts.mvVirtualNic()), DiagLevel::ok },
            { "all well through the system proxy", { QString(), QString(), QString(), u"TorvaneCore"_s, proxyAt(7890) },
                false, texts.mvLocalEnvOkInControl(texts.mvSystemProxy()), DiagLevel::ok },
        };
        for (const Case &c : cases) {
            const Diagnosed run = diagnose(c.machine, true, 7890, c.tun);
            EXPECT_EQ(run.result.items.size(), 4) << c.name;
            EXPECT_EQ(run.result.verdict, c.verdict) << c.name;
            EXPECT_EQ(run.result.level, c.level) << c.name;
        }
    }

    TEST_F(DiagnosisTest, ItemsOfAMixedMachine)
    {
        const Diagnosed run
            = diagnose({ psOutput, u"utun4"_s, u"198.18.0.1"_s, u"TorvaneCore"_s, proxyAt(8888) }, true, 7890, false);
        const QList<DiagItem> &items = run.result.items;
        EXPECT_EQ(items.at(0).value, texts.mvMelvoraInControlWith(u"utun4"_s));
        EXPECT_EQ(items.at(0).level, DiagLevel::ok);
        EXPECT_EQ(items.at(1).title, texts.mvSystemProxy());
        EXPECT_EQ(items.at(1).level, DiagLevel::warn);
        EXPECT_TRUE(run.result.systemProxyTaken);
        EXPECT_EQ(items.at(2).value, texts.mvMelvoraListening());
        // Clash Verge once for two processes; the client's own processes never.
        EXPECT_EQ(items.at(3).value, u"Clash Verge、Surge"_s);
        EXPECT_EQ(items.at(3).level, DiagLevel::warn);
        // Two resolvers through the same tunnel read it once; lsof gets the
        // port as its own argument; every tool by absolute path.
        QStringList programs;
        for (const QStringList &call : run.calls)
            programs.append(call.at(0));
        EXPECT_THAT(programs,
            ElementsAre(u"/bin/ps"_s, u"/sbin/route"_s, u"/sbin/route"_s, u"/sbin/ifconfig"_s, u"/usr/sbin/lsof"_s));
        EXPECT_EQ(run.calls.at(4),
            (QStringList { u"/usr/sbin/lsof"_s, u"-nP"_s, u"+c"_s, u"0"_s, u"-iTCP:7890"_s, u"-sTCP:LISTEN"_s }));
    }

    TEST_F(DiagnosisTest, ListenerWithoutOwnerCountsAsOwnAndNonUtunRoutesAreIgnored)
    {
        const Diagnosed run
            = diagnose({ QString(), u"en0"_s, QString(), QString(), proxyAt(7890) }, true, 7890, true, true);
        EXPECT_EQ(run.result.items.at(2).value, texts.mvMelvoraListening());
        EXPECT_EQ(run.result.items.at(0).value, texts.mvNotInControl());
        EXPECT_EQ(run.result.items.at(0).detail, texts.mvTunOnButNoUtun());
        const Diagnosed idle
            = diagnose({ QString(), QString(), QString(), QString(), proxyAt(7890) }, true, 7890, true, false);
        EXPECT_EQ(idle.result.items.at(2).value, texts.mvNotListening());
    }

    TEST_F(DiagnosisTest, SystemProxyFindings)
    {
        SystemProxyReadResult unsupported;
        unsupported.status = SystemProxyReadStatus::unsupportedPlatform;
        EXPECT_EQ(describeSystemProxyDiag(texts, 7890, unsupported, true).value, texts.mvNotNeededTunCovers());
        EXPECT_EQ(describeSystemProxyDiag(texts, 7890, unsupported, false).value, texts.mvNotEnabled());
        const SystemProxyFinding full = describeSystemProxyDiag(texts, 7890, proxyAt(7890), false);
        EXPECT_EQ(full.level, DiagLevel::ok);
        EXPECT_EQ(full.value, texts.mvPointsToMelvoraWith(u"http=127.0.0.1:7890 · https=127.0.0.1:7890"_s));
        const SystemProxyFinding elsewhere = describeSystemProxyDiag(texts, 7890, proxyAt(8080), false);
        EXPECT_EQ(elsewhere.level, DiagLevel::warn);
        EXPECT_EQ(elsewhere.value, texts.mvTakenByOtherAppWith(u"http=127.0.0.1:8080 · https=127.0.0.1:8080"_s));
    }

    /// Writes an executable shell script `name` into `dir`.
    void writeTool(const QTemporaryDir &dir, const QString &name, const QByteArray &script)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    TEST_F(DiagnosisTest, AToolThatRunsOutOfTimeCountsAsEmptyOutput)
    {
        // Real processes: the process list and the listener table print a
        // first line, then hang. Their half output must not be read as the
        // whole (it would name Surge and an nginx holding the port).
        QTemporaryDir tools;
        ASSERT_TRUE(tools.isValid());
        writeTool(tools, u"ps"_s, "echo /Applications/Surge.app/Contents/MacOS/Surge\nexec sleep 30\n");
        writeTool(tools, u"route"_s, "printf '  interface: utun4\\n'\n");
        writeTool(tools, u"ifconfig"_s, "printf 'utun4: flags=8051<UP>\\n\\tinet 198.18.0.1 --> 198.18.0.1\\n'\n");
        writeTool(tools, u"lsof"_s,
            "echo 'COMMAND PID USER FD TYPE DEVICE SIZE/OFF NODE NAME'\n"
            "echo 'nginx 4242 user 9u IPv4 0x1 0t0 TCP 127.0.0.1:7890 (LISTEN)'\nexec sleep 30\n");
        ProcessCommandRunner runner(ProcessCommandRunner::Options { tools.path() });
        QStringList logged;
        LocalDiagnoser diagnoser({
            .commands = runner,
            .readSystemProxy = []() -> QCoro::Task<SystemProxyReadResult> { co_return proxyAt(7890); },
            .portAccepts = [](int, std::chrono::milliseconds) -> QCoro::Task<bool> { co_return true; },
            .logDebug = [&logged](const QString &text) { logged << text; },
            .toolLimit = std::chrono::milliseconds(400),
        });
        const LocalDiagnosis result = runTask(diagnoser.diagnoseLocal(true, 7890, true));
        ASSERT_EQ(result.items.size(), 4);
        EXPECT_EQ(result.items.at(0).value, texts.mvMelvoraInControlWith(u"utun4"_s));
        EXPECT_EQ(result.items.at(2).value, texts.mvMelvoraListening());
        EXPECT_EQ(result.items.at(3).value, texts.mvNoOtherProxyDetected());
        EXPECT_EQ(result.level, DiagLevel::ok);
        EXPECT_EQ(logged.size(), 2) << logged.join(u'\n').toStdString();
        for (const QString &line : std::as_const(logged))
            EXPECT_TRUE(line.startsWith(u"[DIAG] /"_s) && line.contains(u"timed out"_s)) << line.toStdString();
    }

    TEST(LoopbackPort, AcceptsOnlyAListeningPort)
    {
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        EXPECT_TRUE(runTask(loopbackPortAccepts(server.serverPort(), std::chrono::milliseconds(800))));
        const quint16 port = server.serverPort();
        server.close();
        EXPECT_FALSE(runTask(loopbackPortAccepts(port, std::chrono::milliseconds(800))));
        EXPECT_FALSE(runTask(loopbackPortAccepts(0, std::chrono::milliseconds(800))));
    }
}
