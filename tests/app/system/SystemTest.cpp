/*
 * Runs System against a modelled Mac: who owns the core, which proxies and tunnels are in use, and
 * how the app closes. A test sets the model's files, routes, interfaces or processes, runs a
 * System task, and checks its result together with the log and the tool calls. One System lasts
 * for a whole test, while the model, the environment and the fake clock can change between calls.
 * Waits end only when the test advances the clock, so a TaskProbe has to start the task first. The
 * DeviceInfoTest cases at the end need no System.
 */
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FakeClock.h"
#include "FakeMacTools.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "platform/AppPath.h"
#include "system/DeviceInfo.h"
#include "system/System.h"
#include "system/WindowControl.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QString coreDir = u"/Applications/Melvora.app/Contents/MacOS"_s;
// This must be the path AppPath gives for coreDir, since the modelled files are looked up by it.
// It is built from coreDir, so it has to stay below it.
const QString corePath = coreDir + u"/TorvaneCore"_s;

// Both calls go into one list, so their order can be checked as well as the fact that they
// happened.
class RecordingWindow final : public WindowControl
{
public:
    QCoro::Task<> close() override
    {
        events.append(u"close"_s);
        co_return;
    }
    QCoro::Task<> hide() override
    {
        events.append(u"hide"_s);
        co_return;
    }
    QStringList events;
};

class SystemTest : public ::testing::Test
{
protected:
    // The default argument gives gtest the constructor without arguments that TEST_F needs. The
    // translocated fixture passes another folder.
    explicit SystemTest(QString executableDir = coreDir)
        : appPath(AppPath::Locations { {}, {}, {}, executableDir })
    {
        // Each test starts without the grant: the core belongs to an ordinary user and has no
        // set-user-id bit. The network is a plain en0 with a private address.
        tools.state()["files"][corePath.toStdString()]
            = Json { { "owner", "me" }, { "group", "staff" }, { "mode", "-rwxr-xr-x" } };
        tools.state()["defaultInterface"] = "en0";
        tools.state()["interfaces"]["en0"]
            = Json { { "up", true }, { "status", "active" }, { "inet", { "192.168.1.20" } } };
    }

    System &system()
    {
        if (!m_system) {
            // Built on first use and then kept, because some tests depend on what System remembers
            // between calls, such as the last tunnel probe line. Ending the process is only
            // recorded; a real exit would take the test program down with it.
            m_system = std::make_unique<System>(System::Dependencies {
                .commands = tools,
                .appPath = appPath,
                .print = logs.print(),
                .clock = clock,
                .deviceInfo = device,
                .window = &window,
                .endProcess = [this](int code) { endedWith = code; },
                .environment = [this](const QString &name) -> std::optional<QString> {
                    // Looked up at each call, so a test may change the map after System exists. An
                    // unset variable gives nullopt, which is not the same as an empty value.
                    if (!environment.contains(name))
                        return std::nullopt;
                    return environment.value(name);
                },
                // The modelled Mac's stat checks the core.
                .nativeCoreKey = std::nullopt,
            });
        }
        return *m_system;
    }

    void setCoreFile(const char *owner, const char *group, const char *mode)
    {
        tools.state()["files"][corePath.toStdString()]
            = Json { { "owner", owner }, { "group", group }, { "mode", mode } };
    }

    // System asks for the route to two public targets. Naming an interface for each lets a test
    // send them different ways.
    void routeProbesThrough(const char *a, const char *b)
    {
        tools.state()["routes"]
            = Json { { System::probeTargetA().toStdString(), a }, { System::probeTargetB().toStdString(), b } };
    }

    FakeMacTools tools;
    LogCapture logs;
    FakeClock clock;
    StandInDeviceInfo device;
    RecordingWindow window;
    AppPath appPath;
    QHash<QString, QString> environment;
    // Empty until the process would have ended, so it can tell "not ended" from exit code 0.
    std::optional<int> endedWith;

private:
    // Declared last and so destroyed first, while the clock, window and tools it refers to are
    // still there.
    std::unique_ptr<System> m_system;
};

