/*
 * Checks how the Mac's proxy settings are read and judged, first on plain text and then through
 * System. Text from scutil is parsed into one entry per enabled proxy kind, and the entries are
 * compared with a port to give a coverage. The first tests call those functions directly with no
 * process involved. The SystemProxyProbe tests take the same path through System, with
 * FakeMacTools answering for scutil from a model that a test may change between calls. Failures of
 * the tool must come back as one fixed failure value.
 */
#include <gtest/gtest.h>

#include "FakeMacTools.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "platform/AppPath.h"
#include "system/DeviceInfo.h"
#include "system/System.h"
#include "system/SystemProxyReading.h"

using namespace Qt::StringLiterals;

namespace
{
    // Adds the outer braces of a scutil dump. Callers indent top-level keys by two spaces and
    // nested ones further.
    QString dump(const QStringList &lines)
    {
        return u"<dictionary> {\n"_s + lines.join(u'\n') + u"\n}\n"_s;
    }

    // The order matters: the first six lines are HTTP and HTTPS, and the seventh turns SOCKS off.
    // A case below keeps mid(0, 6) and appends its own SOCKS lines, as a second SOCKSEnable would
    // count as a repeated key.
    const QStringList loopbackHttpAndHttps { u"  HTTPEnable : 1"_s, u"  HTTPProxy : 127.0.0.1"_s,
        u"  HTTPPort : 7890"_s, u"  HTTPSEnable : 1"_s, u"  HTTPSProxy : 127.0.0.1"_s, u"  HTTPSPort : 7890"_s,
        u"  SOCKSEnable : 0"_s };

    // The port is the one coverage is judged against, not one expected from the text.
    struct ParseCase
    {
        const char *name;
        QString text;
        QList<SystemProxyEntry> entries;
        int port;
        ProxyCoverage coverage;
    };

    SystemProxyEntry valid(const char *kind, const QString &host, int port)
    {
        return { QString::fromLatin1(kind), ProxyEntryState::valid, host, port };
    }
}

