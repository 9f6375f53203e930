/*
 * Runs the macOS system proxy code against a fake networksetup whose services are plain JSON, so
 * the tests can set up, disturb and compare the settings directly. A start remembers the former
 * values in memory and in a journal file, then writes the new ones; a stop puts back those that
 * still hold what the client wrote. The journal lets a new Proxy object finish the work of an
 * earlier one, which the tests imitate by dropping the object while the fake tools and the
 * directory live on. Further tests let single commands fail and check the rollback or what stays
 * remembered for the next stop.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FakeMacTools.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "proxy/MacosProxy.h"
#include "proxy/Proxy.h"

using namespace Qt::StringLiterals;
using namespace systemproxy;

namespace
{
    const QStringList startBypass { u"localhost"_s, u"*.local"_s, u"192.168.0.0/16"_s };

    // The state of a kind that was never configured: empty server, port 0, switched off. Restoring
    // has to reach exactly this, not merely switch the kind off.
    Json proxyOff()
    {
        return MacToolsModel::endpoint({}, 0, false);
    }
    // What a successful start leaves in a kind: the local address with the given port, switched
    // on.
    Json target(int port)
    {
        return MacToolsModel::endpoint(u"127.0.0.1"_s, port, true);
    }
}

class MacosProxyTest : public ::testing::Test
{
protected:
    MacosProxyTest()
    {
        Json wifi = MacToolsModel::service(u"Wi-Fi"_s, u"en0"_s);
        Json lan = MacToolsModel::service(u"USB LAN"_s, u"en7"_s);
        // Disabled, and its web proxy below is authenticated. An enabled service with such a proxy
        // makes a start fail, so the starts in these tests also prove that disabled services are
        // not examined for it.
        Json bridge = MacToolsModel::service(u"Thunderbolt Bridge"_s, u"bridge0"_s, false);
        bridge["proxies"]["webproxy"] = MacToolsModel::endpoint(u"10.1.1.1"_s, 8080, true, true);
        tools.state()["services"] = Json::array({ wifi, lan, bridge });
    }

    // Created on first use. After restartProcess() the next call makes a new object with the same
    // tools and journal path but none of the former memory.
    Proxy &proxy()
    {
        if (!m_proxy)
            m_proxy = std::make_unique<Proxy>(Proxy::Dependencies { tools, logs.print(), journal() });
        return *m_proxy;
    }

    // Drops the object without a stop, as a crash would: the changed settings and the journal stay
    // behind.
    void restartProcess() { m_proxy.reset(); }
    QString journal() const { return dir.filePath(u"system_proxy_journal.json"_s); }

    Json &service(const char *name) { return tools.service(name); }
    // Returns a reference into the fake's state, so a test can read a kind or assign to it as if
    // another program had changed it.
    Json &kind(const char *name, const char *word) { return service(name)["proxies"][word]; }

    // Counts the networksetup calls that write, recognised by the -set prefix of their first
    // argument. Zero proves that nothing was attempted, which comparing states alone would not
    // show.
    int setCommands() const
    {
        const QList<QStringList> calls = tools.callsOf(u"networksetup"_s);
        return static_cast<int>(std::count_if(
            calls.cbegin(), calls.cend(), [](const QStringList &a) { return a.first().startsWith(u"-set"_s); }));
    }

    QTemporaryDir dir;
    FakeMacTools tools;
    LogCapture logs;

private:
    // Declared after the members it depends on, so it is destroyed before them.
    std::unique_ptr<Proxy> m_proxy;
};

TEST_F(MacosProxyTest, AProxyThatWasOffGoesBackToOffWithItsEmptyValues)
{
    // A full copy, so the comparison after the stop covers each kind, flag and bypass list of the
    // three services at once.
    const Json before = tools.state()["services"];
    ASSERT_TRUE(runTask(proxy().startProxy(7890, startBypass)));
    for (const char *name : { "Wi-Fi", "USB LAN" }) {
        for (const char *word : { "webproxy", "securewebproxy", "socksfirewallproxy" })
            EXPECT_EQ(kind(name, word), target(7890)) << name << " " << word;
        EXPECT_EQ(service(name)["bypass"], Json(startBypass));
    }
    // The disabled service is left alone.
    EXPECT_EQ(service("Thunderbolt Bridge"), before[2]);
    EXPECT_EQ(tools.calls().first().first(), u"/usr/sbin/networksetup"_s);
    EXPECT_TRUE(QFile::exists(journal()));
    // Readable by its owner only.
    EXPECT_EQ(QFile::permissions(journal())
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
        QFileDevice::Permissions());

    // Forgets the calls of the start, so the command checks below can match nothing but what the
    // stop ran.
    tools.clearCalls();
    ASSERT_TRUE(runTask(proxy().stopProxy()));
    EXPECT_EQ(tools.state()["services"], before);
    // Writing the empty server switched the kind on, so it was switched off again.
    EXPECT_TRUE(tools.callsOf(u"networksetup"_s)
                    .contains(QStringList { u"-setwebproxy"_s, u"Wi-Fi"_s, u""_s, u"0"_s, u"off"_s }));
    EXPECT_TRUE(
        tools.callsOf(u"networksetup"_s).contains(QStringList { u"-setwebproxystate"_s, u"Wi-Fi"_s, u"off"_s }));
    // After a complete restore nothing is left to remember, so both the memory and the journal
    // file have to be empty or gone.
    EXPECT_TRUE(proxy().macos().saved().isEmpty());
    EXPECT_FALSE(QFile::exists(journal()));
}

// Uses three different starting points: a proxy that is on, one that is off but has an address,
// and one that already equals the target. Together with a custom bypass list they must return
// unchanged.
TEST_F(MacosProxyTest, UserValuesComeBackExactly)
{
    kind("Wi-Fi", "webproxy") = MacToolsModel::endpoint(u"10.0.0.8"_s, 3128, true);
    kind("Wi-Fi", "socksfirewallproxy") = MacToolsModel::endpoint(u"10.0.0.9"_s, 1080, false);
    kind("USB LAN", "securewebproxy") = MacToolsModel::endpoint(u"127.0.0.1"_s, 7890, true);
    service("Wi-Fi")["bypass"] = { "*.corp", "10.0.0.0/8" };
    const Json before = tools.state()["services"];

    ASSERT_TRUE(runTask(proxy().startProxy(7890, startBypass)));
    // Already at the target: not changed, not remembered.
    const MacosServiceChanges *lan = nullptr;
    // Finds the service by name in the list of pairs. The pointer refers into that list, so it is
    // used before the stop changes it.
    for (const auto &[name, changes] : proxy().macos().saved())
        if (name == u"USB LAN"_s)
            lan = &changes;
    ASSERT_NE(lan, nullptr);
    EXPECT_EQ(lan->endpoint(ProxyTypes::https), nullptr);

    ASSERT_TRUE(runTask(proxy().stopProxy()));
    EXPECT_EQ(tools.state()["services"], before);
}

// Whether to restore is decided per kind and for the bypass list separately: the two foreign
// values stay, while the neighbouring secure proxy still goes back to off.
TEST_F(MacosProxyTest, ValuesChangedByOthersAreLeftAlone)
{
    ASSERT_TRUE(runTask(proxy().startProxy(7890, startBypass)));
    kind("Wi-Fi", "webproxy") = MacToolsModel::endpoint(u"10.2.2.2"_s, 8888, true);
    service("USB LAN")["bypass"] = { "mine.example" };
    ASSERT_TRUE(runTask(proxy().stopProxy()));
    EXPECT_EQ(kind("Wi-Fi", "webproxy"), MacToolsModel::endpoint(u"10.2.2.2"_s, 8888, true));
    EXPECT_EQ(service("USB LAN")["bypass"], Json::array({ "mine.example" }));
    EXPECT_EQ(kind("Wi-Fi", "securewebproxy"), proxyOff());
}

TEST_F(MacosProxyTest, ASecondStartMovesOnlyTheClientsOwnKinds)
{
    ASSERT_TRUE(runTask(proxy().startProxy(7890, startBypass)));
    // No longer the value the client wrote, so the second start must treat this kind as someone
    // else's and not move it to 7899.
    kind("Wi-Fi", "socksfirewallproxy") = MacToolsModel::endpoint(u"10.3.3.3"_s, 1080, true);
    ASSERT_TRUE(runTask(proxy().startProxy(7899, { u"only.this"_s })));
    EXPECT_EQ(kind("Wi-Fi", "webproxy"), target(7899));
    EXPECT_EQ(kind("Wi-Fi", "socksfirewallproxy"), MacToolsModel::endpoint(u"10.3.3.3"_s, 1080, true));
    EXPECT_EQ(service("Wi-Fi")["bypass"], Json::array({ "only.this" }));
    for (const auto &[name, changes] : proxy().macos().saved()) {
        if (const MacosEndpointChange *http = changes.endpoint(ProxyTypes::http)) {
            EXPECT_EQ(http->before, (MacosEndpoint { false, false, 0, {} })) << name.toStdString();
            // Once a start has succeeded, no value may be left marked as still to be written.
            EXPECT_EQ(http->pending, std::nullopt);
        }
        ASSERT_TRUE(changes.bypass.has_value());
        EXPECT_EQ(changes.bypass->before, QStringList());
    }
    ASSERT_TRUE(runTask(proxy().stopProxy()));
    EXPECT_EQ(kind("Wi-Fi", "webproxy"), proxyOff());
    EXPECT_EQ(service("Wi-Fi")["bypass"], Json::array());
}

// An empty list can't be passed as no arguments at all, so networksetup is given the word Empty;
// the setting itself must then be an empty list and not contain that word.
TEST_F(MacosProxyTest, EmptyBypassIsWrittenAsTheWordEmpty)
{
    service("Wi-Fi")["bypass"] = { "a.example" };
    ASSERT_TRUE(runTask(proxy().startProxy(7890, {})));
    EXPECT_TRUE(
        tools.callsOf(u"networksetup"_s).contains(QStringList { u"-setproxybypassdomains"_s, u"Wi-Fi"_s, u"Empty"_s }));
    EXPECT_EQ(service("Wi-Fi")["bypass"], Json::array());
    ASSERT_TRUE(runTask(proxy().stopProxy()));
    EXPECT_EQ(service("Wi-Fi")["bypass"], Json::array({ "a.example" }));
}

TEST_F(MacosProxyTest, AnAuthenticatedProxyIsNeverTouched)
{
    kind("USB LAN", "securewebproxy") = MacToolsModel::endpoint(u"10.4.4.4"_s, 3128, true, true);
    const Json before = tools.state()["services"];
    EXPECT_FALSE(runTask(proxy().startProxy(7890, startBypass)));
    // Wi-Fi could have been changed without trouble, so zero writes show that the services are
    // checked before the first of them is touched.
    EXPECT_EQ(setCommands(), 0);
    EXPECT_EQ(tools.state()["services"], before);

    // While active, a kind that became authenticated is skipped, not refused.
    kind("USB LAN", "securewebproxy") = proxyOff();
    ASSERT_TRUE(runTask(proxy().startProxy(7890, startBypass)));
    // Address and port still match what the client wrote; the authenticated flag alone has to keep
    // this kind from being moved to 7891.
    kind("Wi-Fi", "webproxy") = MacToolsModel::endpoint(u"127.0.0.1"_s, 7890, true, true);
    EXPECT_TRUE(runTask(proxy().startProxy(7891, startBypass)));
    EXPECT_TRUE(kind("Wi-Fi", "webproxy")["authenticated"].get<bool>());
    EXPECT_EQ(kind("Wi-Fi", "securewebproxy"), target(7891));
}

// The failures strike USB LAN, which is listed after Wi-Fi, so a rollback has to cover more than
// the failing service. Wi-Fi starts with a user proxy to make a rollback to plain off show up as a
// difference.
TEST_F(MacosProxyTest, AFailedChangeRestoresWhatWasChanged)
{
    kind("Wi-Fi", "webproxy") = MacToolsModel::endpoint(u"10.0.0.8"_s, 3128, true);
    const Json before = tools.state()["services"];
    struct Case
    {
        const char *name;
        // Leading arguments that select which networksetup call is to fail.
        QStringList prefix;
        const char *mode;
    };
    for (const Case &c : { Case { "set fails", { u"-setsocksfirewallproxy"_s, u"USB LAN"_s }, "exit" },
             Case { "read-back differs", { u"-setsecurewebproxy"_s, u"USB LAN"_s }, "mismatch" },
             Case { "bypass does not take", { u"-setproxybypassdomains"_s, u"USB LAN"_s }, "mismatch" } }) {
        SCOPED_TRACE(c.name);
        tools.fail(u"networksetup"_s, c.prefix, QString::fromLatin1(c.mode), 1, {}, 1);
        EXPECT_FALSE(runTask(proxy().startProxy(7890, startBypass)));
        EXPECT_EQ(tools.state()["services"], before);
        // After a rollback nothing may stay remembered, or a later stop would try to restore
        // values that are already in place.
        EXPECT_TRUE(proxy().macos().saved().isEmpty());
    }
    // Reading fails before any change: nothing changed at all.
    tools.clearCalls();
    tools.fail(u"networksetup"_s, { u"-getsocksfirewallproxy"_s, u"USB LAN"_s }, u"exit"_s, 1, {}, 1);
    EXPECT_FALSE(runTask(proxy().startProxy(7890, startBypass)));
    EXPECT_EQ(setCommands(), 0);
    // Without the list of services there is nothing to work on, so a tool that can't be started
    // makes the start answer false.
    tools.fail(u"networksetup"_s, { u"-listallnetworkservices"_s }, u"noStart"_s, 1, {}, 1);
    EXPECT_FALSE(runTask(proxy().startProxy(7890, startBypass)));
}

TEST_F(MacosProxyTest, WhatCannotBeRestoredStaysRememberedForTheNextStop)
{
    ASSERT_TRUE(runTask(proxy().startProxy(7890, startBypass)));
    // A failing command: stop answers false and tries again later.
    tools.fail(u"networksetup"_s, { u"-setwebproxy"_s, u"Wi-Fi"_s }, u"exit"_s, 1, {}, 1);
    // One failed command must not end the stop early: the checks below find USB LAN restored and
    // Wi-Fi as the single service still remembered.
    EXPECT_FALSE(runTask(proxy().stopProxy()));
    // Switched off on the way; the old values could not be written back yet.
    EXPECT_EQ(kind("Wi-Fi", "webproxy"), MacToolsModel::endpoint(u"127.0.0.1"_s, 7890, false));
    EXPECT_EQ(kind("USB LAN", "webproxy"), proxyOff());
    ASSERT_EQ(proxy().macos().saved().size(), 1);
    // Records that a restore has begun and which on or off state it must end in. The kind is now
    // off, a value the client never set as its target, so comparing with the target would no
    // longer recognise it.
    EXPECT_TRUE(proxy().macos().saved().first().second.endpoint(ProxyTypes::http)->restoreEnabled.has_value());

    // A begun restore is finished first by the next start.
    ASSERT_TRUE(runTask(proxy().startProxy(7890, startBypass)));
    ASSERT_TRUE(runTask(proxy().stopProxy()));
    EXPECT_EQ(kind("Wi-Fi", "webproxy"), proxyOff());

    // A service that disappeared stays remembered; a disabled one is still restored.
    ASSERT_TRUE(runTask(proxy().startProxy(7890, startBypass)));
    // Saved before the service is removed, with the client's values still in it, so that it can
    // come back later just as it vanished.
    Json lan = service("USB LAN");
    service("Wi-Fi")["enabled"] = false;
    tools.state()["services"].erase(1);
    // False because USB LAN can't be reached, although Wi-Fi is restored in the same run despite
    // being disabled.
    EXPECT_FALSE(runTask(proxy().stopProxy()));
    EXPECT_EQ(kind("Wi-Fi", "webproxy"), proxyOff());
    EXPECT_EQ(proxy().macos().saved().size(), 1);
    EXPECT_EQ(proxy().macos().saved().first().first, u"USB LAN"_s);
    tools.state()["services"].push_back(lan);
    EXPECT_TRUE(runTask(proxy().stopProxy()));
    EXPECT_EQ(kind("USB LAN", "webproxy"), proxyOff());
}

TEST_F(MacosProxyTest, ARunAfterACrashRestoresFromTheJournal)
{
    kind("Wi-Fi", "webproxy") = MacToolsModel::endpoint(u"10.0.0.8"_s, 3128, true);
    const Json before = tools.state()["services"];
    ASSERT_TRUE(runTask(proxy().startProxy(7890, startBypass)));
    restartProcess();

    // The next run may first start again (another port), then stop.
    ASSERT_TRUE(runTask(proxy().startProxy(7891, startBypass)));
    EXPECT_EQ(kind("Wi-Fi", "webproxy"), target(7891));
    restartProcess();
    ASSERT_TRUE(runTask(proxy().stopProxy()));
    EXPECT_EQ(tools.state()["services"], before);
    // One warning for each of the two new objects that found a journal; the very first start had
    // none to find.
    EXPECT_EQ(logs.count(u"System proxy changes of an earlier run are pending restore"_s, LogLevel::warning), 2);
}

TEST_F(MacosProxyTest, AJournalThatDoesNotParseIsSetAside)
{
    // One text is valid JSON with fields missing, one is no JSON at all, and one names an unknown
    // kind. The three must end the same way.
    for (const QByteArray &bad :
        { QByteArray("{\"version\":1,\"services\":[{\"name\":\"Wi-Fi\"}]}"), QByteArray("garbage"),
            QByteArray("{\"version\":1,\"services\":[{\"name\":\"Wi-Fi\",\"endpoints\":"
                       "[{\"kind\":\"ftp\"}],\"bypass\":null,\"pendingBypass\":null}]}") }) {
        SCOPED_TRACE(bad.toStdString());
        restartProcess();
        // Emptied for each case, so that exactly one set-aside file can be expected below.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        QFile file(journal());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bad);
        file.close();
        logs.clear();
        tools.clearCalls();
        // With no usable journal there is nothing to restore, so the stop succeeds without a
        // single write instead of failing for good.
        EXPECT_TRUE(runTask(proxy().stopProxy()));
        EXPECT_EQ(setCommands(), 0);
        EXPECT_EQ(logs.count(u"System proxy journal is unreadable and was set aside"_s, LogLevel::warning), 1);
        EXPECT_EQ(QDir(dir.path()).entryList({ u"system_proxy_journal.json.corrupt-*"_s }, QDir::Files).size(), 1);
    }
}

TEST_F(MacosProxyTest, JournalRoundTrip)
{
    MacosSavedChanges saved;
    MacosServiceChanges changes;
    // The socks entry fills its optional parts and the http entry leaves them empty, so both forms
    // pass through the JSON.
    changes.setEndpoint(ProxyTypes::socks,
        { { true, false, 1, u"a"_s }, { false, true, 7890, u"127.0.0.1"_s }, MacosEndpoint { false, true, 7, u"b"_s },
            false });
    changes.setEndpoint(ProxyTypes::http, { {}, { false, true, 7890, u"127.0.0.1"_s }, std::nullopt, std::nullopt });
    changes.bypass = MacosBypassChange { { u"x"_s }, {} };
    changes.pendingBypass = QStringList { u"y"_s };
    saved.append({ u"Wi-Fi"_s, changes });
    // A service without any change must survive as an entry of its own and not be dropped.
    saved.append({ u"Ethernet"_s, MacosServiceChanges {} });
    const auto back = savedChangesFromJson(savedChangesToJson(saved));
    ASSERT_TRUE(back.has_value()) << back.error().toStdString();
    EXPECT_EQ(*back, saved);
    // Socks was added before http and must still come first, so the order of the kinds is kept and
    // not rebuilt from the type.
    EXPECT_EQ(back->first().second.endpoints.first().first, ProxyTypes::socks);
}

// The answer depends on the fake tools and not on the machine running the test: networksetup is
// known there, gsettings is not.
TEST_F(MacosProxyTest, HasExecutableAsksWhich)
{
    EXPECT_TRUE(runTask(proxy().hasExecutable(u"networksetup"_s)));
    EXPECT_FALSE(runTask(proxy().hasExecutable(u"gsettings"_s)));
}
