/*
 * Checks how MacOS adds the built-in resolver to the DNS list of the service behind the default
 * route and takes it out again, against modelled command line tools. updateDns(false) applies the
 * change and updateDns(true) undoes it; a journal file carries the saved servers and the service
 * name between the two, so a new instance can finish what an earlier one began. The tests alter
 * the modelled state, run steps through macOS(), then compare the DNS lists, the commands sent and
 * the journal.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "FakeMacTools.h"
#include "LogCapture.h"
#include "RunTask.h"
#include "system/MacOS.h"

using namespace Qt::StringLiterals;

namespace
{
    // Taken from the code under test, so the expected lists below follow the address it really
    // uses.
    const QString resolver = MacOS::builtInDnsResolver();
}

// Holds at most one MacOS instance over a modelled Mac with three services. The journal directory
// and the modelled settings outlive that instance, which is what lets a test drop it and carry on
// with a new one.
class DnsSwitchTest : public ::testing::Test
{
protected:
    DnsSwitchTest()
    {
        Json wifi = MacToolsModel::service(u"Wi-Fi"_s, u"en0"_s);
        // A name with spaces and slashes has to come back whole from the lookup and go out again
        // as one argument.
        Json lan = MacToolsModel::service(u"USB 10/100/1000 LAN"_s, u"en7"_s);
        Json other = MacToolsModel::service(u"Thunderbolt Bridge"_s, u"en10"_s);
        // Wi-Fi stands last although it holds the default route, so code that simply took the
        // first service would fail here.
        tools.state()["services"] = Json::array({ other, lan, wifi });
        tools.state()["defaultInterface"] = "en0";
    }

    // Creates the instance on first use and again after restartProcess(). Because it is built this
    // late, a test can write a journal file first and have the next call pick it up.
    MacOS &macOS()
    {
        if (!m_macOS)
            m_macOS = std::make_unique<MacOS>(MacOS::Dependencies { tools, logs.print(), journal() });
        return *m_macOS;
    }

    /// Drops the instance, as a process that ends does.
    void restartProcess() { m_macOS.reset(); }

    QString journal() const { return dir.filePath(u"dns_journal.json"_s); }

    // Refers to the model itself: reading shows what the commands did, and assigning acts like a
    // user who edits the servers outside the application.
    Json &dnsOf(const char *service) { return tools.service(service)["dns"]; }

    // Counts attempts since the test began, including those made to fail or hang. It relies on
    // each networksetup call having an argument, because first() needs a non-empty list.
    int setCommands() const
    {
        const QList<QStringList> calls = tools.callsOf(u"networksetup"_s);
        return static_cast<int>(std::count_if(
            calls.cbegin(), calls.cend(), [](const QStringList &a) { return a.first() == u"-setdnsservers"_s; }));
    }

    QTemporaryDir dir;
    FakeMacTools tools;
    LogCapture logs;

private:
    // Declared last and so destroyed first, while the tools, the logs and the journal directory it
    // was given still exist.
    std::unique_ptr<MacOS> m_macOS;
};

TEST_F(DnsSwitchTest, FindsTheServiceOfTheDefaultRoute)
{
    EXPECT_EQ(runTask(macOS().defaultServiceName()), u"Wi-Fi"_s);
    tools.state()["defaultInterface"] = "en7";
    // The same instance gives a new answer once the route moves, so the name must be looked up per
    // call and not remembered.
    EXPECT_EQ(runTask(macOS().defaultServiceName()), u"USB 10/100/1000 LAN"_s);
    // en1 must not be taken for the en10 block listed before it.
    tools.state()["defaultInterface"] = "en1";
    EXPECT_EQ(runTask(macOS().defaultServiceName()), std::nullopt);
    // A VPN interface has no service block.
    tools.state()["defaultInterface"] = "utun3";
    EXPECT_EQ(runTask(macOS().defaultServiceName()), std::nullopt);
    tools.state()["defaultInterface"] = "";
    EXPECT_EQ(runTask(macOS().defaultServiceName()), std::nullopt);
    EXPECT_EQ(tools.callsOf(u"route"_s).first(), (QStringList { u"-n"_s, u"get"_s, u"default"_s }));
}

TEST_F(DnsSwitchTest, NoServersSetGetsTheResolverAndBackToEmpty)
{
    runTask(macOS().updateDns(false));
    EXPECT_EQ(dnsOf("Wi-Fi"), Json::array({ resolver }));
    EXPECT_TRUE(macOS().dnsChanged());
    EXPECT_EQ(tools.callsOf(u"networksetup"_s).last(), (QStringList { u"-setdnsservers"_s, u"Wi-Fi"_s, resolver }));

    runTask(macOS().updateDns(true));
    EXPECT_EQ(dnsOf("Wi-Fi"), Json::array());
    // networksetup clears a list through the literal word Empty, so going back to no servers has
    // to send that word.
    EXPECT_EQ(tools.callsOf(u"networksetup"_s).last(), (QStringList { u"-setdnsservers"_s, u"Wi-Fi"_s, u"Empty"_s }));
    EXPECT_FALSE(macOS().dnsChanged());
    // With nothing saved and no journal left, a later start finds nothing to undo.
    EXPECT_EQ(macOS().savedDns(), std::nullopt);
    EXPECT_FALSE(QFile::exists(journal()));
}

TEST_F(DnsSwitchTest, HandSetServersKeepTheirOrder)
{
    tools.state()["defaultInterface"] = "en7";
    dnsOf("USB 10/100/1000 LAN") = { "9.9.9.9", "1.0.0.1" };
    runTask(macOS().updateDns(false));
    // Applying twice must change nothing: saving again would record the resolver as one of the
    // user's own servers.
    runTask(macOS().updateDns(false));
    EXPECT_EQ(dnsOf("USB 10/100/1000 LAN"), Json::array({ "9.9.9.9", "1.0.0.1", resolver }));
    EXPECT_EQ(setCommands(), 1);
    EXPECT_EQ(macOS().savedDns(), (QStringList { u"9.9.9.9"_s, u"1.0.0.1"_s }));

    // The user adds one meanwhile; restore takes out only the resolver.
    dnsOf("USB 10/100/1000 LAN") = { "9.9.9.9", resolver, "1.0.0.1", "8.8.4.4" };
    runTask(macOS().updateDns(true));
    EXPECT_EQ(dnsOf("USB 10/100/1000 LAN"), Json::array({ "9.9.9.9", "1.0.0.1", "8.8.4.4" }));
}

TEST_F(DnsSwitchTest, RestoreOnlyUndoesItsOwnChange)
{
    runTask(macOS().updateDns(true));
    // Without an earlier apply there is nothing to undo, so no command goes out.
    EXPECT_EQ(setCommands(), 0);

    runTask(macOS().updateDns(false));
    // The default route moved: nothing happens, the saved state waits.
    tools.state()["defaultInterface"] = "en7";
    runTask(macOS().updateDns(true));
    // The one command is still that of the apply. The undo belongs to the service that was
    // changed, not to whichever service holds the route now.
    EXPECT_EQ(setCommands(), 1);
    EXPECT_TRUE(macOS().dnsChanged());
    tools.state()["defaultInterface"] = "en0";
    runTask(macOS().updateDns(true));
    EXPECT_EQ(dnsOf("Wi-Fi"), Json::array());

    // Someone removed the resolver already: forgotten without a command.
    runTask(macOS().updateDns(false));
    dnsOf("Wi-Fi") = { "192.168.1.1" };
    // Three commands so far: apply, undo, apply. The next undo must not add a fourth.
    const int before = setCommands();
    runTask(macOS().updateDns(true));
    EXPECT_EQ(setCommands(), before);
    EXPECT_FALSE(macOS().dnsChanged());
    EXPECT_EQ(macOS().dnsService(), std::nullopt);
}

TEST_F(DnsSwitchTest, FailingCommandsEndTheStepQuietly)
{
    // The final 1 limits the failure to one call, so the second apply below gets through.
    tools.fail(u"networksetup"_s, { u"-setdnsservers"_s }, u"exit"_s, 1, u"** Error"_s, 1);
    runTask(macOS().updateDns(false));
    EXPECT_FALSE(macOS().dnsChanged());
    // The list was read before the write failed, so an empty list is saved. That differs from
    // std::nullopt, which means nothing is saved.
    EXPECT_EQ(macOS().savedDns(), QStringList());
    EXPECT_EQ(dnsOf("Wi-Fi"), Json::array());
    runTask(macOS().updateDns(false));
    EXPECT_TRUE(macOS().dnsChanged());

    tools.fail(u"networksetup"_s, { u"-getdnsservers"_s }, u"exit"_s, 4);
    runTask(macOS().updateDns(true));
    // An unreadable list forgets the change, as the Part's read rule says.
    EXPECT_FALSE(macOS().dnsChanged());
    EXPECT_TRUE(logs.lines().isEmpty());

    tools.fail(u"route"_s, {}, u"noStart"_s);
    runTask(macOS().updateDns(false));
    // Without an answer from route there is no service to change, so the apply leaves no change on
    // record.
    EXPECT_FALSE(macOS().dnsChanged());
}

TEST_F(DnsSwitchTest, StepsRunOneAtATimeInCallOrder)
{
    tools.fail(u"networksetup"_s, { u"-setdnsservers"_s }, u"hang"_s, 1, {}, 1);
    // Both steps are started before either can finish: the apply hangs in its set command and the
    // restore has to queue behind it.
    TaskProbe<void> apply(macOS().updateDns(false));
    TaskProbe<void> restore(macOS().updateDns(true));
    ASSERT_EQ(tools.hangingCount(), 1);
    // The restore has not even looked at the route while the apply is busy.
    const auto routeLookups = tools.callsOf(u"route"_s).size();
    EXPECT_EQ(routeLookups, 1);
    EXPECT_FALSE(apply.done());
    EXPECT_FALSE(restore.done());

    tools.releaseHangs();
    // Released waiters resume from the event loop.
    EXPECT_TRUE(TestWait::until([&] { return apply.done() && restore.done(); }));
    EXPECT_TRUE(apply.done());
    EXPECT_TRUE(restore.done());
    // The second lookup is the restore's own, made only after its turn came.
    EXPECT_EQ(tools.callsOf(u"route"_s).size(), 2);
    // The hung apply was killed (non-zero), so restore had nothing to undo.
    EXPECT_EQ(setCommands(), 1);
    EXPECT_EQ(dnsOf("Wi-Fi"), Json::array());
}

TEST_F(DnsSwitchTest, AStepWhoseInstanceWentStopsWhereItWaited)
{
    // The hang sits in the route lookup, ahead of any networksetup call, so a step that went on
    // would show itself by such a call.
    tools.fail(u"route"_s, { u"-n"_s }, u"hang"_s, 1, {}, 1);
    TaskProbe<void> apply(macOS().updateDns(false));
    ASSERT_EQ(tools.hangingCount(), 1);
    // The step is suspended at this point; when its answer arrives, the object it belonged to no
    // longer exists.
    restartProcess();
    tools.releaseHangs();
    // The answer resumes from the event loop; a few rounds of it let any
    // resumed step run as far as it would.
    for (int round = 0; round < 5; ++round) {
        bool reached = false;
        // Posts a marker behind whatever is already queued and waits for it, so events queued
        // earlier have been handled by then. Repeating this covers a step that queues further
        // work.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&reached] { reached = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(TestWait::until([&reached] { return reached; }));
    }
    EXPECT_FALSE(apply.done()) << "the step of a gone instance went on";
    EXPECT_TRUE(tools.callsOf(u"networksetup"_s).isEmpty());
}

TEST_F(DnsSwitchTest, ARunAfterACrashStillTakesTheResolverOut)
{
    dnsOf("Wi-Fi") = { "192.168.1.1" };
    runTask(macOS().updateDns(false));
    ASSERT_TRUE(QFile::exists(journal()));
    // Readable by its owner only.
    EXPECT_EQ(QFile::permissions(journal())
            & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
        QFileDevice::Permissions());

    // No undo has run, so what the new instance knows can only come from the journal.
    restartProcess();
    EXPECT_TRUE(macOS().dnsChanged());
    EXPECT_EQ(macOS().savedDns(), QStringList { u"192.168.1.1"_s });
    runTask(macOS().updateDns(true));
    EXPECT_EQ(dnsOf("Wi-Fi"), Json::array({ "192.168.1.1" }));
    EXPECT_FALSE(QFile::exists(journal()));

    // Killed while the set command ran: the change may or may not have landed.
    for (const bool landed : { true, false }) {
        SCOPED_TRACE(landed);
        // The old instance has to go first, so that the next macOS() call reads the file written
        // here.
        restartProcess();
        QFile file(journal());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            R"({"version":1,"savedDns":["192.168.1.1"],"dnsService":"Wi-Fi","dnsChanged":false,"applyPending":true})");
        file.close();
        dnsOf("Wi-Fi") = landed ? Json::array({ "192.168.1.1", resolver }) : Json::array({ "192.168.1.1" });
        runTask(macOS().updateDns(true));
        // Both cases end alike: with the resolver present the undo removes it, and without it the
        // list already is what it should be.
        EXPECT_EQ(dnsOf("Wi-Fi"), Json::array({ "192.168.1.1" }));
        EXPECT_FALSE(macOS().dnsChanged());
    }
}

TEST_F(DnsSwitchTest, AnUnreadableJournalIsSetAsideNotTrusted)
{
    // In order: text that does not parse, an array instead of an object, a string where savedDns
    // needs a list, and a version other than the 1 used above.
    for (const QByteArray &bad : { QByteArray("{not json"), QByteArray("[1,2]"),
             QByteArray(
                 R"({"version":1,"savedDns":"8.8.8.8","dnsService":"Wi-Fi","dnsChanged":true,"applyPending":false})"),
             QByteArray(
                 R"({"version":9,"savedDns":[],"dnsService":"Wi-Fi","dnsChanged":true,"applyPending":false})") }) {
        SCOPED_TRACE(bad.toStdString());
        restartProcess();
        // Clears the copy set aside in the previous round, so that exactly one is expected each
        // time. The directory itself goes too and has to be made again.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        QFile file(journal());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bad);
        file.close();
        logs.clear();
        // This call creates the instance, and with it the journal is read and moved away; the
        // checks below depend on that order.
        EXPECT_FALSE(macOS().dnsChanged());
        EXPECT_FALSE(QFile::exists(journal()));
        EXPECT_EQ(QDir(dir.path()).entryList({ u"dns_journal.json.corrupt-*"_s }, QDir::Files).size(), 1);
        EXPECT_EQ(logs.count(u"DNS journal is unreadable and was set aside"_s, LogLevel::warning), 1);
        runTask(macOS().updateDns(true));
        // Two of the inputs claim a change on Wi-Fi, yet the undo must not act on them. The count
        // runs over all rounds.
        EXPECT_EQ(setCommands(), 0);
    }
}