TEST(SystemProxyReading, ParsesScutilDumpsAndClassifiesCoverage)
{
    // Coverage is full when every enabled entry is on the port and both http and https are there,
    // partial when only some of that holds, and none when no entry matches. One invalid or
    // ambiguous entry makes it unknown, even beside a good one. With http and https on 7890 and
    // socks on 7891, port 7890 gives partial. Ports run from 1 to 65535, so 65535 is kept while 0
    // and 65536 are dropped, leaving the host in place. A repeated key makes its kind ambiguous
    // and drops both host and port.
    const QList<ParseCase> cases {
        { "http and https on the port", dump(loopbackHttpAndHttps),
            { valid("http", u"127.0.0.1"_s, 7890), valid("https", u"127.0.0.1"_s, 7890) }, 7890, ProxyCoverage::full },
        { "http and https on another port", dump(loopbackHttpAndHttps),
            { valid("http", u"127.0.0.1"_s, 7890), valid("https", u"127.0.0.1"_s, 7890) }, 7891, ProxyCoverage::none },
        { "socks elsewhere makes it partial",
            dump(QStringList(loopbackHttpAndHttps.mid(0, 6))
                << u"  SOCKSEnable : 1"_s << u"  SOCKSProxy : 127.0.0.1"_s << u"  SOCKSPort : 7891"_s),
            { valid("http", u"127.0.0.1"_s, 7890), valid("https", u"127.0.0.1"_s, 7890),
                valid("socks", u"127.0.0.1"_s, 7891) },
            7890, ProxyCoverage::partial },
        { "enabled without a host", dump({ u"  HTTPEnable : 1"_s, u"  HTTPPort : 7890"_s }),
            { { u"http"_s, ProxyEntryState::invalid, std::nullopt, std::nullopt } }, 7890, ProxyCoverage::unknown },
        { "port 0 keeps the host", dump({ u"  HTTPEnable : 1"_s, u"  HTTPProxy : 127.0.0.1"_s, u"  HTTPPort : 0"_s }),
            { { u"http"_s, ProxyEntryState::invalid, u"127.0.0.1"_s, std::nullopt } }, 7890, ProxyCoverage::unknown },
        { "port 65536", dump({ u"  HTTPEnable : 1"_s, u"  HTTPProxy : 10.0.0.1"_s, u"  HTTPPort : 65536"_s }),
            { { u"http"_s, ProxyEntryState::invalid, u"10.0.0.1"_s, std::nullopt } }, 7890, ProxyCoverage::unknown },
        { "port 70000", dump({ u"  HTTPEnable : 1"_s, u"  HTTPProxy : 10.0.0.1"_s, u"  HTTPPort : 70000"_s }),
            { { u"http"_s, ProxyEntryState::invalid, u"10.0.0.1"_s, std::nullopt } }, 7890, ProxyCoverage::unknown },
        { "port abc", dump({ u"  HTTPEnable : 1"_s, u"  HTTPProxy : 10.0.0.1"_s, u"  HTTPPort : abc"_s }),
            { { u"http"_s, ProxyEntryState::invalid, u"10.0.0.1"_s, std::nullopt } }, 7890, ProxyCoverage::unknown },
        { "port 65535 is fine", dump({ u"  HTTPEnable : 1"_s, u"  HTTPProxy : 10.0.0.1"_s, u"  HTTPPort : 65535"_s }),
            { valid("http", u"10.0.0.1"_s, 65535) }, 7890, ProxyCoverage::none },
        { "repeated top-level key", dump(QStringList(loopbackHttpAndHttps) << u"  HTTPProxy : 10.9.9.9"_s),
            { { u"http"_s, ProxyEntryState::ambiguous, std::nullopt, std::nullopt },
                valid("https", u"127.0.0.1"_s, 7890) },
            7890, ProxyCoverage::unknown },
        { "nested exceptions list is ignored",
            dump(QStringList { u"  ExceptionsList : <array> {"_s, u"    0 : *.local"_s, u"    1 : HTTPEnable : 1"_s,
                     u"    2 : <dictionary> {"_s, u"      HTTPProxy : 10.1.1.1"_s, u"    }"_s, u"  }"_s }
                + loopbackHttpAndHttps),
            { valid("http", u"127.0.0.1"_s, 7890), valid("https", u"127.0.0.1"_s, 7890) }, 7890, ProxyCoverage::full },
        { "nothing enabled", dump({ u"  HTTPEnable : 0"_s, u"  HTTPProxy : 127.0.0.1"_s, u"  HTTPPort : 7890"_s }), {},
            7890, ProxyCoverage::none },
        { "enabled only once of repeated enable values", dump({ u"  HTTPEnable : 0"_s, u"  HTTPEnable : 1"_s }),
            { { u"http"_s, ProxyEntryState::ambiguous, std::nullopt, std::nullopt } }, 7890, ProxyCoverage::unknown },
        { "only http on the port is partial",
            dump({ u"  HTTPEnable : 1"_s, u"  HTTPProxy : localhost"_s, u"  HTTPPort : 7890"_s }),
            { valid("http", u"localhost"_s, 7890) }, 7890, ProxyCoverage::partial },
        { "empty text", QString(), {}, 7890, ProxyCoverage::none },
        { "garbage lines", u"no dictionary here\n : odd\n}}}\n{"_s, {}, 7890, ProxyCoverage::none },
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<SystemProxyEntry> entries = parseMacSystemProxyTargets(c.text);
        // The lists are compared in order: http, then https, then socks, whatever order the text
        // has.
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(classifySystemProxyCoverage(entries, c.port), c.coverage);
        // A successful read must give the same coverage as the bare classifier, so the two cannot
        // drift apart.
        const SystemProxyReadResult ok { SystemProxyReadStatus::ok, entries };
        EXPECT_EQ(ok.coverageFor(c.port), c.coverage);
        // A failed read covers no port. It gives none rather than unknown, also for rows whose own
        // entries would be full.
        EXPECT_EQ(SystemProxyReadResult::failure().coverageFor(c.port), ProxyCoverage::none);
    }
}