TEST_F(SystemTest, CheckIsAdminNeedsRootAdminAndTheSetuidBit)
{
    struct Case
    {
        const char *owner;
        const char *group;
        const char *mode;
        bool admin;
    };
    // Each row after the first changes one thing: the group, the set-user-id bit, then the owner.
    // All three have to be right.
    for (const Case &c : { Case { "root", "admin", "-rwsr-xr-x", true }, Case { "root", "wheel", "-rwsr-xr-x", false },
             Case { "root", "admin", "-rwxr-xr-x", false }, Case { "me", "admin", "-rwsr-xr-x", false } }) {
        SCOPED_TRACE(std::string(c.owner) + ":" + c.group + " " + c.mode);
        setCoreFile(c.owner, c.group, c.mode);
        EXPECT_EQ(runTask(system().checkIsAdmin()), c.admin);
    }
    // The format string prints owner:group and the symbolic mode. In that form the set-user-id bit
    // shows as the s in -rwsr-xr-x.
    EXPECT_EQ(tools.callsOf(u"stat"_s).last(), (QStringList { u"-f"_s, u"%Su:%Sg %Sp"_s, corePath }));
    EXPECT_EQ(logs.count(u"[TUN-DIAG] checkIsAdmin macOS corePath="_s + corePath
                      + u" translocated=false statOutput=\"root:admin -rwsr-xr-x\" isAdmin=true"_s,
                  LogLevel::info),
        1);

    // A missing file (stat exits non-zero with no output) is simply not admin.
    tools.state()["files"] = Json::object();
    EXPECT_EQ(runTask(system().checkIsAdmin()), false);

    tools.fail(u"stat"_s, {}, u"noStart"_s);
    const auto failed = runTask(system().checkIsAdmin());
    // A tool that cannot start is an error naming the program, not the answer false. Callers can
    // tell "not granted" from "could not find out".
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().program, u"stat"_s);
}

class TranslocatedSystemTest : public SystemTest
{
protected:
    TranslocatedSystemTest()
        : SystemTest(u"/private/var/folders/xy/T/AppTranslocation/1234/d/Melvora.app/Contents/MacOS"_s)
    {
    }
};

TEST_F(TranslocatedSystemTest, TranslocationOnlyShowsInTheLog)
{
    // The file is entered under this fixture's own core path; the corePath constant names the
    // usual folder and would not be found.
    tools.state()["files"][appPath.corePath().toStdString()]
        = Json { { "owner", "root" }, { "group", "admin" }, { "mode", "-rwsr-xr-x" } };
    // The grant still counts in a translocated app: only owner, group and mode decide it.
    EXPECT_EQ(runTask(system().checkIsAdmin()), true);
    EXPECT_EQ(logs.count(u" translocated=true statOutput="_s), 1);
}

TEST_F(SystemTest, ProxyEnvironmentVariablesAreTrimmedAndListedOnce)
{
    // The two spellings of the HTTP variable trim to the same value and give one line. ALL_PROXY
    // holds only blanks, so the lower-case all_proxy supplies the value.
    environment = {
        { u"HTTP_PROXY"_s, u"  http://127.0.0.1:7890 "_s },
        { u"http_proxy"_s, u"http://127.0.0.1:7890"_s },
        { u"ALL_PROXY"_s, u"   "_s },
        { u"https_proxy"_s, u"http://10.0.0.1:3128"_s },
        { u"all_proxy"_s, u"socks5://127.0.0.1:7891"_s },
    };
    // Names come out in upper case and in a fixed order, which a QHash could not provide by
    // itself.
    EXPECT_EQ(system().readProxyEnvVars(),
        (QStringList { u"HTTP_PROXY=http://127.0.0.1:7890"_s, u"HTTPS_PROXY=http://10.0.0.1:3128"_s,
            u"ALL_PROXY=socks5://127.0.0.1:7891"_s }));
    environment.clear();
    EXPECT_TRUE(system().readProxyEnvVars().isEmpty());
}

TEST_F(SystemTest, VersionComesFromTheDeviceServiceWithinThreeSeconds)
{
    for (const int version : { 10, 14 }) {
        device.setMajorVersion(version);
        EXPECT_EQ(runTask(system().version()), version);
    }
    EXPECT_EQ(logs.count(u"read system version failed"_s), 0);

    device.setHanging(true);
    // The task has to be waiting before the clock moves, or the advance would not count towards
    // its limit.
    TaskProbe<int> probe(system().version());
    clock.advance(2999ms);
    // The limit is exactly 3000 ms: still waiting at 2999, done one step later. A timeout gives
    // version 0 and a warning, not an error.
    EXPECT_FALSE(probe.done());
    clock.advance(1ms);
    ASSERT_TRUE(probe.done());
    EXPECT_EQ(*probe.value(), 0);
    EXPECT_EQ(logs.count(u"read system version failed: "_s, LogLevel::warning), 1);
    device.setHanging(false);
}