TEST(SystemProxyReading, LoopbackHostsAndTextForms)
{
    // Blanks around the name and its case do not matter: " LOCALHOST " counts.
    for (const QString &host : { u"127.0.0.1"_s, u" LOCALHOST "_s, u"::1"_s, u"localhost"_s })
        EXPECT_TRUE(isLoopbackHost(host)) << host.toStdString();
    for (const QString &host : { u"127.0.0.2"_s, u""_s, u"local host"_s, u"[::1]"_s })
        EXPECT_FALSE(isLoopbackHost(host)) << host.toStdString();

    EXPECT_EQ(valid("http", u"127.0.0.1"_s, 7890).toString(),
        u"SystemProxyEntry(http, ProxyEntryState.valid, 127.0.0.1, 7890)"_s);
    // An absent host or port is written as null in the text form. The entry is used again below to
    // show that invalid entries are summarised too.
    const SystemProxyEntry invalid { u"socks"_s, ProxyEntryState::invalid, std::nullopt, std::nullopt };
    EXPECT_EQ(invalid.toString(), u"SystemProxyEntry(socks, ProxyEntryState.invalid, null, null)"_s);
    EXPECT_EQ(enumText(ProxyCoverage::full), u"ProxyCoverage.full"_s);

    // There is one summary per entry, in the order given, and invalid entries are not filtered
    // out.
    const QList<SystemProxySummary> summaries = summarizeSystemProxyEntries({ valid("https", u"h"_s, 1), invalid });
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries.at(0), (SystemProxySummary { u"https"_s, ProxyEntryState::valid, u"h"_s, 1 }));
    EXPECT_EQ(summaries.at(1).kind, u"socks"_s);
}

// The members are built in the order they are declared, so system comes last, after everything it
// is handed. The constructor body can still fill the model afterwards, because the tools answer
// from its state when they are called.
class SystemProxyProbe : public ::testing::Test
{
protected:
    SystemProxyProbe()
        : appPath(AppPath::Locations { {}, {}, {}, u"/Applications/Melvora.app/Contents/MacOS"_s })
        , system(System::Dependencies { tools, appPath, logs.print(), Clock::system(), device })
    {
        Json wifi = MacToolsModel::service(u"Wi-Fi"_s, u"en0"_s);
        wifi["proxies"]["webproxy"] = MacToolsModel::endpoint(u"127.0.0.1"_s, 7890, true);
        wifi["proxies"]["securewebproxy"] = MacToolsModel::endpoint(u"127.0.0.1"_s, 7890, true);
        wifi["bypass"] = { "*.local", "169.254/16" };
        tools.state()["services"] = Json::array({ wifi });
        tools.state()["defaultInterface"] = "en0";
    }

    FakeMacTools tools;
    LogCapture logs;
    StandInDeviceInfo device;
    AppPath appPath;
    System system;
};

TEST_F(SystemProxyProbe, ReadsTheModelledSettingsThroughScutil)
{
    const SystemProxyReadResult result = runTask(system.readSystemProxyResult());
    EXPECT_EQ(result.status, SystemProxyReadStatus::ok);
    EXPECT_EQ(result.entries.size(), 2);
    // Verification asks for full coverage. Port 7891 matches neither entry, so it fails.
    EXPECT_TRUE(runTask(system.verifyDesktopSystemProxy(7890)));
    EXPECT_FALSE(runTask(system.verifyDesktopSystemProxy(7891)));
    // The tool is run by its absolute path, so a different scutil on the PATH would not be picked
    // up.
    EXPECT_EQ(tools.calls().first(), (QStringList { u"/usr/sbin/scutil"_s, u"--proxy"_s }));

    // Now two of three enabled entries are on 7890. That is partial coverage, and partial is not
    // enough for verification.
    tools.state()["services"][0]["proxies"]["socksfirewallproxy"] = MacToolsModel::endpoint(u"10.0.0.2"_s, 1080, true);
    EXPECT_FALSE(runTask(system.verifyDesktopSystemProxy(7890)));
    EXPECT_EQ(runTask(system.readSystemProxyResult()).coverageFor(7890), ProxyCoverage::partial);
}

TEST_F(SystemProxyProbe, FailuresGiveTheFailureValue)
{
    tools.fail(u"scutil"_s, { u"--proxy"_s }, u"exit"_s, 1, {}, 1);
    EXPECT_EQ(runTask(system.readSystemProxyResult()), SystemProxyReadResult::failure());
    // The tool ran and exited with 1: the caller gets the failure value, and nothing is logged.
    EXPECT_EQ(logs.count(u"desktop system proxy probe failed"_s), 0);

    // A tool that cannot be started gives the same value but does log a warning.
    tools.fail(u"scutil"_s, { u"--proxy"_s }, u"noStart"_s);
    EXPECT_EQ(runTask(system.readSystemProxyResult()), SystemProxyReadResult::failure());
    EXPECT_FALSE(runTask(system.verifyDesktopSystemProxy(7890)));
    // Two warnings, as the direct read and the verification each ran the probe.
    EXPECT_EQ(logs.count(u"desktop system proxy probe failed: "_s, LogLevel::warning), 2);
}