TEST_F(SystemTest, ExitClosesTheWindowFirstAndBackOnlyHides)
{
    runTask(system().back());
    EXPECT_EQ(window.events, QStringList { u"hide"_s });
    // This tests whether a code is present, not whether it is 0. The check against 0 below also
    // fails on an empty optional.
    EXPECT_FALSE(endedWith);
    runTask(system().exit());
    EXPECT_EQ(window.events, (QStringList { u"hide"_s, u"close"_s }));
    EXPECT_EQ(endedWith, 0);
}

TEST_F(SystemTest, TunTransportNeedsOurUpInterfaceOnThePublicRoute)
{
    // Both probes through en0.
    EXPECT_FALSE(runTask(system().verifyDesktopTunTransport()));
    EXPECT_EQ(logs.count(u"[TUN-DIAG] macOS route probe: 公网目标唔行 utun routes=en0,en0"_s, LogLevel::warning), 1);
    // With no utun on either route there is no candidate, so ifconfig is not run.
    EXPECT_TRUE(tools.callsOf(u"ifconfig"_s).isEmpty());

    // Our interface: up, with the fake-IP address; a repeat is not logged again.
    tools.state()["interfaces"]["utun4"] = Json { { "up", true }, { "inet", { "198.18.0.1" } } };
    routeProbesThrough("utun4", "utun4");
    logs.clear();
    EXPECT_TRUE(runTask(system().verifyDesktopTunTransport()));
    EXPECT_TRUE(runTask(system().verifyDesktopTunTransport()));
    const QString good = u"[TUN-DIAG] macOS route probe interface=utun4 isUp=true isOurs=true"_s;
    EXPECT_EQ(logs.count(good, LogLevel::info), 1);
    // The line is kept even when it is not logged again, so it can still be read after the second
    // check.
    EXPECT_EQ(system().lastTunProbeLog(), good);
    EXPECT_EQ(tools.callsOf(u"ifconfig"_s).size(), 2); // one candidate, two checks

    struct Case
    {
        const char *name;
        Json interface;
        const char *line;
    };
    const QList<Case> cases {
        { "inactive", Json { { "up", true }, { "status", "inactive" }, { "inet", { "198.18.0.1" } } },
            "interface=utun4 isUp=false isOurs=true" },
        { "down", Json { { "up", false }, { "inet", { "198.18.0.1" } } }, "interface=utun4 isUp=false isOurs=true" },
        { "someone else's", Json { { "up", true }, { "inet", { "10.8.0.2" } } },
            "interface=utun4 isUp=true isOurs=false" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tools.state()["interfaces"]["utun4"] = c.interface;
        // Cleared for each case, as the second warning below is the same text every time.
        logs.clear();
        EXPECT_FALSE(runTask(system().verifyDesktopTunTransport()));
        EXPECT_EQ(logs.count(QString::fromUtf8(c.line), LogLevel::warning), 1) << logs.all().toStdString();
        EXPECT_EQ(logs.count(u"公网流量行紧 utun4 但唔係美沃嘅 TUN(198.18.x)"_s, LogLevel::warning), 1);
    }

    // A second utun on probe B is tried after the first.
    tools.state()["interfaces"]["utun7"] = Json { { "up", true }, { "inet", { "198.18.0.1" } } };
    routeProbesThrough("utun4", "utun7");
    EXPECT_TRUE(runTask(system().verifyDesktopTunTransport()));

    // route failing for one target leaves the other's answer; route missing fails the probe.
    tools.fail(u"route"_s, { u"-n"_s, u"get"_s, System::probeTargetA() }, u"exit"_s);
    // Target B still goes through utun7, and one good answer is enough.
    EXPECT_TRUE(runTask(system().verifyDesktopTunTransport()));
    tools.fail(u"route"_s, {}, u"noStart"_s);
    logs.clear();
    // An exit code concerns one target, but a route tool that will not start ends the whole probe
    // with false and a warning.
    EXPECT_FALSE(runTask(system().verifyDesktopTunTransport()));
    EXPECT_EQ(logs.count(u"desktop TUN probe failed: route: "_s, LogLevel::warning), 1);
}

TEST_F(SystemTest, ForeignTunOwnerNamesVpnsThenProgramsThenSomeoneElse)
{
    // Public traffic not on a utun route: nobody.
    EXPECT_EQ(runTask(system().macForeignTunOwner()), std::nullopt);
    // The route is checked first; without a utun on it there is no reason to list VPN services.
    EXPECT_TRUE(tools.callsOf(u"scutil"_s).isEmpty());

    // One of the two targets on a utun is enough to go on looking.
    routeProbesThrough("en0", "utun3");
    tools.state()["vpnServices"] = Json::array({ Json { { "name", "Tailscale Tunnel" }, { "state", "Connected" } },
        Json { { "name", "Corp VPN" }, { "state", "Connected" } },
        Json { { "name", "Old" }, { "state", "Disconnected" } },
        Json { { "name", "Lab VPN" }, { "state", "Connected" } } });
    // Connected services are joined in list order behind "vpn:". The disconnected one is left out,
    // and so is the first one, although it is connected.
    EXPECT_EQ(runTask(system().detectThirdPartyTunnel()), u"vpn:Corp VPN、Lab VPN"_s);
    EXPECT_EQ(tools.callsOf(u"scutil"_s).last(), (QStringList { u"--nc"_s, u"list"_s }));

    // With no VPN service to name, the process table decides.
    tools.state()["vpnServices"] = Json::array();
    tools.state()["processes"] = { "/sbin/launchd", "/Applications/Melvora.app/Contents/MacOS/mihomo",
        "/Library/PrivilegedHelperTools/tunwarden", "/Applications/ClashX.app/Contents/MacOS/ClashX",
        "/usr/local/bin/sing-box", "/Applications/ClashX Pro.app/Contents/MacOS/clashx" };
    // The app's own core and helper are not reported. The two ClashX paths give one name, so the
    // list holds no duplicates.
    EXPECT_EQ(runTask(system().macForeignTunOwner()), u"ClashX、sing-box"_s);

    // Nothing recognisable: after 1.5 s the route is looked at again.
    tools.state()["processes"] = { "/sbin/launchd" };
    TaskProbe<std::optional<QString>> probe(system().macForeignTunOwner());
    // The task is now held by the clock, between its first and second look at the route.
    EXPECT_FALSE(probe.done());
    clock.advance(1500ms);
    ASSERT_TRUE(probe.done());
    // The route is still on utun3 at the second look, so the generic name is returned instead of
    // nobody.
    EXPECT_EQ(*probe.value(), u"其他代理软件"_s);
    EXPECT_EQ(logs.count(u"[TUN-DIAG] macOS: 公网行紧第三方 utun,但认唔出软件"_s, LogLevel::warning), 1);

    // The route went away meanwhile: nobody.
    TaskProbe<std::optional<QString>> gone(system().macForeignTunOwner());
    // Changed after the task has started and before the clock moves: the first look saw a utun and
    // the second does not.
    routeProbesThrough("en0", "en0");
    clock.advance(1500ms);
    ASSERT_TRUE(gone.done());
    EXPECT_EQ(*gone.value(), std::nullopt);

    routeProbesThrough("utun3", "utun3");
    tools.fail(u"ps"_s, {}, u"noStart"_s);
    // If the process list cannot be read, the answer is nobody, with a warning. It comes without
    // any clock advance and does not fall back to the generic name.
    EXPECT_EQ(runTask(system().macForeignTunOwner()), std::nullopt);
    EXPECT_EQ(logs.count(u"mac foreign TUN probe failed: ps: "_s, LogLevel::warning), 1);
}

TEST_F(SystemTest, AnotherClientCountsUnlessItsSettingsTurnTunOff)
{
    QTemporaryDir home;
    // The settings are searched below HOME as System's environment gives it, so the test does not
    // read the real user's files.
    environment.insert(u"HOME"_s, home.path());
    routeProbesThrough("utun3", "utun3");
    tools.state()["processes"] = { "/Applications/Clash Verge.app/Contents/MacOS/verge-mihomo" };
    const QString settingsDir
        = home.filePath(u"Library/Application Support/io.github.clash-verge-rev.clash-verge-rev"_s);
    ASSERT_TRUE(QDir().mkpath(settingsDir));
    const auto writeSettings = [&](const QByteArray &text) {
        QFile file(settingsDir + u"/verge.yaml"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };

    // No settings file: counted.
    EXPECT_EQ(runTask(system().macForeignTunOwner()), u"Clash Verge"_s);
    writeSettings("theme: dark\nenable_tun_mode: true\n");
    EXPECT_EQ(runTask(system().macForeignTunOwner()), u"Clash Verge"_s);
    writeSettings("theme: dark\n  enable_tun_mode: false\nenable_tun_mode:   false\n");
    // The program is now ruled out, but the traffic still goes through a foreign utun. The search
    // therefore goes on to the 1.5 s recheck and ends with the generic name.
    TaskProbe<std::optional<QString>> probe(system().macForeignTunOwner());
    clock.advance(1500ms);
    ASSERT_TRUE(probe.done());
    EXPECT_EQ(*probe.value(), u"其他代理软件"_s);
}

TEST_F(SystemTest, OtherProxyProgramsAreListedFromTheProcessTable)
{
    // Paths with backslashes and with slashes are both understood, and the two mihomo.exe entries
    // give one name. The background service in the list is not reported.
    tools.state()["processes"] = { "/Applications/ClashX.app/Contents/MacOS/ClashX", "C:\\x\\mihomo.exe",
        "/opt/bin/mihomo.exe", "/usr/libexec/clash-verge-service", "/Applications/Surge.app/Contents/MacOS/Surge" };
    EXPECT_EQ(runTask(system().listOtherProxyProcesses()),
        (QStringList { u"ClashX"_s, u"Clash Meta(mihomo)"_s, u"Surge"_s }));
    EXPECT_EQ(tools.callsOf(u"ps"_s).last(), (QStringList { u"-axo"_s, u"comm="_s }));

    tools.fail(u"ps"_s, {}, u"noStart"_s);
    // A failed scan looks the same to the caller as an empty one. It is logged at info level,
    // unlike the tunnel probe's warning.
    EXPECT_TRUE(runTask(system().listOtherProxyProcesses()).isEmpty());
    EXPECT_EQ(logs.count(u"other proxy process scan failed: "_s, LogLevel::info), 1);
}

TEST(DeviceInfoTest, ConnectivityKindsFromTheActiveInterfaces)
{
    using Type = QNetworkInterface::InterfaceType;
    struct Case
    {
        const char *name;
        QList<NetworkLink> links;
        QStringList kinds;
    };
    // The order of the result is fixed and does not follow the links: utun4 comes first here, yet
    // wifi is listed before vpn. Its type is Unknown, so the name has to mark it as a tunnel.
    // Loopback and inactive links count for nothing, and "none" is given only when no other kind
    // is left.
    const Case cases[] = {
        { "nothing but loopback", { { u"lo"_s, Type::Loopback, true } }, { u"none"_s } },
        { "an interface that is down", { { u"eth0"_s, Type::Ethernet, false } }, { u"none"_s } },
        { "Wi-Fi and a tunnel, each once, in order",
            { { u"utun4"_s, Type::Unknown, true }, { u"wlan0"_s, Type::Wifi, true }, { u"wlan1"_s, Type::Wifi, true } },
            { u"wifi"_s, u"vpn"_s } },
        { "wired, mobile and an unknown link",
            { { u"eth0"_s, Type::Ethernet, true }, { u"wwan0"_s, Type::Ieee80216, true },
                { u"can0"_s, Type::CanBus, true } },
            { u"ethernet"_s, u"mobile"_s, u"other"_s } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(connectivityKinds(c.links), c.kinds) << c.name;
}

TEST(DeviceInfoTest, TheRunningSystemIsNamedAsItIs)
{
    const HostSystem host = DeviceInfo::createPlatform()->hostSystem();
#if defined(Q_OS_MACOS)
    EXPECT_EQ(host.platform, u"macos"_s);
#else
    // Never the stand-in's macOS on another system.
    EXPECT_EQ(host.platform, QSysInfo::kernelType());
    EXPECT_NE(host.name, u"macOS"_s);
    EXPECT_EQ(host.version, QSysInfo::prettyProductName());
#endif
    EXPECT_EQ(host.architecture, QSysInfo::currentCpuArchitecture());
    // The release differs from machine to machine, so only its presence can be checked.
    EXPECT_FALSE(host.release.isEmpty());
}
